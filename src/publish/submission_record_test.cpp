/*
 * Checks that records survive being formatted and parsed, that damaged text is refused, and that
 * the file functions tell a missing record from a damaged one. The first tests work on strings
 * alone; those on the fixture use its platform and context to write files and read the log.
 */
#include "publish/submission_record.h"

#include <gtest/gtest.h>

#include "base/sha256.h"
#include "test_platform.h"

namespace talven {
namespace {

// Passes the parser's digest check, which looks at length and characters and not at what was
// hashed.
const std::string kDigest(64, 'a');

TEST(SubmissionRecord, WrittenRecordsReadBackAsWritten) {
  SubmissionRecord record;
  record.submitted = SubmissionRecord::Submitted{
      "out/NET250.352", kDigest, "archived nodediff", "/var/lib/talven/net 250/out/NET250.ZD2", 12, "18-Dec-2026"};
  record.due = SubmissionRecord::Due{"out/NET250.359", std::string(64, '0'), "25-Dec-2026"};
  // Both groups, neither, and each one alone. The form and the path hold blanks, which must not
  // cut the value short.
  for (const SubmissionRecord& r : {record, SubmissionRecord{}, SubmissionRecord{record.submitted, std::nullopt},
                                    SubmissionRecord{std::nullopt, record.due}}) {
    std::optional<SubmissionRecord> back = ParseSubmissionRecord(FormatSubmissionRecord(r));
    ASSERT_TRUE(back);
    // Compared as formatted text, since the struct defines no equality of its own.
    EXPECT_EQ(FormatSubmissionRecord(*back), FormatSubmissionRecord(r));
  }
}

TEST(SubmissionRecord, DamagedTextIsNoRecord) {
  // The cases below cut this text up: "format 1\n" is nine characters, so substr(9) drops just
  // that line, and stopping before submitted.date leaves five keys of six.
  const std::string good = "format 1\nsubmitted.edition out/NET250.352\nsubmitted.sha256 " + kDigest +
                           "\nsubmitted.form plain\nsubmitted.file /out/NET250.352\nsubmitted.message 3\n"
                           "submitted.date 18-Dec-2026\n";
  struct Case {
    const char* what;
    std::string text;
    bool record;
  } cases[] = {
      {"whole", good, true},
      {"CR LF line ends and a key of a later version", good + "later.key value\r\n", true},
      {"empty", "", false},
      {"no format line", good.substr(9), false},
      {"another format", "format 2\n", false},
      {"a key of the group missing", good.substr(0, good.find("submitted.date")), false},
      {"a short digest", "format 1\ndue.edition x\ndue.sha256 abc\ndue.since 1-Jan-2027\n", false},
      {"a digest in capitals", "format 1\ndue.edition x\ndue.sha256 " + std::string(64, 'A') + "\ndue.since d\n",
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSubmissionRecord(c.text).has_value(), c.record) << c.what;
}

class SubmissionRecordFileTest : public testing::ContextTest {};

// The digest covers the bytes after the first line feed only: a new
// header (another week's date and CRC) over the same lines is the same
// edition for the comparison.
TEST_F(SubmissionRecordFileTest, DigestSkipsTheHeaderLine) {
  const std::string body(100000, 'x');  // more than one read block
  WriteFile("a.txt", ";A first header : 12345\r\n" + body + "\x1a");
  WriteFile("b.txt", ";A another, longer header : 54321\r\n" + body + "\x1a");
  // The expected digest includes the final 0x1A, so an end mark counts as part of the body.
  EXPECT_EQ(EditionBodyDigest(ctx, "a.txt"), Sha256Hex(body + "\x1a"));
  // The two headers differ in length, so the body starts at another offset in each file and is
  // split between reads at another place.
  EXPECT_EQ(EditionBodyDigest(ctx, "a.txt"), EditionBodyDigest(ctx, "b.txt"));
  EXPECT_FALSE(EditionBodyDigest(ctx, "missing.txt"));
}

TEST_F(SubmissionRecordFileTest, AnUnusableRecordIsSaidAndNeverTakenAsNone) {
  EXPECT_TRUE(ReadSubmissionRecord(ctx).has_value());  // none yet: an empty record
  // One key of the six makes a group that was begun but not completed, which the parser refuses.
  WriteFile(kSubmissionRecordFile, "format 1\nsubmitted.edition x\n");
  ctx.log = platform.Open("TALVEN.LOG", OpenMode::kAppend, FileForm::kText);
  EXPECT_FALSE(ReadSubmissionRecord(ctx).has_value());
  // Lets go of the log file before its text is read back.
  ctx.log.reset();
  EXPECT_NE(LogText().find("SUBMIT.DAT is damaged"), std::string::npos);
}

}  // namespace
}  // namespace talven
