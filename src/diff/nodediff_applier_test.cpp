/*
 * Runs the applier on small editions, and on some oversized ones, then judges it by its return
 * value, the log text and where files end up. A fixture holds an old edition of day 116 and a new
 * one of day 123. Most tests write a nodediff between them by hand and pass it through one helper
 * that stores it in the mail directory, applies it and captures the log. Others call the
 * name-based entry point, which searches directories, or parse header lines directly. Failure
 * tests also check that no new edition is left in UPDATE.
 */
#include <gtest/gtest.h>

#include "base/text.h"
#include "core/log.h"
#include "diff/nodediff_applier.h"
#include "diff/nodediff_producer.h"
#include "diff/nodediff_test_support.h"
#include "files/file_ops.h"
#include "test_platform.h"

namespace talven {
namespace {

using testing::CrLf;
using testing::Edition;
using testing::SegmentHeader;

// The tests share these two editions and the directory settings. A test that changes a body must
// rebuild its edition, because HandDiff takes both header lines from the stored edition strings.
class ApplyNodediffTest : public testing::ContextTest {
 protected:
  // The directory settings end in a slash because the applier joins them to file names by plain
  // concatenation. Log level 5 matches the highest level the applier logs at, which its messages
  // about a missing segment or an unknown new name use.
  void SetUp() override {
    ContextTest::SetUp();
    ctx.settings.Master = "master/";
    ctx.settings.Update = "update/";
    ctx.settings.MailFiles = "mail/";
    ctx.settings.Uploads = "uploads/";
    ctx.settings.BadFiles = "bad/";
    ctx.settings.LogLevel = 5;
    for (const char* dir : {"master", "update", "mail", "uploads", "bad"}) MakeDir(dir);
    oldEdition = Edition(SegmentHeader(116), oldBody);
    newEdition = Edition(SegmentHeader(123), newBody);
    WriteFile("master/NET200.116", oldEdition);
  }

  // Runs the applier on mail/NET200.D23 and gives back the log it wrote.
  int Apply(const std::string& diff) {
    WriteFile("mail/NET200.D23", diff);
    // The log is deleted first so that `log` holds the lines of this call alone. Otherwise a test
    // that applies several nodediffs could match a message from an earlier one.
    platform.RemoveFile("TALVEN.LOG");
    OpenLog(ctx);
    int result = ApplyNodediffFile(ctx, "mail/NET200.D23", 3);
    CloseLog(ctx);
    log = LogText();
    return result;
  }

  std::string Header(const std::string& edition) { return edition.substr(0, edition.find('\r')); }
  // The applied edition is expected without the final character that Edition puts at the end, so
  // comparisons with the result drop it.
  std::string WithoutEndMark(const std::string& edition) { return edition.substr(0, edition.size() - 1); }
  // A nodediff by hand in the usual format: old header, D1, A1, new header, commands.
  std::string HandDiff(const std::vector<std::string>& commands) {
    // The new header must be the fourth line, where the applier looks for the new day number. D1
    // drops the old header and A1 writes the new one, so the commands that follow start at the
    // first body line of the old edition, and C4 copies its whole body.
    std::vector<std::string> lines = {Header(oldEdition), "D1", "A1", Header(newEdition)};
    lines.insert(lines.end(), commands.begin(), commands.end());
    return CrLf(lines);
  }

