#include "publish/publish.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "netmail/message_writer.h"
#include "publish/submission_record.h"
#include "segment/compile_test_fixture.h"

namespace talven {
namespace {

// The compile and publish stages of a process run, as the driver calls them.
class PublishTest : public testing::CompileTest {
 protected:
  int Process() {
    CompiledEdition edition;
    int level = CompileEdition(ctx, edition);
    return PublishEdition(ctx, edition, level);
  }
};

TEST_F(PublishTest, SubmissionIsSentOnlyWhenChangedOrForced) {
  ctx.settings.Submit = "2:25/0";
  ctx.settings.Messages = "netmail/";
  MakeDir("netmail");
  OpenTestLog();
  EXPECT_EQ(Process(), 0);
  EXPECT_NE(Log().find("! 25-Dec-2026 09:00:00 - Segment file sent\n"), std::string::npos);  // no OUTFILE.TMP

  WriteFile("OUTFILE.TMP", Output());
  OpenTestLog();
  EXPECT_EQ(Process(), 0);
  EXPECT_NE(Log().find("No Changes Segment file not sent\n"), std::string::npos);

  ctx.settings.SwitchForce = 'Y';
  std::string before = Log();
  OpenTestLog();
  EXPECT_EQ(Process(), 0);
  EXPECT_NE(Log().substr(before.size()).find("Segment file sent\n"), std::string::npos);
}

// A submission that was not written is never logged as sent, and the run
// does not pass for a clean one; without MESSAGES nothing is written at all.
TEST_F(PublishTest, SubmissionThatIsNotWrittenIsNotReportedAsSent) {
  struct Case {
    const char* submit;
    const char* messages;
    const char* logged;  // nullptr: nothing is said beyond the configuration's notice
  } cases[] = {
      {"2:25", "netmail/", "Message not written - Invalid address 2:25"},
      {"2:25/0", "nosuchdir/netmail/", "Message path not found "},
      {"2:25/0", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.submit) + " in '" + c.messages + "'");
    MakeDir("netmail");
    ctx.settings.Submit = c.submit;
    ctx.settings.Messages = c.messages;
    ctx.fileOperationFailed = false;
    platform.RemoveFile("TALVEN.LOG");
    OpenTestLog();
    EXPECT_EQ(Process(), 0);
    std::string log = Log();
    EXPECT_EQ(log.find("Segment file sent"), std::string::npos);
    EXPECT_TRUE(platform.Search("netmail/*.MSG").empty());
    EXPECT_TRUE(platform.Search("*.MSG").empty());
    EXPECT_TRUE(ctx.messageText.empty());
    if (c.logged) {
      EXPECT_NE(log.find(c.logged), std::string::npos);
      EXPECT_NE(log.find("Segment file not sent\n"), std::string::npos);
      EXPECT_TRUE(ctx.fileOperationFailed);
    } else {
      EXPECT_EQ(log.find("not sent"), std::string::npos);
      EXPECT_FALSE(ctx.fileOperationFailed);
    }
  }
}

TEST_F(PublishTest, FailedArchiveOrDiffIsFatalAndNothingIsSent) {
  // No archiver is configured, and last week's edition fails its CRC: a
  // damaged edition to diff against stays fatal.
  ctx.settings.Submit = "2:25/0";
  WriteFile("out/NET250.352", ";A Net250 Nodelist -- Day number 352 : 12345\r\nHost,250,Net_250\r\n\x1a");
  struct Case {
    std::int32_t a, b;
    bool compressorMessage;
  } cases[] = {{0, -1, true}, {1, 1, false}, {0, 0, false}};
  for (Case& c : cases) {
    ctx.settings.ThresholdFirst = c.a;
    ctx.settings.ThresholdSecond = c.b;
    platform.RemoveFile("TALVEN.LOG");
    OpenTestLog();
    EXPECT_EQ(Process(), 2);
    std::string log = Log();
    EXPECT_EQ(log.find("Compressor failure - Check COMPRESS.CTL") != std::string::npos, c.compressorMessage);
    EXPECT_EQ(log.find("sent"), std::string::npos);
  }
}

// The first week of a segment has no edition from last week to diff
// against: the edition itself goes up, packed when a packed nodediff was
// asked for, and the run ends as its lines made it end.
TEST_F(PublishTest, FirstWeekSendsTheEditionInPlaceOfANodediff) {
  struct Case {
    const char* what;
    std::int32_t a, b;
    const char* outDiff;
    bool lineError;
    const char* sent;  // the file the submission names, nullptr: sent as configured
    int level;
    const char* form;  // what the record says went up
  } cases[] = {
      {"plain nodediff asked for", 100000, 200000, "", false, "out/NET250.359", 0, "plain"},
      {"packed nodediff asked for", 0, 0, "", true, "out/NET250.Z59", 1, "archived"},
      {"OUTDIFF alone", -1, -1, "out/NETDIFF.359", false, "out/NET250.359", 0, "plain"},
  };
  ArchiverSlot& zip = ctx.archivers[1];
  zip.ExtensionLetter = 'Z';
  zip.AddCommand = "cp %f %a";
  ctx.settings.Compress = 1;
  ctx.settings.Submit = "2:25/0";
  ctx.settings.Messages = "netmail/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all("out");
    std::filesystem::remove_all("netmail");
    platform.RemoveFile(kSubmissionRecordFile);  // each case is a first submission
    MakeDir("out");
    MakeDir("netmail");
    WriteFile("out/NET250.345", ";A two weeks ago : 00000\r\n");  // older editions do not count
    WriteFile("DATA.TMP", std::string(";\r\nHost,250,Net_250,Town,Joe Coord,49-30-1234-5678,9600,CM,XA\r\n") +
                              (c.lineError ? ",1,Bad_Baud,Town,Sysop,49-30-1234-5679,14400\r\n" : ""));
    ctx.settings.ThresholdFirst = c.a;
    ctx.settings.ThresholdSecond = c.b;
    ctx.settings.OutDiff = c.outDiff;
    platform.RemoveFile("TALVEN.LOG");
    OpenTestLog();
    EXPECT_EQ(Process(), c.level);
    std::string log = Log();
    EXPECT_EQ(log.find("Can not produce diff file"), std::string::npos);
    EXPECT_NE(log.find("Segment file sent\n"), std::string::npos);
    std::string note = *c.outDiff ? "No previous edition out/NET250.352 - OUTDIFF not made\n"
                                  : "No previous edition out/NET250.352 - Segment file sent in place of a nodediff\n";
    EXPECT_NE(log.find(note), std::string::npos) << log;
    EXPECT_FALSE(Exists("out/NET250.D59"));
    EXPECT_FALSE(Exists("out/NETDIFF.359"));
    std::vector<DirEntry> sent = platform.Search("netmail/*.MSG");
    ASSERT_EQ(sent.size(), 1u);
    std::string subject = ReadFile("netmail/" + sent[0].name).substr(72, 72).c_str();
    EXPECT_TRUE(subject.ends_with(c.sent)) << subject;
    EXPECT_TRUE(Exists(c.sent));
    EXPECT_EQ(ctx.record.submission.form, c.form);
    std::optional<SubmissionRecord> record = ReadSubmissionRecord(ctx);
    ASSERT_TRUE(record && record->submitted);
    EXPECT_EQ(record->submitted->form, c.form);
  }
}

