/*
 * Checks how two editions of a nodelist, held as lists of lines, become an edit script of D, A and
 * C commands, and how that script is stored. The script tests work in memory: fixed cases give the
 * exact text, and random ones compare the greedy walk with a slow second implementation, or run
 * the script on the old lines and compare the result with the new ones. The EditionLinesTest cases
 * hold the block reader against text-form ReadLine and the checked read against CheckHeaderCrc.
 * The ProduceNodediffTest cases go from files to file: they place editions with the day number as
 * extension, set the date and OutFile from which last week's path follows, and look at the stored
 * bytes, the log and what a refusal leaves behind.
 */
#include <gtest/gtest.h>

#include <random>

#include "core/build_variant.h"
#include "core/log.h"
#include "diff/nodediff_producer.h"
#include "diff/nodediff_test_support.h"
#include "fault_platform.h"
#include "files/file_ops.h"
#include "nodelist/nodelist_format.h"
#include "test_platform.h"

namespace talven {
namespace {

using testing::ContextTest;
using testing::CrLf;
using testing::Edition;
using testing::SegmentHeader;

// The line feed is part of a line in EditionLines and takes part in comparisons, so it is added
// here and the tables can list bare text.
EditionLines MakeLines(const std::vector<std::string>& lines) {
  EditionLines out;
  for (const std::string& line : lines) out.Add(line + "\n");
  return out;
}

// Expected scripts have plain line feeds, as BuildNodediff returns them; the CR LF ends appear
// only in the file that ProduceNodediff stores.
std::string Script(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// The header lines count in these lists: element 0 of `previous` is the line that the script
// repeats verbatim before its first command.
struct ScriptCase {
  const char* what;
  std::vector<std::string> previous;
  std::vector<std::string> current;
  std::vector<std::string> expected;
};

// A script is the old first line, then D with the count of old header lines and A with the count
// of new ones, then the commands for the rest. With x inserted between b and c, the header gives
// D1, A1 and ;A new, a and b give C2, the new line gives A1 and x, and c and d give C2.
TEST(BuildNodediff, WritesTheGreedyEditScript) {
  const std::vector<std::string> old = {";A old", "a", "b", "c", "d"};
  const ScriptCase cases[] = {
      {"only the first line differs", old, {";A new", "a", "b", "c", "d"}, {";A old", "D1", "A1", ";A new", "C4"}},
      {"line inserted in the middle",
       old,
       {";A new", "a", "b", "x", "c", "d"},
       {";A old", "D1", "A1", ";A new", "C2", "A1", "x", "C2"}},
      {"line removed in the middle",
       old,
       {";A new", "a", "c", "d"},
       {";A old", "D1", "A1", ";A new", "C1", "D1", "C2"}},
      {"two lines appended",
       old,
       {";A new", "a", "b", "c", "d", "e", "f"},
       {";A old", "D1", "A1", ";A new", "C4", "A2", "e", "f"}},
      {"last line changed",
       old,
       {";A new", "a", "b", "c", "e"},
       {";A old", "D1", "A1", ";A new", "C3", "D1", "A1", "e"}},
      {"lines removed at the end", old, {";A new", "a", "b"}, {";A old", "D1", "A1", ";A new", "C2"}},
      {"first two lines swapped",
       old,
       {";A new", "b", "a", "c", "d"},
       {";A old", "D1", "A1", ";A new", "A1", "b", "C1", "D1", "C2"}},
      {"next-to-last line changed",
       {";A old", "a", "b"},
       {";A new", "x", "b"},
       {";A old", "D1", "A1", ";A new", "D1", "A1", "x", "C1"}},
      {"header blocks of two lines, letter case aside",
       {";A old", ";a second", "a"},
       {";A new", ";A more", "a"},
       {";A old", "D2", "A2", ";A new", ";A more", "C1"}},
      {"current edition without a header block", {";A old", "a", "b"}, {"a", "b"}, {";A old", "D1", "A0", "C2"}},
      {"old first line counts whatever it begins with",
       {"plain", ";A still header", "a"},
       {";A new", "a"},
       {"plain", "D2", "A1", ";A new", "C1"}},
      {"everything replaced: the drops are written before the adds",
       {";A old", "a", "b"},
       {";A new", "x", "y"},
       {";A old", "D1", "A1", ";A new", "D2", "A2", "x", "y"}},
      {"nothing left of the old lines", {";A old", "a", "b"}, {";A new"}, {";A old", "D1", "A1", ";A new"}},
      {"letter case matters in data lines",
       {";A old", "a", "b"},
       {";A new", "A", "b"},
       {";A old", "D1", "A1", ";A new", "D1", "A1", "A", "C1"}},
      {"a block moved up is dropped below and added above",
       {";A old", "a", "b", "c", "x", "y"},
       {";A new", "x", "y", "a", "b", "c"},
       {";A old", "D1", "A1", ";A new", "A2", "x", "y", "C3"}},
  };
  for (const ScriptCase& c : cases) {
    EXPECT_EQ(BuildNodediff(MakeLines(c.previous), MakeLines(c.current)), Script(c.expected)) << c.what;
  }
}

// The old "z" and the new "z\n" differ, so the line is dropped and added again instead of copied:
// C1 for a, then D1, A1, z. The added text has a line feed of its own in the script.
TEST(BuildNodediff, LineEndTakesPartInTheComparison) {
  EditionLines previous = MakeLines({";A old", "a"});
  previous.Add("z");  // last line without a line feed
  EditionLines current = MakeLines({";A new", "a", "z"});
  EXPECT_EQ(BuildNodediff(previous, current), Script({";A old", "D1", "A1", ";A new", "C1", "D1", "A1", "z"}));
}

// The rule written out the slow way, one scan to the end for every old line.
std::string ReferenceScript(const std::vector<std::string>& previous, const std::vector<std::string>& current) {
  // The first old line is repeated whatever it holds; an empty previous edition gives an empty
  // line here and D0 below.
  std::string out = previous.empty() ? std::string("\n") : previous[0] + "\n";
  // Either letter case marks a header line. The test needs two characters, so a lone ";" is data.
  auto header = [](const std::string& s) { return s.size() >= 2 && s[0] == ';' && (s[1] == 'A' || s[1] == 'a'); };
  // Counting starts at 1 because the first old line belongs to the header block without being
  // tested; the new edition gets no such allowance and can end up with A0.
  std::size_t i = previous.empty() ? 0 : 1, j = 0;
  while (i < previous.size() && header(previous[i])) ++i;
  out += "D" + std::to_string(i) + "\n";
  while (j < current.size() && header(current[j])) ++j;
  out += "A" + std::to_string(j) + "\n";
  for (std::size_t k = 0; k < j; ++k) out += current[k] + "\n";
  // Runs of copies and drops not yet written. At most one of the two is above zero, because each
  // branch flushes the other before it counts up.
  std::size_t c = 0, d = 0;
  // Writes a pending run and resets its count. A zero count writes nothing, so callers can flush
  // without asking first.
  auto flush = [&out](char letter, std::size_t& n) {
    if (n) out += letter + std::to_string(n) + "\n";
    n = 0;
  };
  while (i < previous.size()) {
    // The search starts at j, not at the top: new lines already written cannot be matched again,
    // and of several equal lines the nearest one ahead wins.
    std::size_t k = j;
    while (k < current.size() && current[k] != previous[i]) ++k;
    if (k == current.size()) {
      // The old line occurs nowhere in the rest of the new edition, so it is dropped. The copies
      // before it must be written first or the commands would be out of order.
      flush('C', c);
      ++d, ++i;
    } else if (k == j) {
      flush('D', d);
      ++c, ++i, ++j;
    } else {
      // The match lies k - j lines ahead, so those lines are added. The old line itself is not
      // consumed: j now equals k, and the next turn of the loop counts it as a copy.
      flush('C', c);
      flush('D', d);
      out += "A" + std::to_string(k - j) + "\n";
      for (; j < k; ++j) out += current[j] + "\n";
    }
  }
  // New lines left after the last old one are added at the end. Pending drops go out before them,
  // as in D2, A2, x, y when everything was replaced.
  if (j < current.size()) {
    flush('C', c);
    flush('D', d);
    out += "A" + std::to_string(current.size() - j) + "\n";
    for (; j < current.size(); ++j) out += current[j] + "\n";
  }
  // Only copies are flushed here. Drops still pending in d are left out, because the new edition
  // is already complete: old a, b, c, d against a, b ends with C2 and no D2.
  flush('C', c);
  return out;
}

TEST(BuildNodediff, MatchesTheRuleOnRandomEditionsWithRepeatedLines) {
  // The fixed seed makes a failing round come back on the next run with the same library, and the
  // round number in the message tells which one it was.
  std::mt19937 random(20240501);
  for (int round = 0; round < 300; ++round) {
    // Few distinct lines, so that equal lines repeat and the search has to
    // find the nearest of several.
    std::uniform_int_distribution<int> length(0, 30), text(0, 6), header(0, 3);
    // One fixed first line, up to three more header lines and up to thirty data lines. Both draws
    // can be zero, which leaves the first line alone.
    auto edition = [&](const char* first) {
      std::vector<std::string> lines = {first};
      for (int k = header(random); k > 0; --k) lines.push_back(";A h" + std::to_string(text(random)));
      for (int k = length(random); k > 0; --k) lines.push_back(",node" + std::to_string(text(random)));
      return lines;
    };
    std::vector<std::string> previous = edition(";A old"), current = edition(";A new");
    if (round % 5 == 0) current.erase(current.begin());  // no header block at all
    EditionLines p, c;
    for (auto& l : previous) p.Add(l + "\n");
    for (auto& l : current) c.Add(l + "\n");
    // GreedyNodediff is called directly, since BuildNodediff may return a shorter script that is
    // right but differs from the walk in ReferenceScript.
    ASSERT_EQ(GreedyNodediff(p, c), ReferenceScript(previous, current)) << "round " << round;
  }
}

// Applies a nodediff script as BuildNodediff writes it ("\n" line ends) to
// the lines of `previous`, checking its form on the way: counts of at
// least 1 after the header block, no C after a C, no D after a D.
std::vector<std::string> Apply(const std::string& script, const std::vector<std::string>& previous) {
  // Splits the script into lines first. Each must end in a line feed: without one, find() returns
  // npos and `at` would wrap round to 0.
  std::vector<std::string> lines, out;
  for (std::size_t at = 0; at < script.size();) {
    std::size_t end = script.find('\n', at);
    lines.push_back(script.substr(at, end - at));
    at = end + 1;
  }
  std::size_t i = 0;
  char last = 0;
  for (std::size_t k = 1; k < lines.size(); ++k) {
    char letter = lines[k][0];
    std::size_t n = std::stoul(lines[k].substr(1));
    // Indexes 1 and 2 are the header's D and A, where a count of 0 is allowed, as in A0 for an
    // edition without a header block.
    if (k > 2) {
      EXPECT_GE(n, 1u) << lines[k];
      EXPECT_FALSE(letter == last && letter != 'A') << "two " << letter << " in a row";
    }
    last = letter;
    if (letter == 'A') {
      // The added texts are taken off the script here by moving k, so the loop never reads them as
      // commands, whatever letter they begin with.
      for (; n > 0; --n) out.push_back(lines.at(++k));
    } else if (letter == 'C') {
      // at() throws when a count runs past the old lines, so a script with a wrong count fails the
      // test instead of reading out of bounds. Old lines left over at the end are fine and simply
      // not copied.
      for (; n > 0; --n) out.push_back(previous.at(i++));
    } else if (letter == 'D') {
      i += n;
    } else {
      ADD_FAILURE() << "not a command: " << lines[k];
    }
  }
  return out;
}

TEST(BuildNodediff, WhereTheGreedyWalkLosesItsWayTheCommonLinesGiveASmallerOne) {
  std::mt19937 random(4711);
  int smaller = 0;
  for (int round = 0; round < 2000; ++round) {
    // With only thirteen different texts over up to sixty lines, equal lines are frequent, and the
    // nearest match of the greedy walk is often a poor one.
    std::uniform_int_distribution<int> length(0, 60), text(0, 12), pick(0, 9);
    std::vector<std::string> previous = {";A old"}, current = {";A new"};
    for (int k = length(random); k > 0; --k) previous.push_back(",node" + std::to_string(text(random)));
    // This week: last week's lines edited, with blocks moved and doubled.
    for (std::size_t k = 1; k < previous.size(); ++k) {
      // One draw in ten drops the line, one replaces it and one copies it and then repeats the
      // three lines before it; the other seven just copy.
      int p = pick(random);
      if (p == 0) continue;
      current.push_back(p == 1 ? ",new" + std::to_string(text(random)) : previous[k]);
      if (p == 2 && k > 4)
        current.insert(current.end(), previous.begin() + static_cast<long>(k) - 3,
                       previous.begin() + static_cast<long>(k));
    }
    if (round % 3 == 0)
      std::rotate(current.begin() + 1, current.begin() + 1 + static_cast<long>((current.size() - 1) / 3),
                  current.end());
    EditionLines p = MakeLines(previous), c = MakeLines(current);
    std::string greedy = GreedyNodediff(p, c), built = BuildNodediff(p, c);
    std::vector<std::string> withEnds;
    for (const std::string& line : current) withEnds.push_back(line + "\n");
    std::vector<std::string> old;
    for (const std::string& line : previous) old.push_back(line + "\n");
    // The commands run on the old lines as the applier reads them.
    std::vector<std::string> applied = Apply(built, old);
    std::vector<std::string> want;
    for (const std::string& line : withEnds) want.push_back(line.substr(0, line.size() - 1));
    ASSERT_EQ(applied.size(), want.size()) << "round " << round << "\n" << built;
    for (std::size_t k = 0; k < want.size(); ++k) {
      // Copied lines still carry the line feed of `old`, while added ones lost theirs when Apply
      // split the script, so one is removed if present before comparing.
      std::string got = applied[k];
      if (!got.empty() && got.back() == '\n') got.pop_back();
      ASSERT_EQ(got, want[k]) << "round " << round << " line " << k << "\n" << built;
    }
    // The result may never be longer than the greedy script, which is the fallback.
    ASSERT_LE(built.size(), greedy.size()) << "round " << round;
    if (built.size() < greedy.size()) ++smaller;
    // Past the search's bounds the greedy nodediff stands.
    if (built != greedy) {
      ASSERT_EQ(BuildNodediff(p, c, {4096, 0, 0}), greedy) << "round " << round;
    }
  }
  // Without this count the test would also pass if BuildNodediff just returned the greedy script
  // each time.
  EXPECT_GT(smaller, 500);
}

class EditionLinesTest : public testing::ScratchDirTest {};

TEST_F(EditionLinesTest, ReadsLikeTextLinesOf512Bytes) {
  // Long lines, a line of exactly 511 characters, CRs that are and are not
  // before a line feed, a CR LF split across the 64 KiB read blocks, bytes
  // of every value, and text after the 0x1A that does not count.
  std::string text = ";A h\r\n" + std::string(600, 'x') + "\r\n" + std::string(511, 'y') + "\r\n";
  text += "a\r\r\nb\rc\r\n";
  // Brings the text to 65535 bytes before the line end. The CR is then the last byte of the first
  // 64 KiB and the line feed the first byte of the next, so the reader has to carry the CR over.
  text += std::string(65536 - text.size() - 1, 'z') + "\r\n";
  for (int c = 0; c < 256; ++c)
    if (c != 0x1A) text += static_cast<char>(c);
  // The literal is split after \x1A because the "a" of "after" would otherwise be read as one more
  // hex digit of the escape. The CR before the 0x1A has no line feed behind it and must stay in
  // the line.
  text +=
      "\r\nlast\r\x1A"
      "after\r\n";
  std::string path = "edition.txt";
  {
    // Written in binary form so that the CRs and line feeds reach the file exactly as laid out
    // above.
    std::unique_ptr<File> f = platform.Open(path, OpenMode::kWrite, FileForm::kBinary);
    f->Write(text);
    f->Close();
  }
  // The expected lines come from the text-form reader itself, so the block reader is held to the
  // same cutting of long lines and the same end at 0x1A.
  std::vector<std::string> expected;
  {
    std::unique_ptr<File> f = platform.Open(path, OpenMode::kRead, FileForm::kText);
    std::string line;
    while (f->ReadLine(line, kNodelistLineCapacity)) expected.push_back(line);
  }
  EditionLines lines;
  {
    std::unique_ptr<File> f = platform.Open(path, OpenMode::kRead, FileForm::kBinary);
    lines.ReadFrom(*f);
  }
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(lines[k], expected[k]) << "line " << k;
  // Pins the cut independently of the other reader: the first piece of the 600 x's is 511
  // characters without a line feed.
  EXPECT_EQ(lines[1], std::string(511, 'x'));
  EXPECT_EQ(lines[lines.size() - 1], "last\r");

  // Read a block at a time the lines are the same, whatever the lengths of
  // the lines around the block ends.
  for (std::size_t shift : {0, 1, 300, 510, 511, 512, 1000}) {
    std::string shifted = std::string(shift, 'w') + text;
    WriteFile(path, shifted);
    std::vector<std::string> want;
    {
      std::unique_ptr<File> f = platform.Open(path, OpenMode::kRead, FileForm::kText);
      std::string line;
      while (f->ReadLine(line, kNodelistLineCapacity)) want.push_back(line);
    }
    std::vector<std::string> got;
    std::unique_ptr<File> f = platform.Open(path, OpenMode::kRead, FileForm::kBinary);
    // Each view is copied into a string at once, so nothing depends on how long the reader keeps
    // the characters alive.
    ReadEditionLines(*f, [&got](std::string_view line) { got.emplace_back(line); });
    EXPECT_EQ(got, want) << "shift " << shift;
    // The text after the 0x1A gives no lines, yet the file must stand at its end when the reader
    // returns.
    EXPECT_TRUE(f->AtEnd()) << "read on past the 0x1A";
  }
}

// A short read must not be taken for the end of the file: the lines behind the cut still have to
// arrive, and the line it falls in must come out whole.
TEST_F(EditionLinesTest, ReadThatDeliversLessThanAskedLosesNothing) {
  std::string text = ";A h\r\nHost,1,a,b,c,1-2,300\r\n,1,a,b,c,1-2,300\r\n,2,a,b,c,1-2,300\r\n";
  WriteFile("edition.txt", text);
  testing::FaultPlatform faulty(platform);
  faulty.FailNth(testing::FaultOp::kRead, 1);  // the first read delivers half
  std::unique_ptr<File> f = faulty.Open("edition.txt", OpenMode::kRead, FileForm::kBinary);
  EditionLines lines;
  lines.ReadFrom(*f);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], ";A h\n");
  EXPECT_EQ(lines[1], "Host,1,a,b,c,1-2,300\n");
  EXPECT_EQ(lines[2], ",1,a,b,c,1-2,300\n");
  EXPECT_EQ(lines[3], ",2,a,b,c,1-2,300\n");
}

class ProduceNodediffTest : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    // Day of publishing, date and OutFile belong together: the Friday after May 3 is day 127, and
    // a week earlier is day 120, so the tests put the previous edition at out/NET200.120. Changing
    // one means changing the others.
    ctx.settings.Publish = "Friday";
    platform.SetDate(1999, 5, 3);  // Monday; Friday May 7 is day 127
    ctx.settings.OutFile = "out/NET200.127";
  }
  std::vector<std::string> body = {"Host,200,Net,Place,Op,1-555-1212,9600,CM", ",1,One,Place,Op,-Unpublished-,300",
                                   ",2,Two,Place,Op,-Unpublished-,300"};
};

