// Nodediffs checked against the published data and against an independent
// nodelist patcher.
#include <gtest/gtest.h>

#include <random>

#include "core/log.h"
#include "diff/nodediff_applier.h"
#include "diff/nodediff_producer.h"
#include "diff/nodediff_test_support.h"
#include "files/file_ops.h"
#include "outside_resources.h"
#include "test_platform.h"

namespace talven {
namespace {

using testing::Edition;
using testing::SegmentHeader;

// Checks nodediffs by applying them: PatchEdition and, where it is installed, the external patcher
// must turn the old edition into the new one. The tests take a published pair of editions or make
// one with seeded random edits, obtain a nodediff, apply it and compare whole files byte for byte.
// The helpers after the fixture build awkward pairs, with repeated, doubled or moved lines, that
// can lead the producer's greedy walk too far ahead.
class NodediffConsumerTest : public testing::ContextTest {
 protected:
  // Cuts a single trailing 0x1A and nothing else. Patched results are expected without that byte,
  // so the new edition passes through here before each comparison.
  std::string WithoutEndMark(std::string text) {
    if (!text.empty() && text.back() == '\x1A') text.pop_back();
    return text;
  }

  // Makes the nodediff from `from` to `to` (files in nl/), checks it is at
  // most twice the size of GNU diff's default output for the same pair, and
  // that both our applier and the external patcher turn `from` into `to`.
  void CheckNodediff(const std::string& what, const std::string& from, const std::string& to, int newDay) {
    std::string diff = Format("nl/DIFF.%03d", newDay);
    EditionLines current;
    // A failed ASSERT leaves only this method, so a caller's loop goes on to its next case; `what`
    // tells the failures apart. The ProduceNodediff overload below takes these lines as they are,
    // so a bad CRC has to stop the case here.
    ASSERT_TRUE(ReadEditionChecked(ctx, "nl/" + to, current).matches()) << what;
    ASSERT_EQ(ProduceNodediff(ctx, current, "nl/" + from, diff), 0) << what;
    std::string gnu = scratch + "/gnu.out";
    std::string command =
        Format("cd '%s/nl' && diff '%s' '%s' >'%s'", scratch.c_str(), from.c_str(), to.c_str(), gnu.c_str());
    // GNU diff exits with 0 for equal files, 1 for differing ones and 2 on trouble, so a pair
    // without any difference fails here too.
    ASSERT_EQ(WEXITSTATUS(std::system(command.c_str())), 1) << what;
    std::size_t ours = ReadFile(diff).size(), theirs = ReadFile(gnu).size();
    EXPECT_LE(ours, 2 * theirs) << what << ": nodediff " << ours << " bytes, GNU diff " << theirs;
    // Read now, because the file is removed below to make room for the external patcher's result.
    std::string expected = WithoutEndMark(ReadFile("nl/" + to));
    ASSERT_EQ(PatchEdition(ctx, diff, "nl/" + from, "ours"), PatchOutcome::kDone) << what;
    EXPECT_TRUE(ReadFile("ours") == expected) << what;
    if (!testing::NlpatchAvailable()) return testing::MissingPart("external nodelist patcher not installed");
    // Without this the comparison below could read the edition the test wrote itself and pass
    // although the patcher had produced nothing.
    platform.RemoveFile("nl/" + to);
    ASSERT_EQ(testing::RunNlpatch(scratch + "/nl", from, std::string(PathFileName(diff))), 0) << what;
    EXPECT_TRUE(ReadFile("nl/" + to) == expected) << what;
  }
};

TEST_F(NodediffConsumerTest, PublishedNodediffTurnsLastWeeksWorldListIntoThisWeeks) {
  TALVEN_REQUIRE_REAL_DATA(real);
  std::string dir = real + "/world-1996/";
  // The pair crosses a year's end: 362 + 7 = 369, and less the 366 days of a leap year that is
  // 003.
  ASSERT_EQ(PatchEdition(ctx, dir + "NODEDIFF.003", dir + "NODELIST.362", "NODELIST.003"), PatchOutcome::kDone);
  // EXPECT_TRUE on the comparison keeps a mismatch from printing both whole lists, as EXPECT_EQ
  // would.
  EXPECT_TRUE(ReadFile("NODELIST.003") == WithoutEndMark(ReadFile(dir + "NODELIST.003")));
}

TEST_F(NodediffConsumerTest, PublishedNodediffAppliedFromMailIntoUpdate) {
  TALVEN_REQUIRE_REAL_DATA(real);
  std::string dir = real + "/world-1996/";
  ctx.settings.Master = "master/";
  ctx.settings.Update = "update/";
  ctx.settings.BadFiles = "bad/";
  for (const char* d : {"master", "update", "mail", "bad"}) MakeDir(d);
  ASSERT_TRUE(CopyFile(ctx, dir + "NODELIST.362", "master/NODELIST.362"));
  // The nodediff arrives under the list's own name with the extension D03, and the result is
  // expected as NODELIST.003. The old edition waits in master, the new one must appear in update,
  // and the applied nodediff must be gone from mail.
  ASSERT_TRUE(CopyFile(ctx, dir + "NODEDIFF.003", "mail/NODELIST.D03"));
  OpenLog(ctx);
  EXPECT_EQ(ApplyNodediffFile(ctx, "mail/NODELIST.D03", 1), 0);
  CloseLog(ctx);
  EXPECT_TRUE(ReadFile("update/NODELIST.003") == WithoutEndMark(ReadFile(dir + "NODELIST.003")));
  EXPECT_FALSE(Exists("mail/NODELIST.D03"));
}

TEST_F(NodediffConsumerTest, OurNodediffOfTheWorldListAppliesHereAndWithTheExternalPatcher) {
  TALVEN_REQUIRE_REAL_DATA(real);
  std::string dir = real + "/world-1996/";
  std::string expected = WithoutEndMark(ReadFile(dir + "NODELIST.003"));
  ASSERT_TRUE(WriteNodediff(ctx, dir + "NODELIST.362", dir + "NODELIST.003", "DIFF.003"));
  // The published nodediff came from another matching rule; ours differs
  // after the header block, which both drop and add whole.
  std::string ours = ReadFile("DIFF.003"), published = ReadFile(dir + "NODEDIFF.003");
  // The first line that begins with C is taken as the first copy command. The offset found in the
  // published text cuts both texts, so ours has to agree byte for byte up to there: the old first
  // line, the D count, the A count and the new header lines.
  std::size_t headerBlock = published.find("\r\nC");
  EXPECT_EQ(ours.substr(0, headerBlock), published.substr(0, headerBlock));

  ASSERT_EQ(PatchEdition(ctx, "DIFF.003", dir + "NODELIST.362", "OURS.003"), PatchOutcome::kDone);
  EXPECT_TRUE(ReadFile("OURS.003") == expected);

  if (!testing::NlpatchAvailable()) TALVEN_SKIP_MISSING("external nodelist patcher not installed");
  // The new edition is not copied into this directory, so the NODELIST.003 read at the end can
  // only be the patcher's work.
  MakeDir("nl");
  ASSERT_TRUE(CopyFile(ctx, dir + "NODELIST.362", "nl/NODELIST.362"));
  ASSERT_TRUE(CopyFile(ctx, "DIFF.003", "nl/DIFF.003"));
  ASSERT_EQ(testing::RunNlpatch(scratch + "/nl", "NODELIST.362", "DIFF.003"), 0);
  EXPECT_TRUE(ReadFile("nl/NODELIST.003") == expected);
}

TEST_F(NodediffConsumerTest, RandomEditsSurviveTheExternalPatcher) {
  if (!testing::NlpatchAvailable()) TALVEN_SKIP_MISSING("external nodelist patcher not installed");
  // The fixed seed makes a failing round repeatable with the same standard library.
  std::mt19937 random(7);
  std::vector<std::string> body;
  for (int k = 0; k < 400; ++k) body.push_back(Format(",%d,Sys%d,Place,Op,1-555-%04d,9600,CM", k, k % 17, k));
  MakeDir("nl");
  for (int round = 0; round < 6; ++round) {
    std::vector<std::string> next;
    std::uniform_int_distribution<int> pick(0, 99);
    for (const std::string& line : body) {
      // Of the values 0 to 99, 0 to 4 drop the line, 5 to 9 change it and 96 to 99 keep it and add
      // a new one after it. A draw of 97 thus gives two lines, the second numbered 1000 to 1099,
      // clear of the original 0 to 399.
      int p = pick(random);
      if (p < 5) continue;  // dropped
      if (p < 10)
        next.push_back(line + ",XA");  // changed
      else
        next.push_back(line);
      if (p > 95) next.push_back(Format(",%d,New,Place,Op,-Unpublished-,300", 1000 + pick(random)));
    }
    // When an unchanged old line goes from fourth place to near the end, the greedy walk matches
    // it there, adds nearly the whole edition and then drops the old lines that follow. LostItsWay
    // sees mostly lines the old edition also holds, so this swap brings the common-lines search
    // into play.
    if (round % 2) std::swap(next[3], next[next.size() - 3]);  // a moved line
    // Round 0 goes from 100 to 107, round 1 from 107 to 114. Each round starts from the edition
    // the last one ended with, so the edits pile up.
    int oldDay = 100 + round * 7, newDay = oldDay + 7;
    std::string from = Format("nl/NET200.%03d", oldDay), to = Format("NET200.%03d", newDay);
    std::string edition = Edition(SegmentHeader(newDay), next);
    WriteFile(from, Edition(SegmentHeader(oldDay), body));
    WriteFile(to, edition);
    std::string diff = Format("nl/DIFF.%03d", newDay);
    ASSERT_TRUE(WriteNodediff(ctx, from, to, diff));
    ASSERT_EQ(testing::RunNlpatch(scratch + "/nl", std::string(PathFileName(from)), std::string(PathFileName(diff))), 0)
        << "round " << round;
    EXPECT_EQ(ReadFile("nl/" + to), WithoutEndMark(edition)) << "round " << round;
    ASSERT_EQ(PatchEdition(ctx, diff, from, "ours"), PatchOutcome::kDone);
    EXPECT_EQ(ReadFile("ours"), WithoutEndMark(edition)) << "round " << round;
    body = next;
  }
}

TEST_F(NodediffConsumerTest, LongLinesAndBinaryBytesSurviveOurOwnRoundTrip) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> byte(0, 255), length(0, 1200), pick(0, 9);
  auto junkLine = [&] {
    std::string line;
    for (int k = length(random); k > 0; --k) {
      char c = static_cast<char>(byte(random));
      // A line feed would split the line in two and 0x1A is the end mark; other bytes, NUL and
      // inner CR included, stay in.
      if (c != '\x1A' && c != '\n') line += c;
    }
    while (!line.empty() && line.back() == '\r') line.pop_back();  // CR LF ends the line
    return line;
  };
  std::vector<std::string> body = {std::string(100000, 'L')};
  for (int k = 0; k < 300; ++k) body.push_back(junkLine());
  std::vector<std::string> next;
  for (const std::string& line : body) {
    // 0 drops the line, 1 replaces it with fresh junk, and 2 keeps it and adds a line of 100000 to
    // 100009 bytes. Two such additions of the same length are equal lines.
    int p = pick(random);
    if (p == 0) continue;
    next.push_back(p == 1 ? junkLine() : line);
    if (p == 2) next.push_back(std::string(100000 + pick(random), 'M'));
  }
  std::string old = testing::CrLf(body), current = testing::CrLf(next);
  WriteFile("OLD.116", SegmentHeader(116) + "\r\n" + old + "\x1A");
  WriteFile("NEW.123", SegmentHeader(123) + "\r\n" + current + "\x1A");
  ASSERT_TRUE(WriteNodediff(ctx, "OLD.116", "NEW.123", "DIFF.123"));
  ASSERT_EQ(PatchEdition(ctx, "DIFF.123", "OLD.116", "OURS.123"), PatchOutcome::kDone);
  EXPECT_TRUE(ReadFile("OURS.123") == SegmentHeader(123) + "\r\n" + current);
}

// A week's edits to a list: lines dropped, changed and added, and now and
// then one moved.
std::vector<std::string> NextWeek(const std::vector<std::string>& body, std::mt19937& random) {
  std::vector<std::string> next;
  std::uniform_int_distribution<int> pick(0, 999);
  for (const std::string& line : body) {
    // Of 1000 values, 0 to 14 drop the line, 15 to 29 change it and 986 to 999 add one after it.
    // For 3000 lines that is about 45 dropped, 45 changed and 42 added.
    int p = pick(random);
    if (p < 15) continue;
    next.push_back(p < 30 ? line + ",XA" : line);
    if (p > 985) next.push_back(Format(",%d,New,Place,Op,-Unpublished-,300", 5000 + pick(random)));
  }
  for (int k = 0; k < 3; ++k) {
    // The remainder keeps both places inside a short list, which must not be empty; in a list of
    // over 1000 lines the moves stay within the first 1000.
    std::size_t a = static_cast<std::size_t>(pick(random)) % next.size(),
                b = static_cast<std::size_t>(pick(random)) % next.size();
    // Copied out first, since the erase destroys the original. The erase also shortens the list by
    // one, so `b` may now equal its size, and the insert then appends.
    std::string moved = next[a];
    next.erase(next.begin() + static_cast<long>(a));
    next.insert(next.begin() + static_cast<long>(std::min(b, next.size())), moved);
  }
  return next;
}

std::vector<std::string> Times(const std::vector<std::string>& body, int n) {
  std::vector<std::string> out;
  for (int k = 0; k < n; ++k) out.insert(out.end(), body.begin(), body.end());
  return out;
}

// `body` with its lines [from, from + count) standing twice.
std::vector<std::string> Doubled(std::vector<std::string> body, std::size_t from, std::size_t count) {
  std::vector<std::string> block(body.begin() + static_cast<long>(from),
                                 body.begin() + static_cast<long>(from + count));
  body.insert(body.begin() + static_cast<long>(from + count), block.begin(), block.end());
  return body;
}

TEST_F(NodediffConsumerTest, RepeatedLinesGiveANodediffNearGnuDiffsSize) {
  TALVEN_REQUIRE_TOOLS("diff");
  std::mt19937 random(19);
  std::vector<std::string> body;
  for (int k = 0; k < 3000; ++k) {
    if (k % 40 == 0) body.push_back(";");  // comment lines repeat all through a list
    body.push_back(Format(",%d,Sys%d,Place,Op,1-555-%04d,9600,CM", k, k % 17, k));
  }
  std::vector<std::string> next = NextWeek(body, random);
  struct Case {
    std::string what;
    std::vector<std::string> previous, current;
  };
  std::vector<Case> cases = {
      {"the list taken four times", Times(body, 4), Times(next, 4)},
      {"one block doubled in this week's edition", body, Doubled(next, 1000, 400)},
      {"one block doubled in last week's edition", Doubled(body, 1000, 400), next},
      {"one block doubled in both", Doubled(body, 500, 800), Doubled(next, 500, 800)},
  };
  std::vector<std::string> week = body;
  for (int round = 0; round < 4; ++round) {
    std::vector<std::string> following = NextWeek(week, random);
    cases.push_back({Format("random week %d", round), week, following});
    week = following;
  }
  MakeDir("nl");
  int day = 100;
  for (const Case& c : cases) {
    WriteFile(Format("nl/NET200.%03d", day), Edition(SegmentHeader(day), c.previous));
    WriteFile(Format("nl/NET200.%03d", day + 7), Edition(SegmentHeader(day + 7), c.current));
    CheckNodediff(c.what, Format("NET200.%03d", day), Format("NET200.%03d", day + 7), day + 7);
    // Each case uses two numbers, 100 and 107, then 114 and 121, so no case meets files left by
    // another.
    day += 14;
  }
}

TEST_F(NodediffConsumerTest, TheWorldListTakenFourTimesGivesANodediffNearGnuDiffsSize) {
  TALVEN_REQUIRE_REAL_DATA(real);
  TALVEN_REQUIRE_TOOLS("diff");
  // The bodies of the real pair, their header lines with a fresh CRC.
  auto body = [&](const std::string& path) {
    // The end mark goes first, or it would stand after the last CR LF as a line without an end.
    std::string text = WithoutEndMark(ReadFile(path));
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find("\r\n", at);
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  };
  std::vector<std::string> previous = body(real + "/world-1996/NODELIST.362");
  std::vector<std::string> current = body(real + "/world-1996/NODELIST.003");
  // Kept apart from the bodies, so that repeating a body does not repeat its first line.
  std::string previousHeader = previous.front(), currentHeader = current.front();
  previous.erase(previous.begin());
  current.erase(current.begin());
  MakeDir("nl");
  // The contents move to names a week earlier: the real 362 is stored as 355 and the real 003 as
  // 362, which keeps the pair within one year.
  WriteFile("nl/NODELIST.355", Edition(previousHeader, Times(previous, 4)));
  WriteFile("nl/NODELIST.362", Edition(currentHeader, Times(current, 4)));
  CheckNodediff("the world list taken four times", "NODELIST.355", "NODELIST.362", 362);
  // Both files are written anew, since the check above removes NODELIST.362 when it runs the
  // external patcher.
  WriteFile("nl/NODELIST.355", Edition(previousHeader, Doubled(previous, 10000, 3000)));
  WriteFile("nl/NODELIST.362", Edition(currentHeader, current));
  CheckNodediff("one block of the world list doubled", "NODELIST.355", "NODELIST.362", 362);
}

}  // namespace
}  // namespace talven