TEST(AbsolutePath, JoinsTheCurrentDirectoryAndDropsDotsByTheTextAlone) {
  struct Case {
    const char* cwd;
    const char* path;
    const char* absolute;
  } cases[] = {
      {"/home/fido/net250", "out/NET250.Z22", "/home/fido/net250/out/NET250.Z22"},
      {"/home/fido/net250", "out\\NET250.Z22", "/home/fido/net250/out/NET250.Z22"},
      {"/home/fido/net250", "./out/./NET250.Z22", "/home/fido/net250/out/NET250.Z22"},
      {"/home/fido/net250", "../outbound//NET250.ZD2", "/home/fido/outbound/NET250.ZD2"},
      {"/home/fido/net250/", "link/../out/NET250.359", "/home/fido/net250/out/NET250.359"},
      {"/home/fido", "/var/spool/fido/../out/NET250.359", "/var/spool/out/NET250.359"},
      {"/", "../../NET250.359", "/NET250.359"},
      {".", "out/NET250.359", "out/NET250.359"},  // no current directory: no absolute path
  };
  for (const Case& c : cases) EXPECT_EQ(AbsolutePath(c.cwd, c.path), c.absolute) << c.cwd << " + " << c.path;
}

// The submission names its file by its absolute path; one that does not
// fit the subject is not cut but not sent, and the run says so.
TEST_F(PublishTest, SubmissionNamesTheAbsolutePathOfItsFile) {
  const std::string cwd = platform.CurrentDirectory();
  const std::string file = "/NET250.359";
  ASSERT_LT(cwd.size() + 2 + file.size(), kSubjectCapacity) << "scratch directory " << cwd << " too long for this test";
  ctx.settings.Submit = "2:25/0";
  ctx.settings.Messages = "netmail/";
  MakeDir("netmail");
  struct Case {
    std::size_t length;  // of the absolute path
    bool sent;
  } cases[] = {{kSubjectCapacity, true}, {kSubjectCapacity + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string dir(c.length - cwd.size() - 1 - file.size(), 'x');  // at least two, by the ASSERT above
    MakeDir(dir);
    ctx.settings.OutPath = dir + "/";
    ctx.settings.OutFile = dir + "/./" + file.substr(1);
    for (const DirEntry& m : platform.Search("netmail/*.MSG")) platform.RemoveFile("netmail/" + m.name);
    AppendMessageText(ctx, "meant for the submission");
    platform.RemoveFile(kSubmissionRecordFile);  // each case is a first submission
    ctx.fileOperationFailed = false;
    platform.RemoveFile("TALVEN.LOG");
    OpenTestLog();
    EXPECT_EQ(Process(), 0);
    std::string log = Log();
    std::string absolute = cwd + "/" + dir + file;
    ASSERT_EQ(absolute.size(), c.length);
    std::vector<DirEntry> sent = platform.Search("netmail/*.MSG");
    EXPECT_TRUE(ctx.messageText.empty());
    if (c.sent) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(ReadFile("netmail/" + sent[0].name).substr(72, 72).c_str(), absolute);
      EXPECT_NE(log.find("Segment file sent\n"), std::string::npos);
      EXPECT_FALSE(ctx.fileOperationFailed);
    } else {
      EXPECT_TRUE(sent.empty());
      EXPECT_NE(log.find("! 25-Dec-2026 09:00:00 - Error Attached file path does not fit the message subject " +
                         absolute + "\n"),
                std::string::npos)
          << log;
      EXPECT_NE(log.find("Segment file not sent\n"), std::string::npos);
      EXPECT_TRUE(ctx.fileOperationFailed);
    }
  }
}

TEST_F(PublishTest, SubmissionFormFollowsTheThresholds) {
  struct Case {
    std::int32_t a, b, size;
    int form;
  } cases[] = {
      {-1, -1, 100, kSubmitPlain},
      {0, -1, 100, kSubmitArchived},
      {0, 0, 100, kSubmitArchivedDiff},
      {5000, -1, 4999, kSubmitPlain},
      {5000, -1, 5000, kSubmitArchived},
      {5000, 0, 5000, kSubmitArchived},
      {20000, 60000, 30000, kSubmitArchived},
      {20000, 60000, 70000, kSubmitDiff},
      {20000, 60000, 3000000, kSubmitArchivedDiff},
      {20000, 60000, 10000, kSubmitDiff},
  };
  for (Case& c : cases) {
    WriteFile("sized", std::string(static_cast<std::size_t>(c.size), 'x'));
    ctx.settings.ThresholdFirst = c.a;
    ctx.settings.ThresholdSecond = c.b;
    EXPECT_EQ(SelectSubmissionForm(ctx, "sized"), c.form) << c.a << " " << c.b << " " << c.size;
  }
  EXPECT_EQ(SelectSubmissionForm(ctx, "missing"), kSubmitDiff);
}

}  // namespace
}  // namespace talven