TEST_F(ProduceNodediffTest, WritesTheNodediffWithCrLfAndNoEndMark) {
  WriteFile("out/NET200.120", Edition(SegmentHeader(120), body));
  std::vector<std::string> next = body;
  // Only the last of three data lines changes, hence C2, D1, A1 after the header block.
  next[2] = ",2,Two,Elsewhere,Op,-Unpublished-,300";
  WriteFile("out/NET200.127", Edition(SegmentHeader(127), next));
  ASSERT_EQ(ProduceNodediff(ctx, "out/NET200.D27"), 0);
  // The header is cut out of the stored file because Edition() puts the body's CRC into it;
  // SegmentHeader() alone would still end in 00000.
  std::string header120 = ReadFile("out/NET200.120").substr(0, ReadFile("out/NET200.120").find('\r'));
  std::string header127 = ReadFile("out/NET200.127").substr(0, ReadFile("out/NET200.127").find('\r'));
  // The whole file is compared, so a 0x1A after the last line would fail here, although both
  // editions end with one.
  EXPECT_EQ(ReadFile("out/NET200.D27"),
            CrLf({header120, "D1", "A1", header127, "C2", "D1", "A1", ",2,Two,Elsewhere,Op,-Unpublished-,300"}));
  // The nodediff must lie under its final name only, with no temporary left beside it.
  EXPECT_TRUE(TemporariesIn("out").empty());
}