  std::vector<std::string> oldBody = {"Host,200,Net,Place,Op,1-555-1212,9600,CM", ",1,One,Place,Op,-Unpublished-,300",
                                      ",2,Two,Place,Op,-Unpublished-,300", ",3,Three,Place,Op,-Unpublished-,300"};
  // Against oldBody, entry 2 is gone and entry 4 is added. After the header this is C2 (Host and
  // 1), D1 (2), C1 (3) and A1 (4), the sequence several tests use.
  std::vector<std::string> newBody = {"Host,200,Net,Place,Op,1-555-1212,9600,CM", ",1,One,Place,Op,-Unpublished-,300",
                                      ",3,Three,Place,Op,-Unpublished-,300", ",4,Four,Place,Op,-Unpublished-,300"};
  std::string oldEdition, newEdition, log;
};

TEST_F(ApplyNodediffTest, OurOwnNodediffGivesTheNewEditionInUpdate) {
  WriteFile("out/NET200.116", oldEdition);
  WriteFile("out/NET200.123", newEdition);
  ASSERT_TRUE(WriteNodediff(ctx, "out/NET200.116", "out/NET200.123", "out/NET200.D23"));
  EXPECT_EQ(Apply(ReadFile("out/NET200.D23")), 0) << log;
  EXPECT_EQ(ReadFile("update/NET200.123"), WithoutEndMark(newEdition));
  EXPECT_FALSE(Exists("mail/NET200.D23"));
  EXPECT_NE(log.find("Applied Diff sucessful!"), std::string::npos);
  EXPECT_EQ(ReadFile("master/NET200.116"), oldEdition);
}

// Remarks and blank lines are skipped just where a command is expected. Inside the lines an A
// command counts, they would be copied into the edition.
TEST_F(ApplyNodediffTest, HandWrittenNodediffWithCommentsAndBlankLinesApplies) {
  EXPECT_EQ(Apply(HandDiff({"C2", "; a remark", "", "D1", "C1", "A1", newBody[3]})), 0) << log;
  EXPECT_EQ(ReadFile("update/NET200.123"), WithoutEndMark(newEdition));
}

TEST_F(ApplyNodediffTest, LongLinesPassInPieces) {
  newBody[3] = std::string(",4,").append(100000, 'L').append(",Place,Op,-Unpublished-,300");
  newEdition = Edition(SegmentHeader(123), newBody);
  // 512-byte reads split the long line into pieces; an applier that reads
  // the same way counts it as that many lines.
  std::size_t pieces = (newBody[3].size() + 1 + 510) / 511;
  // The long entry has 100,030 characters, 100,031 with its line feed. At 511 characters a read
  // that makes 196 pieces, so the command is A196 for what is one line of text.
  EXPECT_EQ(Apply(HandDiff({"C2", "D1", "C1", std::string("A").append(std::to_string(pieces)), newBody[3]})), 0) << log;
  EXPECT_EQ(ReadFile("update/NET200.123"), WithoutEndMark(newEdition));
}

// One row of the rejection table. The texts in `log` must appear in the order given.
struct ApplyFailure {
  const char* what;
  std::string diff;  // empty: built from `commands`
  std::vector<std::string> commands;
  std::vector<std::string> log;
  const char* diffEndsIn;  // "bad", "mail" or "gone"
};

// The rows fail at successive stages. A bad old or new day number stops the applier before any
// command runs, so those rows expect no "Moved Diff" line. Counts that run out and a wrong CRC
// fail afterwards and expect it. The empty nodediff yields day 0, which the log shows as extension
// .000. In the last row C4 puts the old body under the new header, so the CRC cannot match.
TEST_F(ApplyNodediffTest, RejectsBadNodediffsIntoBadFiles) {
  std::string badNewHeader = SegmentHeader(0);
  static const char kJunk[] = "\x01\x02\xff\x00\x7f junk\r\n\x00\x00\x00";
  // The length is given explicitly because the array contains zero bytes, at which a plain C
  // string would end. Subtracting 1 leaves out just the literal's own terminator.
  std::string junk = std::string(kJunk, sizeof kJunk - 1) + std::string(3000, '\xfe');
  const ApplyFailure cases[] = {
      {"old edition missing",
       CrLf({SegmentHeader(7), "D1", "A1", Header(newEdition), "C4"}),
       {},
       {"Can not find segment <master/NET200.007> to apply diff to"},
       "bad"},
      {"new day number 0",
       CrLf({Header(oldEdition), "D1", "A1", badNewHeader, "C4"}),
       {},
       {"Can not figure new segment name from diff file"},
       "bad"},
      {"fourth line too short for a day number",
       CrLf({Header(oldEdition), "D1", "A0", "C4"}),
       {},
       {"Can not figure new segment name from diff file"},
       "bad"},
      {"empty nodediff", "\x1A", {}, {"Can not find segment <master/NET200.000> to apply diff to"}, "bad"},
      {"binary junk", junk, {}, {"Can not find segment <master/NET200."}, "bad"},
      {"C runs past the old edition", "", {"C5"}, {"Apply Diff Failed! ", "Moved Diff to BadFiles "}, "bad"},
      {"D runs past the old edition", "", {"C1", "D9"}, {"Apply Diff Failed! ", "Moved Diff to BadFiles "}, "bad"},
      {"A runs past the nodediff",
       "",
       {"C4", "A3", "x", "y"},
       {"Apply Diff Failed! ", "Moved Diff to BadFiles "},
       "bad"},
      {"a huge count", "", {"C2147483647000"}, {"Apply Diff Failed! ", "Moved Diff to BadFiles "}, "bad"},
      {"result's CRC wrong", "", {"C4"}, {"Apply Diff Failed! CRC invalid", "Moved Diff to BadFiles "}, "bad"},
  };
  for (const ApplyFailure& c : cases) {
    std::string diff = c.diff.empty() ? HandDiff(c.commands) : c.diff;
    EXPECT_EQ(Apply(diff), 1) << c.what;
    std::size_t at = 0;
    for (const std::string& line : c.log) {
      // Searching from the previous match enforces the order. Once a text is missing, `at` is npos
      // and the later texts of that row fail too.
      at = log.find(line, at);
      EXPECT_NE(at, std::string::npos) << c.what << ": " << line << "\n" << log;
    }
    EXPECT_EQ(log.find("Applied Diff sucessful!"), std::string::npos) << c.what;
    EXPECT_EQ(ReadFile("bad/NET200.D23"), diff) << c.what;
    EXPECT_FALSE(Exists("mail/NET200.D23")) << c.what;
    EXPECT_FALSE(Exists("update/NET200.123")) << c.what;
    EXPECT_EQ(ReadFile("master/NET200.116"), oldEdition) << c.what;
    // The rows share one file name, so the rejected nodediff is removed to let the next row's
    // check see its own file.
    platform.RemoveFile("bad/NET200.D23");
  }
}

TEST_F(ApplyNodediffTest, OneChangedCharacterInMasterFailsTheCrcAndKeepsAnEarlierUpdate) {
  std::string master = oldEdition;
  // Offset 3 skips ",1," and turns "One" into "one". C2 copies the altered line into the result,
  // while the header still carries the CRC of the proper edition.
  master[master.find(",1,One") + 3] = 'o';
  WriteFile("master/NET200.116", master);
  WriteFile("update/NET200.123", "an earlier, complete edition");
  EXPECT_EQ(Apply(HandDiff({"C2", "D1", "C1", "A1", newBody[3]})), 1);
  EXPECT_NE(log.find("Apply Diff Failed! CRC invalid"), std::string::npos) << log;
  EXPECT_TRUE(Exists("bad/NET200.D23"));
  // The earlier edition survives because the new one is built under a temporary name, which is
  // discarded when the CRC fails.
  EXPECT_EQ(ReadFile("update/NET200.123"), "an earlier, complete edition");
  EXPECT_TRUE(TemporariesIn("update").empty());
}

TEST_F(ApplyNodediffTest, WithoutBadFilesARejectedNodediffIsDeleted) {
  ctx.settings.BadFiles = "";
  EXPECT_EQ(Apply(HandDiff({"C9"})), 1);
  EXPECT_FALSE(Exists("mail/NET200.D23"));
}

// The commands are correct, so the failure can come only from the missing directory. That is not
// the nodediff's fault, and it must stay in place for another run instead of moving to BADFILES.
TEST_F(ApplyNodediffTest, ANewEditionThatCannotBeCreatedLeavesTheNodediff) {
  ctx.settings.Update = "missing/";
  EXPECT_EQ(Apply(HandDiff({"C2", "D1", "C1", "A1", newBody[3]})), 1);
  EXPECT_NE(log.find("Apply Diff Failed! "), std::string::npos);
  EXPECT_EQ(log.find("Moved Diff"), std::string::npos) << log;
  EXPECT_TRUE(Exists("mail/NET200.D23"));
}

TEST_F(ApplyNodediffTest, CommandsThatWriteNothingGiveNoEdition) {
  // Nothing but a dropped header: an empty file would pass as "CRC disabled".
  EXPECT_EQ(Apply(CrLf({Header(oldEdition), "D1", "A0", "; the new header " + Header(newEdition)})), 1);
  EXPECT_NE(log.find("Moved Diff to BadFiles mail/NET200.D23\r\n"), std::string::npos) << log;
  EXPECT_FALSE(Exists("update/NET200.123"));
}

TEST_F(ApplyNodediffTest, AFiftyMegabyteNodediffIsReadThroughAndRejected) {
  // Each filler line is 98 bytes with its line ending, so 50 MB holds about 535,000 of them, far
  // fewer than the 999,999,999 the A command asks for.
  std::string diff = HandDiff({"C4", "A999999999"});
  std::string line = ",9,Filler,Place,Op,-Unpublished-,300" + std::string(60, 'f') + "\r\n";
  diff.reserve(50u << 20);
  while (diff.size() < (50u << 20)) diff += line;
  EXPECT_EQ(Apply(diff), 1);
  EXPECT_NE(log.find("Moved Diff to BadFiles "), std::string::npos);
  EXPECT_FALSE(Exists("update/NET200.123"));
  EXPECT_EQ(FileLength(ctx, "bad/NET200.D23"), static_cast<std::int32_t>(diff.size()));
}

// SIZELIMIT holds for the nodediff and for the edition it gives: either
// larger sends the nodediff to BADFILES, the log says why.
TEST_F(ApplyNodediffTest, NodediffsAndTheirEditionsKeepTheSizeLimit) {
  ctx.settings.SizeLimit = 1;
  ctx.settings.NotifyErrors.on = 'Y';
  ctx.settings.Messages = "netmail/";
  MakeDir("netmail");
  const std::string filler = ",9,Filler,Place,Op,-Unpublished-,300" + std::string(40, 'f');
  // Filler is added until its text alone passes 1 MB: 13,811 lines of 76 characters, 1,049,636 in
  // all. The nodediff is therefore too large before its commands are looked at.
  std::vector<std::string> added;
  while (added.size() * filler.size() < (1u << 20) + 1000) added.push_back(filler);
  std::vector<std::string> commands = {"C4", Format("A%zu", added.size())};
  commands.insert(commands.end(), added.begin(), added.end());
  EXPECT_EQ(Apply(HandDiff(commands)), 1);
  EXPECT_NE(log.find("Apply Diff Failed! Nodediff mail/NET200.D23 larger than SIZELIMIT 1 MB"), std::string::npos)
      << log;
  EXPECT_TRUE(Exists("bad/NET200.D23"));

  // A small nodediff that copies a large old edition and adds to it.
  std::vector<std::string> big = oldBody;
  // Both inputs stay below the limit while their sum exceeds it. The old edition gets 10,358
  // filler lines and the nodediff adds 6,905, roughly 0.8 and 0.5 MB, giving an edition of about
  // 1.3 MB. Its CRC would not match either, but the size is checked first.
  big.insert(big.end(), added.begin(), added.begin() + static_cast<std::ptrdiff_t>(added.size() * 3 / 4));
  oldEdition = Edition(SegmentHeader(116), big);
  WriteFile("master/NET200.116", oldEdition);
  commands = {Format("C%zu", big.size()), Format("A%zu", added.size() / 2)};
  commands.insert(commands.end(), added.begin(), added.begin() + static_cast<std::ptrdiff_t>(added.size() / 2));
  platform.RemoveFile("bad/NET200.D23");
  EXPECT_EQ(Apply(HandDiff(commands)), 1);
  EXPECT_NE(log.find("Apply Diff Failed! New edition update/NET200.123 larger than SIZELIMIT 1 MB"), std::string::npos)
      << log;
  EXPECT_TRUE(Exists("bad/NET200.D23"));
  EXPECT_FALSE(Exists("update/NET200.123"));
  EXPECT_TRUE(TemporariesIn("update").empty());
}

// A name with a dot is refused with a log line before any directory is searched. A base name that
// has no nodediff returns 1 as well but logs nothing, hence the fresh log between the two calls.
TEST_F(ApplyNodediffTest, ANameWithAnExtensionOrWithoutNodediffIsNotApplied) {
  OpenLog(ctx);
  EXPECT_EQ(ApplyNodediff(ctx, "NET200.DAT", 3), 1);
  CloseLog(ctx);
  EXPECT_NE(LogText().find("Can not apply Diff with explicit file name"), std::string::npos);
  platform.RemoveFile("TALVEN.LOG");
  OpenLog(ctx);
  EXPECT_EQ(ApplyNodediff(ctx, "NET300", 3), 1);
  CloseLog(ctx);
  EXPECT_EQ(LogText(), "");
}

TEST_F(ApplyNodediffTest, FindsTheNodediffInMailThenInUploadsButNeverInAnUnconfiguredDirectory) {
  WriteFile("out/NET200.116", oldEdition);
  WriteFile("out/NET200.123", newEdition);
  ASSERT_TRUE(WriteNodediff(ctx, "out/NET200.116", "out/NET200.123", "out/NET200.D23"));
  std::string diff = ReadFile("out/NET200.D23");

  // Uploaded, not mailed: still applied.
  WriteFile("uploads/NET200.D23", diff);
  EXPECT_EQ(ApplyNodediff(ctx, "NET200", 3), 0);
  EXPECT_EQ(ReadFile("update/NET200.123"), WithoutEndMark(newEdition));
  EXPECT_FALSE(Exists("uploads/NET200.D23"));

  // Without MAILFILES and UPLOADS settings nothing is searched, not even the
  // current directory where a file of that name lies.
  platform.RemoveFile("update/NET200.123");
  // An empty directory setting joined to the name would give exactly this path, so the file would
  // be applied and removed if empty settings were not skipped.
  WriteFile("NET200.D23", diff);
  ctx.settings.MailFiles = "";
  ctx.settings.Uploads = "";
  EXPECT_EQ(ApplyNodediff(ctx, "NET200", 3), 1);
  EXPECT_TRUE(Exists("NET200.D23"));
  EXPECT_FALSE(Exists("update/NET200.123"));
}

// The last twelve characters of the second line are "007 : 45678" and the line feed, which gives
// 7. Day 000 is out of range, "C4" is too short, and the last line has a letter where the number
// should begin, so these give 0.
TEST(HeaderDayNumber, ReadsTheNumberTwelveCharactersFromTheEnd) {
  EXPECT_EQ(HeaderDayNumber(";A Nodelist for Friday -- Day number 123 : 45678\n"), 123);
  EXPECT_EQ(HeaderDayNumber("Day number 007 : 45678\n"), 7);
  EXPECT_EQ(HeaderDayNumber("xx 000 : 45678\n"), 0);
  EXPECT_EQ(HeaderDayNumber("C4\n"), 0);
  EXPECT_EQ(HeaderDayNumber("no number here\n"), 0);
}

}  // namespace
}  // namespace talven