struct FailureCase {
  const char* what;
  bool previousExists;
  bool previousCrcWrong;
  bool currentExists;
  bool currentCrcWrong;
  // Texts that must turn up in the log in this order.
  std::vector<std::string> log;
  std::string absent = {};  // a log text that must not appear
};

TEST_F(ProduceNodediffTest, RefusesWithoutGoodEditionsAndLeavesAnExistingNodediff) {
  ctx.settings.LogLevel = 5;
  const FailureCase cases[] = {
      {"no edition from last week",
       false,
       false,
       true,
       false,
       {"Can not produce diff file ", "file out/NET200.120 not found"}},
      {"last week's CRC wrong",
       true,
       true,
       true,
       false,
       {"Can not produce diff file ", "CRC error file out/NET200.120", "CRC Fail File: 12345 Actual: "}},
      {"no current edition",
       true,
       false,
       false,
       false,
       {"Can not produce diff file ", "file out/NET200.127 not found"}},
      {"current CRC wrong",
       true,
       false,
       true,
       true,
       {"Can not produce diff file ", "CRC error file out/NET200.127", "CRC Fail File: 12345 Actual: "}},
      // Last week's edition is judged first: its fault is the one told.
      {"both CRCs wrong",
       true,
       true,
       true,
       true,
       {"Can not produce diff file ", "CRC error file out/NET200.120", "CRC Fail File: 12345 Actual: "},
       "out/NET200.127"},
      {"last week's CRC wrong, no current edition",
       true,
       true,
       false,
       false,
       {"Can not produce diff file ", "CRC error file out/NET200.120", "CRC Fail File: 12345 Actual: "},
       "out/NET200.127"},
      {"no edition from last week, current CRC wrong",
       false,
       false,
       true,
       true,
       {"Can not produce diff file ", "file out/NET200.120 not found"},
       "NET200.127"},
  };
  for (const FailureCase& c : cases) {
    // Each case starts without log and editions, so nothing from the case before can satisfy or
    // spoil its checks. The nodediff already there must survive the refusal.
    platform.RemoveFile("TALVEN.LOG");
    platform.RemoveFile("out/NET200.120");
    platform.RemoveFile("out/NET200.127");
    WriteFile("out/NET200.D27", "keep me");
    auto write = [&](const std::string& path, int day, bool wrong) {
      std::string text = Edition(SegmentHeader(day), body);
      // Overwrites the five CRC digits, the last characters before the first CR LF, and leaves the
      // length as it was. This relies on 12345 not being the true CRC of the body.
      if (wrong) text.replace(text.find("\r\n") - 5, 5, "12345");
      WriteFile(path, text);
    };
    if (c.previousExists) write("out/NET200.120", 120, c.previousCrcWrong);
    if (c.currentExists) write("out/NET200.127", 127, c.currentCrcWrong);
    ctx.log = platform.Open("TALVEN.LOG", OpenMode::kAppend, FileForm::kText);
    EXPECT_EQ(ProduceNodediff(ctx, "out/NET200.D27"), 1) << c.what;
    // The log is closed before it is read back, so that no text is still held in a buffer, and the
    // context lets go of it before the next case removes the file.
    ctx.log->Close();
    ctx.log.reset();
    std::string log = LogText();
    std::size_t at = 0;
    for (const std::string& line : c.log) {
      // Searching on from the last hit enforces the order. After a miss `at` is npos, so the texts
      // that follow are reported as missing too.
      at = log.find(line, at);
      EXPECT_NE(at, std::string::npos) << c.what << ": " << line << "\n" << log;
    }
    if (!c.absent.empty()) {
      // Shows that the current edition was not complained of once the previous one had failed.
      EXPECT_EQ(log.find(c.absent), std::string::npos) << c.what << "\n" << log;
    }
    EXPECT_EQ(ReadFile("out/NET200.D27"), "keep me") << c.what;
  }
}

struct DayCase {
  int year, month, day;
  const char* publish;
  const char* outFile;
  const char* expected;
};

TEST_F(ProduceNodediffTest, LastWeekIsSevenDaysBackAcrossTheYearEnd) {
  // Day 3 less 7 is -4, so the length of the year before is added: 365 for 1998 gives 361, 366 for
  // 2000 gives 362. The directory stays, and the day keeps its three digits, as in 010 to 003.
  const DayCase cases[] = {
      {1999, 5, 3, "Monday", "NET200.123", "NET200.116"},
      {1999, 1, 10, "Sunday", "NET200.010", "NET200.003"},
      {1999, 1, 1, "Sunday", "C:\\NL\\NET200.003", "C:\\NL\\NET200.361"},
      {2001, 1, 1, "Wednesday", "NET200.003", "NET200.362"},
      // Compiled on December 31 for Friday, January 3: the year before the
      // publishing day's year decides, 1996 had 366 days.
      {1996, 12, 31, "Friday", "NODELIST.003", "NODELIST.362"},
  };
  for (const DayCase& c : cases) {
    platform.SetDate(c.year, c.month, c.day);
    ctx.settings.Publish = c.publish;
    ctx.settings.OutFile = c.outFile;
    EXPECT_EQ(LastWeekEditionPath(ctx), c.expected) << c.outFile;
  }
}

TEST_F(EditionLinesTest, ReadEditionCheckedGivesTheLinesAndTheCrcCheckOfOneRead) {
  RunContext ctx(platform, kDosBuild);
  std::vector<std::string> body = {"Host,200,Net,Place,Op,1-555-1212,9600,CM", ",1,One,Place,Op,-Unpublished-,300"};
  std::string good = Edition(SegmentHeader(120), body);
  std::string wrong = good;
  wrong.replace(wrong.find("\r\n") - 5, 5, "12345");
  // SegmentHeader() leaves 00000 in the CRC field and Edition() is not there to fill it in. Such
  // an edition has to pass although no CRC was stored.
  std::string disabled = SegmentHeader(120) + "\r\n" + CrLf(body) + "\x1A";
  struct Case {
    const char* what;
    std::string text;  // empty: no file
    CrcCheck::Outcome outcome;
  };
  const Case cases[] = {
      {"right CRC", good, CrcCheck::Outcome::kMatch},
      {"wrong CRC", wrong, CrcCheck::Outcome::kMismatch},
      {"CRC disabled", disabled, CrcCheck::Outcome::kMatch},
      {"no file", "", CrcCheck::Outcome::kUnreadable},
  };
  for (const Case& c : cases) {
    platform.RemoveFile("ED.120");
    if (!c.text.empty()) WriteFile("ED.120", c.text);
    EditionLines lines;
    lines.Add("kept\n");  // lines already held stay in front
    CrcCheck check = ReadEditionChecked(ctx, "ED.120", lines);
    EXPECT_EQ(check.outcome, c.outcome) << c.what;
    // The separate check of the same file must agree in outcome and message, so the combined read
    // cannot drift away from it.
    CrcCheck oracle = CheckHeaderCrc(ctx, "ED.120");
    EXPECT_EQ(check.outcome, oracle.outcome) << c.what;
    EXPECT_EQ(check.message, oracle.message) << c.what;
    EditionLines expected;
    expected.Add("kept\n");
    // The lines are expected whatever the CRC says, so a caller has to look at the outcome before
    // using them. Without a file nothing is opened, and only the line already held may remain.
    if (std::unique_ptr<File> f = platform.Open("ED.120", OpenMode::kRead, FileForm::kBinary)) expected.ReadFrom(*f);
    ASSERT_EQ(lines.size(), expected.size()) << c.what;
    for (std::size_t k = 0; k < lines.size(); ++k) EXPECT_EQ(lines[k], expected[k]) << c.what << " line " << k;
  }
}

// FNV-1a, 64 bits: a fingerprint of a file's bytes.
std::uint64_t Fingerprint(const std::string& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  // The bytes are taken as unsigned char: a negative char would be sign-extended and change the
  // upper bits of the hash as well.
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

TEST_F(ProduceNodediffTest, FromTheLinesInMemoryTheRealWorldPairGivesTheSameBytes) {
  TALVEN_REQUIRE_REAL_DATA(real);
  std::string dir = real + "/world-1996/";
  EditionLines current;
  CrcCheck check = ReadEditionChecked(ctx, dir + "NODELIST.003", current);
  // The CRC is checked here because the form of ProduceNodediff used next takes the current
  // edition as bare lines.
  ASSERT_TRUE(check.matches()) << check.message;
  ASSERT_EQ(ProduceNodediff(ctx, current, dir + "NODELIST.362", "FROMLINES.D03"), 0);
  std::string fromLines = ReadFile("FROMLINES.D03");
  // The nodediff the producer wrote from the two files before it took
  // lines from memory: 46901 bytes of this fingerprint.
  EXPECT_EQ(fromLines.size(), 46901u);
  EXPECT_EQ(Fingerprint(fromLines), 0xeb6030ac066c5819ull);
  // And the form that reads both files, on the editions' own dates.
  MakeDir("world");
  // The two editions are copied into one directory because last week's edition is looked for
  // beside OutFile.
  WriteFile("world/NODELIST.362", ReadFile(dir + "NODELIST.362"));
  WriteFile("world/NODELIST.003", ReadFile(dir + "NODELIST.003"));
  // January 3, 1997 is a Friday, the publishing day set up by the fixture. Day 3 less 7 plus the
  // 366 days of 1996 gives 362, the extension of the previous edition.
  platform.SetDate(1997, 1, 3);
  ctx.settings.OutFile = "world/NODELIST.003";
  ASSERT_EQ(ProduceNodediff(ctx, "FROMFILES.D03"), 0);
  // Comparing inside EXPECT_TRUE keeps a failure from printing both files in full.
  EXPECT_TRUE(ReadFile("FROMFILES.D03") == fromLines);
}

TEST_F(ProduceNodediffTest, FromLinesReadsOnlyThePreviousEditionItIsGiven) {
  // Two weeks back, as when the edition last submitted is not last week's.
  WriteFile("out/NET200.113", Edition(SegmentHeader(113), body));
  // Last week's edition is present but must be ignored. Its one line matches nothing in the
  // current edition, so using it would spoil the script expected below.
  WriteFile("out/NET200.120", Edition(SegmentHeader(120), {"not this one"}));
  std::vector<std::string> next = body;
  next[1] = ",1,One,Elsewhere,Op,-Unpublished-,300";
  WriteFile("out/NET200.127", Edition(SegmentHeader(127), next));
  EditionLines current;
  ASSERT_TRUE(ReadEditionChecked(ctx, "out/NET200.127", current).matches());
  // If the file were read again, its content would no longer give the expected lines.
  WriteFile("out/NET200.127", "gone: the lines in memory are what counts");

  // No fault is set on this platform; it only counts calls. The context made on it needs the
  // settings copied over, as it does not share those of the fixture.
  testing::FaultPlatform counting(platform);
  RunContext fctx(counting, kDosBuild);
  fctx.settings = ctx.settings;
  ASSERT_EQ(ProduceNodediff(fctx, current, "out/NET200.113", "out/NET200.D27"), 0);
  // The one file opened for reading is the previous edition, so neither out/NET200.120 nor the
  // current edition was touched.
  EXPECT_EQ(counting.Calls(testing::FaultOp::kOpenForReading), 1);
  std::string header113 = ReadFile("out/NET200.113").substr(0, ReadFile("out/NET200.113").find('\r'));
  std::string header127 = SegmentHeader(127);
  std::string d27 = ReadFile("out/NET200.D27");
  EXPECT_EQ(d27.substr(0, header113.size()), header113);
  // Of the three data lines the middle one changed: one copied, one dropped, one added, one
  // copied. The CR LF ends show that this is the stored form.
  EXPECT_NE(d27.find("C1\r\nD1\r\nA1\r\n,1,One,Elsewhere,Op,-Unpublished-,300\r\nC1\r\n"), std::string::npos) << d27;
  EXPECT_TRUE(TemporariesIn("out").empty());
}

TEST_F(ProduceNodediffTest, FromLinesRefusesAsTheFileFormDoes) {
  ctx.settings.LogLevel = 5;
  // The current edition is read once and stays good for the whole table; only the previous edition
  // and the place of the nodediff vary.
  EditionLines current;
  WriteFile("out/NET200.127", Edition(SegmentHeader(127), body));
  ASSERT_TRUE(ReadEditionChecked(ctx, "out/NET200.127", current).matches());
  std::string wrong = Edition(SegmentHeader(120), body);
  wrong.replace(wrong.find("\r\n") - 5, 5, "12345");
  struct Case {
    const char* what;
    std::string previous;  // empty: none
    std::string diffPath;
    std::vector<std::string> log;
  };
  // In the last case both editions are good, but the test never makes the directory "missing", so
  // the failure comes from storing the nodediff and the log names that path.
  const Case cases[] = {
      {"no previous edition", "", "out/NET200.D27", {"Can not produce diff file ", "file out/NET200.120 not found"}},
      {"previous CRC wrong",
       wrong,
       "out/NET200.D27",
       {"Can not produce diff file ", "CRC error file out/NET200.120", "CRC Fail File: 12345 Actual: "}},
      {"nodediff cannot be stored",
       Edition(SegmentHeader(120), body),
       "missing/NET200.D27",
       {"Can not produce diff file ", "file missing/NET200.D27 not written"}},
  };
  for (const Case& c : cases) {
    platform.RemoveFile("TALVEN.LOG");
    platform.RemoveFile("out/NET200.120");
    if (!c.previous.empty()) WriteFile("out/NET200.120", c.previous);
    WriteFile("out/NET200.D27", "keep me");
    OpenLog(ctx);
    EXPECT_EQ(ProduceNodediff(ctx, current, "out/NET200.120", c.diffPath), 1) << c.what;
    CloseLog(ctx);
    std::string log = LogText();
    std::size_t at = 0;
    for (const std::string& line : c.log) {
      at = log.find(line, at);
      EXPECT_NE(at, std::string::npos) << c.what << ": " << line << "\n" << log;
    }
    // A refused run must leave the earlier nodediff as it was, byte for byte.
    EXPECT_EQ(ReadFile("out/NET200.D27"), "keep me") << c.what;
  }
}

}  // namespace
}  // namespace talven
