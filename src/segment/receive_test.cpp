#include "segment/receive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/text.h"
#include "calendar/numbered_files.h"
#include "calendar/received_dates.h"
#include "core/log.h"
#include "diff/nodediff_producer.h"
#include "files/file_ops.h"
#include "flags/flag_lookup.h"
#include "nodelist/crc.h"
#include "segment/recording_output.h"
#include "test_platform.h"

namespace talven {
namespace {

using testing::ContextTest;
using testing::RecordingOutput;
using namespace std::string_literals;

constexpr const char* kHeader = ";A Net250 Nodelist for Friday, December 25, 2026 -- Day number 359 : ";
constexpr const char* kLastWeekHeader = ";A Net250 Nodelist for Friday, December 18, 2026 -- Day number 352 : ";
constexpr const char* kHubLine = "Hub,100,Hub_Hundred,Berlin,Joe_Sysop,49-30-1111,9600,CM,XA\r\n";
constexpr const char* kNodeLine = ",101,Node_One,Berlin,Ann_Sysop,49-30-1112,9600,CM\r\n";

// A segment file with a correct header CRC and the end-of-file mark.
std::string Segment(const std::string& body, const char* header = kHeader) {
  return header + Format("%05u", UpdateNodelistCrc(0, body)) + "\r\n" + body + "\x1A";
}

class ReceiveTest : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    ControlSettings& s = ctx.settings;
    s.MailFiles = "mail/";
    s.Uploads = "up/";
    s.Update = "update/";
    s.BadFiles = "bad/";
    s.Master = "master/";
    s.OwnZone = 2;
    s.OwnNet = 250;
    s.LogLevel = 5;
    s.BaudRates = {300, 1200, 2400, 4800, 9600};
    s.NotifyReceipt.on = 'Y';
    s.NotifyErrors.on = 'Y';
    s.SegmentCount = 1;
    for (const char* dir : {"mail", "up", "update", "bad", "master"}) MakeDir(dir);
    SetEntry(1, "HUB100.359", kLevelHub, 100);
    platform.SetDate(2026, 12, 25, 9, 0, 0);
    ASSERT_EQ(OpenLog(ctx), 0);
  }
  void SetEntry(int index, const char* name, int level, int number) {
    SegmentFileEntry& e = ctx.segments[static_cast<std::size_t>(index)];
    e.FileName = name;
    e.Level = static_cast<std::int16_t>(level);
    e.Zone = 2;
    e.Net = static_cast<std::int16_t>(level >= kLevelHost ? number : 250);
    e.Node = static_cast<std::int16_t>(level >= kLevelHost ? 0 : number);
  }
  int Receive() {
    int level = ReceiveSegments(ctx, output);
    CloseLog(ctx);
    return level;
  }
  void Stamp(const std::string& path, int year, int month, int day) {
    ASSERT_TRUE(platform.SetStamp(path, ToDosStamp(LocalTime{year, month, day, 0, 8, 0, 0})));
  }
  bool Has(const std::string& text) { return LogText().find(text) != std::string::npos; }

  RecordingOutput output{ctx};
};

TEST_F(ReceiveTest, CleanSegmentIsAcceptedDatedNowAndReceipted) {
  WriteFile("mail/HUB100.359", Segment(std::string(kHubLine) + kNodeLine));
  Stamp("mail/HUB100.359", 2026, 12, 20);
  EXPECT_EQ(Receive(), 0);
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "File Receipt");
  EXPECT_EQ(output.sent[0].entry, 1);
  EXPECT_EQ(output.sent[0].kind, MessageKind::kReceipt);
  EXPECT_EQ(output.sent[0].text, "Processing Hub      100  \r\rNo Errors Detected\r\rFile processed! \r\r---\r\r");
  EXPECT_FALSE(Exists("mail/HUB100.359"));
  ASSERT_TRUE(Exists("update/HUB100.359"));
  std::string when;
  GetFileTimeText(ctx, "update/HUB100.359", when);
  EXPECT_EQ(when, "12/25/2026 @ 09:00:00");
  EXPECT_TRUE(Has("Processing Hub      100   -- file mail/HUB100.359"));
  EXPECT_TRUE(Has("CRC Check File: "));
  EXPECT_TRUE(Has("Moving mail/HUB100.359 to update/"));
}

TEST_F(ReceiveTest, LineErrorsAreReportedButTheFileIsAccepted) {
  WriteFile("up/HUB100.359", Segment(std::string(kHubLine) + ",101,Node_One,Berlin,Ann_Sysop,49-30-1112,9601,CM\r\n"));
  EXPECT_EQ(Receive(), 1);
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "File Receipt : Errors Found");
  EXPECT_EQ(output.sent[0].kind, MessageKind::kErrors);
  EXPECT_EQ(output.sent[0].text,
            "Processing Hub      100  \r"
            "\r-- 2:250/101 --\r"
            "Error <Invalid Baud Rate> \r"
            ",101,Node_One,Berlin,Ann_Sysop\r"
            ",49-30-1112,9601,CM\r"
            "\rFile processed! \r\r---\r\r");
  EXPECT_TRUE(Exists("update/HUB100.359"));
  EXPECT_TRUE(Has("Error   Segment File : HUB100.359    Line :3 will be commented out"));
}

TEST_F(ReceiveTest, WarningsOnlyKeepTheReceiptClean) {
  ctx.settings.Warnings = 'Y';
  WriteFile("mail/HUB100.359",
            Segment(std::string(kHubLine) + ",101,Node_One,Berlin,Ann_Sysop,49-30-1112,9601,CM\r\n"));
  EXPECT_EQ(Receive(), 0);
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "File Receipt");
  EXPECT_NE(output.sent[0].text.find("\r-- 2:250/101 --\rWarning <Invalid Baud Rate> \r"), std::string::npos);
  EXPECT_TRUE(Has("Warning Segment File : HUB100.359    Line :3 has errors"));
}

TEST_F(ReceiveTest, CrcFailureRejectsAndReportsTheMasterCopy) {
  std::string data = Segment(std::string(kHubLine) + kNodeLine);
  data[data.find("Ann")] = 'X';
  WriteFile("mail/HUB100.359", data);
  WriteFile("master/HUB100.359", Segment(kHubLine));
  Stamp("master/HUB100.359", 2026, 12, 18);
  EXPECT_EQ(Receive(), 1);
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "File Receipt! CRC Errors!");
  EXPECT_EQ(output.sent[0].kind, MessageKind::kErrors);
  EXPECT_EQ(output.sent[0].text, "\rFile not processed! \r\r---\r\r");
  EXPECT_TRUE(Exists("bad/HUB100.359"));
  EXPECT_FALSE(Exists("mail/HUB100.359"));
  EXPECT_FALSE(Exists("update/HUB100.359"));
  EXPECT_TRUE(Has("Processing Hub      100   -- CRC Fail File: "));
  EXPECT_TRUE(Has("Moving mail/HUB100.359 to bad/"));
  EXPECT_TRUE(Has("Hub      100  : No New Segment File. Last in: 12/18/2026 @ 08:00:00"));
}

TEST_F(ReceiveTest, CrcFailureWithoutErrorNoticesOrBadFilesIsLoggedThenDeleted) {
  ctx.settings.NotifyErrors.on = 'N';
  ctx.settings.BadFiles = "";
  std::string data = Segment(kHubLine);
  data[data.find("Joe")] = 'X';
  WriteFile("mail/HUB100.359", data);
  EXPECT_EQ(Receive(), 1);
  EXPECT_TRUE(output.sent.empty());
  EXPECT_FALSE(Exists("mail/HUB100.359"));
  std::string log = LogText();
  std::size_t rejected = log.find("CRC Fail File: ");
  ASSERT_NE(rejected, std::string::npos);
  EXPECT_LT(rejected, log.find("Moving mail/HUB100.359 to "));
}

TEST_F(ReceiveTest, DisabledCrcIsAccepted) {
  WriteFile("mail/HUB100.359", std::string(kHeader) + "00000\r\n" + kHubLine + "\x1A");
  EXPECT_EQ(Receive(), 0);
  EXPECT_TRUE(Exists("update/HUB100.359"));
  EXPECT_TRUE(Has("CRC Disabled!"));
}

TEST_F(ReceiveTest, WrongTypeIsRejectedWithoutReceipt) {
  WriteFile("mail/HUB100.359", Segment("Host,250,Net_250,Berlin,Joe,49-30-1111,9600,CM\r\n" + std::string(kNodeLine)));
  EXPECT_EQ(Receive(), 1);
  EXPECT_TRUE(output.sent.empty());
  EXPECT_TRUE(Exists("bad/HUB100.359"));
  EXPECT_FALSE(Exists("update/HUB100.359"));
  EXPECT_TRUE(Has("Error Segment file not correct type"));
  EXPECT_TRUE(Has("HUB100.359 is configured as Hub but is Network"));
}

TEST_F(ReceiveTest, WrongNumberIsRejectedWithCriticalReceipt) {
  WriteFile("mail/HUB100.359", Segment("Hub,200,Hub_Two,Berlin,Joe,49-30-1111,9600,CM\r\n" + std::string(kNodeLine)));
  EXPECT_EQ(Receive(), 1);
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "File Receipt : Critial Errors");
  EXPECT_EQ(output.sent[0].kind, MessageKind::kErrors);
  EXPECT_EQ(output.sent[0].text, "Processing Hub      100  \r\rFile not processed! \r\r---\r\r");
  EXPECT_TRUE(Exists("bad/HUB100.359"));
  EXPECT_FALSE(Exists("update/HUB100.359"));
  EXPECT_TRUE(Has("HUB100.359 is configured as Hub 100 but is Hub 200"));
  EXPECT_TRUE(Has("Moving mail/HUB100.359 to bad/"));
}

TEST_F(ReceiveTest, WrongNumberWithLineErrorsStillListsThem) {
  WriteFile("mail/HUB100.359",
            Segment("Hub,200,Hub_Two,Berlin,Joe,49-30-1111,9600,CM\r\n,201,N,B,S,49-30-1112,1,CM\r\n"));
  EXPECT_EQ(Receive(), 1);
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "File Receipt : Critial Errors!");
  EXPECT_NE(output.sent[0].text.find("Error <Invalid Baud Rate> "), std::string::npos);
  EXPECT_TRUE(Exists("bad/HUB100.359"));
}

TEST_F(ReceiveTest, CleanupMakesWayOnlyForAnAcceptedFile) {
  ctx.settings.Cleanup = 'Y';
  SetEntry(1, "HUB100", kLevelHub, 100);
  struct Case {
    const char* firstLine;
    bool accepted;
  } cases[] = {
      {kHubLine, true},
      {"Host,250,Net_250,Berlin,Joe,49-30-1111,9600,CM\r\n", false},  // wrong type
      {"Hub,200,Hub_Two,Berlin,Joe,49-30-1111,9600,CM\r\n", false},   // wrong number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstLine);
    RemoveFile(ctx, "update/HUB100.359");
    RemoveFile(ctx, "bad/HUB100.359");
    WriteFile("master/HUB100.338", Segment(kHubLine));  // older than last week's edition
    WriteFile("mail/HUB100.359", Segment(c.firstLine + std::string(kNodeLine)));
    ReceiveSegments(ctx, output);
    EXPECT_EQ(Exists("update/HUB100.359"), c.accepted);
    EXPECT_EQ(Exists("master/HUB100.338"), !c.accepted);
  }
}

TEST_F(ReceiveTest, LateSegmentGetsReminder) {
  ctx.settings.MaxAge = 14;
  ctx.settings.SwitchLate = 'Y';
  WriteFile("master/HUB100.359", Segment(kHubLine));
  Stamp("master/HUB100.359", 2026, 12, 5);
  EXPECT_EQ(Receive(), 0);
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "Error Notification");
  EXPECT_EQ(output.sent[0].kind, MessageKind::kErrors);
  EXPECT_EQ(output.sent[0].text,
            "Your segment is over 20 days old\rPlease Submit a new one as soon as possible.\r\r--End--\r\r");
  EXPECT_TRUE(Has("Hub      100  : Segment File Age Warning 20 days old"));
}

TEST_F(ReceiveTest, ASegmentWaitingInUpdateIsNotLate) {
  // Sent on Monday, accepted into UPDATE; the MASTER copy is older until the
  // process run. A /LATE run later in the week must not remind the sender.
  ctx.settings.MaxAge = 14;
  ctx.settings.SwitchLate = 'Y';
  WriteFile("master/HUB100.352", Segment(kHubLine));
  Stamp("master/HUB100.352", 2026, 12, 5);
  WriteFile("update/HUB100.359", Segment(kHubLine));
  Stamp("update/HUB100.359", 2026, 12, 21);
  EXPECT_EQ(Receive(), 0);
  EXPECT_TRUE(output.sent.empty());
  EXPECT_TRUE(Has("Hub      100  : No New Segment File. Last in: 12/21/2026"));
  EXPECT_FALSE(Has("Segment File Age Warning"));
}

TEST_F(ReceiveTest, AgeWarningWithoutLateSwitchSendsNothing) {
  ctx.settings.MaxAge = 14;
  WriteFile("master/HUB100.359", Segment(kHubLine));
  Stamp("master/HUB100.359", 2026, 12, 5);
  EXPECT_EQ(Receive(), 0);
  EXPECT_TRUE(output.sent.empty());
  EXPECT_TRUE(Has("Segment File Age Warning 20 days old"));
}

TEST_F(ReceiveTest, NoTextCrossesToAnotherCoordinator) {
  // The writer fails to store the first receipt, so its text stays pending;
  // the next coordinator's reminder must carry only his own text.
  output.sendsFail = true;
  ctx.settings.SegmentCount = 2;
  ctx.settings.MaxAge = 14;
  ctx.settings.SwitchLate = 'Y';
  SetEntry(2, "HUB200.359", kLevelHub, 200);
  WriteFile("mail/HUB100.359", Segment(kHubLine));
  WriteFile("master/HUB200.359", Segment("Hub,200,Hub_Two,Berlin,Joe,49-30-1111,9600,CM\r\n"));
  Stamp("master/HUB200.359", 2026, 12, 5);
  Receive();
  ASSERT_EQ(output.sent.size(), 2u);
  EXPECT_EQ(output.sent[1].entry, 2);
  EXPECT_EQ(output.sent[1].text.find("Hub      100"), std::string::npos);
  EXPECT_EQ(output.sent[1].text.rfind("Your segment is over 20 days old", 0), 0u);
}

TEST_F(ReceiveTest, EmptyReceivingSettingsSearchNothing) {
  ctx.settings.MailFiles = "";
  ctx.settings.Uploads = "";
  WriteFile("HUB100.359", Segment(kHubLine));  // the current directory
  EXPECT_EQ(Receive(), 0);
  EXPECT_TRUE(Exists("HUB100.359"));
  EXPECT_FALSE(Exists("update/HUB100.359"));
  EXPECT_TRUE(output.sent.empty());
}

TEST_F(ReceiveTest, FailedMoveLeavesTheFileAndIsAnError) {
  ctx.settings.Update = "missing/";
  WriteFile("mail/HUB100.359", Segment(kHubLine));
  EXPECT_EQ(Receive(), 2);
  EXPECT_TRUE(Exists("mail/HUB100.359"));
  EXPECT_TRUE(Has("Error Unable to move mail/HUB100.359 to missing/"));
}

TEST_F(ReceiveTest, BadInput) {
  struct Case {
    const char* what;
    std::string contents;
    const char* endsIn;  // the directory the file ends in
  } cases[] = {
      {"empty", "", "bad/"},
      {"header and end mark only", std::string(kHeader) + "00000\r\n\x1A", "bad/"},
      {"binary", std::string("\x00\x01\xFE\xFF,,,\x1A\x80\x81\r\nHub,100"s), "bad/"},
      {"no header line", std::string(kHubLine), "update/"},
      {"short header, no CRC", ";A\r\n" + std::string(kHubLine), "update/"},
      {"short header with digits", ";A 12345\r\n" + std::string(kHubLine), "bad/"},
      {"CRC not a number", std::string(kHeader) + "ABCDE\r\n" + kHubLine, "update/"},
      {"long line arrives in pieces",
       std::string(kHeader) + "00000\r\n" + kHubLine + ";" + std::string(1500, 'x') + "\r\n", "update/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    output.sent.clear();
    WriteFile("mail/HUB100.359", c.contents);
    ASSERT_EQ(OpenLog(ctx), 0);
    Receive();
    EXPECT_FALSE(Exists("mail/HUB100.359"));
    EXPECT_TRUE(Exists(std::string(c.endsIn) + "HUB100.359"));
    EXPECT_FALSE(Exists(std::string(std::string(c.endsIn) == "bad/" ? "update/" : "bad/") + "HUB100.359"));
    platform.RemoveFile("bad/HUB100.359");
    platform.RemoveFile("update/HUB100.359");
  }
}

TEST_F(ReceiveTest, EmptyFileGetsCriticalReceipt) {
  WriteFile("mail/HUB100.359", "");
  EXPECT_EQ(Receive(), 1);
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "File Receipt : Critial Errors");
  EXPECT_TRUE(Has("Error Segment file holds no data lines"));
}

}  // namespace
}  // namespace talven

namespace talven {
namespace {

TEST_F(ReceiveTest, PendingTextIsRemovedThroughTheDefaultOutput) {
  WriteFile("MSGTEXT.TMP", "text for somebody else\r");
  WriteFile("mail/HUB100.359", Segment(kHubLine));
  EXPECT_EQ(ReceiveSegments(ctx), 0);
  EXPECT_FALSE(Exists("MSGTEXT.TMP"));
  EXPECT_TRUE(Exists("update/HUB100.359"));
}

}  // namespace
}  // namespace talven

namespace talven {
namespace {

// Archives are found by their archiver letter; a real unpack needs the zip
// tools.
class ReceiveArchiveTest : public ReceiveTest {
 protected:
  void SetUp() override {
    ReceiveTest::SetUp();
    SetEntry(1, "HUB100", kLevelHub, 100);
    ArchiverSlot& zip = ctx.archivers[0];
    zip.ExtensionLetter = 'Z';
    zip.ExtractCommand = "unzip -o -qq %a -d %f";
    zip.AddCommand = "zip -q -j %a %f";
  }
  bool Zip(const std::string& archive, const std::string& file) {
    SpawnResult r = platform.Run({"zip", "-q", "-j", archive, file});
    return r.failure == SpawnFailure::kNone && r.exitStatus == 0;
  }
};

TEST_F(ReceiveArchiveTest, ArchiveThatYieldsNothingGoesToBadFiles) {
  WriteFile("mail/HUB100.Z59", "PK\x03\x04 this is no archive");
  EXPECT_EQ(Receive(), 1);
  EXPECT_TRUE(Exists("bad/HUB100.Z59"));
  EXPECT_FALSE(Exists("mail/HUB100.Z59"));
  EXPECT_TRUE(Has("Error Archive mail/HUB100.Z59 could not be unpacked"));
}

TEST_F(ReceiveArchiveTest, UploadedArchiveIsUnpackedAndProcessed) {
  TALVEN_REQUIRE_TOOLS("zip", "unzip");
  WriteFile("work/HUB100.359", Segment(std::string(kHubLine) + kNodeLine));
  ASSERT_TRUE(Zip("up/HUB100.Z59", "work/HUB100.359"));
  platform.SetDate(2026, 12, 25, 9, 0, 0);
  Receive();
  EXPECT_FALSE(Exists("up/HUB100.Z59"));
  EXPECT_FALSE(Exists("bad/HUB100.Z59"));
  EXPECT_EQ(ReadFile("update/HUB100.359"), ReadFile("work/HUB100.359"));
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "File Receipt");
}

TEST_F(ReceiveArchiveTest, NothingReceivedReportsTheMasterCopy) {
  WriteFile("master/HUB100.000", Segment(kHubLine));
  Stamp("master/HUB100.000", 2026, 12, 18);
  EXPECT_EQ(Receive(), 0);
  EXPECT_TRUE(output.sent.empty());
  EXPECT_TRUE(Has("Hub      100  : No New Segment File. Last in: 12/18/2026 @ 08:00:00"));
  EXPECT_TRUE(Exists("master/HUB100.000"));
}

TEST_F(ReceiveArchiveTest, NodediffIsAppliedWhenNoEditionArrived) {
  // Without a received edition the nodediff applier is asked; it writes the
  // new edition into UPDATE itself.
  std::string old = Segment(kHubLine, kLastWeekHeader);
  std::string fresh = Segment(std::string(kHubLine) + kNodeLine);
  std::string freshHeader = fresh.substr(0, fresh.find('\n') + 1);
  WriteFile("master/HUB100.352", old);
  WriteFile("mail/HUB100.D59",
            old.substr(0, old.find('\n') + 1) + "D1\r\nA1\r\n" + freshHeader + "C1\r\nA1\r\n" + kNodeLine);
  Receive();
  ASSERT_TRUE(Exists("update/HUB100.359")) << "the nodediff was not applied";
  EXPECT_FALSE(Exists("mail/HUB100.D59"));
  EXPECT_EQ(ReadFile("update/HUB100.359").substr(0, fresh.size() - 1), fresh.substr(0, fresh.size() - 1));
}

}  // namespace
}  // namespace talven

namespace talven {
namespace {

TEST_F(ReceiveTest, FlagFindingCountsAgainstTheFile) {
  ctx.settings.Flags = 'Y';
  WriteFile("FLAGS.CTL", "FLAGS CM XA\r\n");
  RefreshFlagLookup(ctx);
  WriteFile("mail/HUB100.359", Segment("Hub,100,Hub_Hundred,Berlin,Joe_Sysop,49-30-1111,9600,CM,ZZQ\r\n"));
  int level = Receive();
  ASSERT_EQ(output.flagReports.size(), 1u) << "the flag findings were not reported";
  EXPECT_EQ(level, 0);  // a flag finding is a warning for the line...
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "File Receipt : Errors Found");  // ...but counts for the file
  EXPECT_NE(output.sent[0].text.find("Warning <Flags Error> "), std::string::npos);
  EXPECT_EQ(output.flagReports[0], (std::pair<int, int>{1, 0}));
  EXPECT_TRUE(Exists("update/HUB100.359"));
}

// Bounds on what a received file may cost: one larger than SIZELIMIT goes to
// BADFILES unread with a receipt that says so; a receipt lists at most
// ERRORLIST lines with errors; an archive no archiver can unpack is
// rejected instead of waiting forever.
// Readers stop at the end-of-file mark: a file with text after it would
// lose those lines unseen, so it is rejected naming the line. Marks, CRs and
// LFs after the mark are no text.
TEST_F(ReceiveTest, TextAfterTheEndOfFileMarkRejectsTheFile) {
  struct Case {
    std::string body;
    bool rejected;
  } cases[] = {
      {std::string(kHubLine) + "\x1A" + kNodeLine, true},
      {std::string(kHubLine) + kNodeLine + "\x1A\r\n\x1A\x1A\n", false},
      {std::string(kHubLine) + "\x1A\r\n" + kNodeLine, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    output.sent.clear();
    platform.RemoveFile("update/HUB100.359");
    WriteFile("mail/HUB100.359", Segment(c.body));
    ASSERT_EQ(OpenLog(ctx), 0);
    EXPECT_EQ(Receive(), c.rejected ? 1 : 0);
    ASSERT_EQ(output.sent.size(), 1u);
    EXPECT_EQ(Exists("update/HUB100.359"), !c.rejected);
    if (!c.rejected) continue;
    EXPECT_EQ(output.sent[0].subject, "File Receipt : Critial Errors");
    int line = c.body.find("\x1A\r\n,") != std::string::npos ? 4 : 3;  // the header is line 1
    std::string why = Format("text after the end-of-file mark at line %d", line);
    EXPECT_NE(output.sent[0].text.find(why), std::string::npos) << output.sent[0].text;
    EXPECT_TRUE(Has(why));
    EXPECT_TRUE(Exists("bad/HUB100.359"));
    platform.RemoveFile("bad/HUB100.359");
  }
}

// A file in which more than half of the data lines, and more than
// ERRORLIST lines, have errors is rejected as a whole; warnings do not count.
TEST_F(ReceiveTest, AFileOfMostlyErrorsIsRejectedAsAWhole) {
  struct Case {
    int errors, good, errorList;
    char warnings;
    bool rejected;
  } cases[] = {
      {3, 2, 2, 'N', true},
      {3, 3, 2, 'N', false},  // not more than half
      {3, 0, 3, 'N', false},  // not more than ERRORLIST
      {3, 0, 2, 'Y', false},  // warnings only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Format("%d errors, %d good, ERRORLIST %d", c.errors, c.good, c.errorList));
    ctx.settings.ErrorList = c.errorList;
    ctx.settings.Warnings = c.warnings;
    output.sent.clear();
    platform.RemoveFile("update/HUB100.359");
    platform.RemoveFile("bad/HUB100.359");
    std::string body = kHubLine;  // the Hub line itself is good
    for (int n = 0; n < c.errors; ++n) body += Format(",%d,N,B,S,49-30-1,9601\r\n", 10 + n);  // a wrong baud rate
    for (int n = 1; n < c.good; ++n) body += Format(",%d,N,B,S,49-30-1,9600\r\n", 20 + n);
    WriteFile("mail/HUB100.359", Segment(body));
    ASSERT_EQ(OpenLog(ctx), 0);
    Receive();
    EXPECT_EQ(Exists("bad/HUB100.359"), c.rejected);
    EXPECT_EQ(Exists("update/HUB100.359"), !c.rejected);
    ASSERT_EQ(output.sent.size(), 1u);
    if (c.rejected) {
      EXPECT_EQ(output.sent[0].subject, "File Receipt : Critial Errors!");
      std::string why = Format("\rError %d of the %d data lines have errors - the file is rejected as a whole\r",
                               c.errors, c.errors + std::max(c.good, 1));
      EXPECT_NE(output.sent[0].text.find(why), std::string::npos) << output.sent[0].text;
    }
  }
}

// Findings are bounded in the log and on the console as in the receipt, so
// a file of many bad lines neither fills the disk nor takes long. The file
// is made here, at a size that runs fast.
TEST_F(ReceiveTest, AHugeFileOfBadLinesKeepsTheRunBounded) {
  std::string body = kHubLine;
  for (int n = 0; n < 200000; ++n) body += "1\r\n";
  WriteFile("mail/HUB100.359", Segment(body));
  EXPECT_EQ(Receive(), 1);
  EXPECT_TRUE(Exists("bad/HUB100.359"));
  EXPECT_FALSE(Exists("update/HUB100.359"));
  EXPECT_LT(LogText().size(), 100000u);
  EXPECT_LT(platform.console.size(), 50000u);
  EXPECT_TRUE(Has(" - 199900 more lines with errors are not listed"));
  ASSERT_EQ(output.sent.size(), 1u);
  const std::string& text = output.sent[0].text;
  EXPECT_EQ(output.sent[0].subject, "File Receipt : Critial Errors!");
  EXPECT_LT(text.size(), 20000u);
  EXPECT_NE(text.find("199900 more lines with errors are not listed"), std::string::npos);
  EXPECT_NE(text.find("200000 of the 200001 data lines have errors"), std::string::npos);
}

// The receipt tells a hub which lines of its file it may not send.
TEST_F(ReceiveTest, LinesAboveTheHubsLevelAreReportedToIt) {
  WriteFile("mail/HUB100.359", Segment(std::string(kHubLine) + "Host,300,N,B,S,49-30-1,9600\r\n" + kNodeLine));
  EXPECT_EQ(Receive(), 1);
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "File Receipt : Errors Found");
  EXPECT_NE(output.sent[0].text.find("\r-- 2:250/0 --\rError <Host line not allowed in a Hub segment> \rHost,300,"),
            std::string::npos)
      << output.sent[0].text;
  // The node after it is shown in the hub's net.
  EXPECT_EQ(output.sent[0].text.find("2:300/"), std::string::npos) << output.sent[0].text;
}

TEST_F(ReceiveTest, ReceivedFilesKeepTheirBounds) {
  ctx.settings.SizeLimit = 1;
  std::string big = std::string(kHubLine);
  while (big.size() <= 1024 * 1024) big += kNodeLine;
  WriteFile("mail/HUB100.359", Segment(big));
  EXPECT_EQ(Receive(), 1);
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "File Receipt : Critial Errors");
  EXPECT_NE(output.sent[0].text.find("larger than SIZELIMIT 1 MB"), std::string::npos);
  EXPECT_TRUE(Exists("bad/HUB100.359"));
  EXPECT_FALSE(Exists("update/HUB100.359"));
  EXPECT_FALSE(Has("Processing Hub      100   -- file"));  // never read

  output.sent.clear();
  ctx.settings.SizeLimit = 16;
  ctx.settings.ErrorList = 2;
  std::string bad = kHubLine;
  for (int n = 1; n <= 5; ++n) bad += Format(",10%d,Node,Berlin,Ann_Sysop,49-30-1112,9601,CM\r\n", n);
  for (int n = 1; n <= 5; ++n) bad += Format(",11%d,Node,Berlin,Ann_Sysop,49-30-1112,9600,CM\r\n", n);
  WriteFile("mail/HUB100.359", Segment(bad));
  ASSERT_EQ(OpenLog(ctx), 0);
  EXPECT_EQ(Receive(), 1);
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "File Receipt : Errors Found");
  const std::string& text = output.sent[0].text;
  EXPECT_NE(text.find("-- 2:250/101 --"), std::string::npos);
  EXPECT_NE(text.find("-- 2:250/102 --"), std::string::npos);
  EXPECT_EQ(text.find("-- 2:250/103 --"), std::string::npos);
  EXPECT_NE(text.find("\r3 more lines with errors are not listed\r"), std::string::npos) << text;
  // The log is bounded as the receipt is.
  EXPECT_TRUE(Has("Line :4 will be commented out"));
  EXPECT_FALSE(Has("Line :5 will be commented out"));
  EXPECT_TRUE(Has(" - 3 more lines with errors are not listed"));
  EXPECT_TRUE(Exists("update/HUB100.359"));

  output.sent.clear();
  SetEntry(1, "HUB100", kLevelHub, 100);
  WriteFile("up/HUB100.Z59", "PK archive");
  WriteFile("mail/HUB100.D59", "a nodediff, not an archive");
  ASSERT_EQ(OpenLog(ctx), 0);
  EXPECT_EQ(Receive(), 1);
  EXPECT_TRUE(Exists("bad/HUB100.Z59"));
  EXPECT_FALSE(Exists("up/HUB100.Z59"));
  EXPECT_FALSE(Has("can unpack mail/HUB100.D59"));
  EXPECT_TRUE(Has("Error No archiver in COMPRESS.CTL can unpack up/HUB100.Z59"));
  ASSERT_FALSE(output.sent.empty());
  EXPECT_EQ(output.sent[0].subject, "File Receipt : Critial Errors");
}

}  // namespace
}  // namespace talven

namespace talven {
namespace {

// Received files as a hostile or careless hub sends them. The stand-in
// archiver runs the "archive" as a shell script with the private directory
// it is to unpack into, so each case says exactly what the unpack leaves.
class ReceiveHostileTest : public ReceiveTest {
 protected:
  void SetUp() override {
    ReceiveTest::SetUp();
    ctx.settings.SegmentCount = 2;
    SetEntry(1, "HUB100", kLevelHub, 100);
    SetEntry(2, "HUB200", kLevelHub, 200);
    ArchiverSlot& standIn = ctx.archivers[0];
    standIn.ExtensionLetter = 'Z';
    standIn.ExtractCommand = "sh %a %f";
    WriteFile("outside/KEEP.TXT", "outside the configured directories");
  }
  static std::string Header(int day) {
    return Format(";A Hub Nodelist for Friday, December 25, 2026 -- Day number %03d : ", day);
  }
  static std::string Hub(int number, const std::string& more = "") {
    return Format("Hub,%d,Hub_%d,Berlin,Joe_Sysop,49-30-1111,9600,CM\r\n", number, number) + more;
  }
  // An "archive" that writes each file into the directory it is given.
  void Archive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files,
               const std::string& more = "") {
    std::string script = "set -e\n";
    for (const auto& [name, contents] : files) {
      WriteFile("work/" + name, contents);
      script +=
          "mkdir -p \"$1/$(dirname '" + name + "')\"\ncp '" + scratch + "/work/" + name + "' \"$1/" + name + "\"\n";
    }
    WriteFile(path, script + more);
  }
  // A nodediff from one edition to another, as this program writes them.
  std::string Diff(const std::string& from, const std::string& to) {
    WriteFile("work/from", from);
    WriteFile("work/to", to);
    EXPECT_TRUE(WriteNodediff(ctx, "work/from", "work/to", "work/diff"));
    return ReadFile("work/diff");
  }
  // Accepted files keep the letter case they were received in.
  std::string ReadAnyCase(const std::string& path) { return ReadFile(platform.ResolveExisting(path)); }
  bool LeftoverUnpackDirectory() {
    for (const char* dir : {"mail/", "up/"})
      for (const KindedEntry& e : platform.ListDirectory(dir))
        if (e.name.rfind(kUnpackDirectoryPrefix, 0) == 0) return true;
    return false;
  }
  std::vector<std::string> Subjects() {
    std::vector<std::string> subjects;
    for (const auto& m : output.sent) subjects.push_back(Format("%d %s", m.entry, m.subject.c_str()));
    return subjects;
  }
};

TEST_F(ReceiveHostileTest, AnArchiveDeliversOnlyItsOwnSegment) {
  std::string ours = Segment(Hub(100, kNodeLine), Header(359).c_str());
  std::string genuine = Segment(Hub(200), Header(359).c_str());
  std::string forged = Segment(Hub(200, ",201,Forged,Berlin,X,49-30-9,9600,CM\r\n"), Header(359).c_str());
  WriteFile("mail/HUB200.359", genuine);
  Archive("mail/HUB100.Z59", {{"HUB100.359", ours}, {"HUB200.359", forged}, {"sub/HUB100.358", ours}, {"README", "x"}},
          "ln -s ../../outside/KEEP.TXT \"$1/HUB100.360\"\nln -s ../../outside \"$1/dir-link\"\n");
  EXPECT_EQ(Receive(), 0);
  EXPECT_EQ(ReadFile("update/HUB100.359"), ours);
  EXPECT_EQ(ReadFile("update/HUB200.359"), genuine);
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"1 File Receipt", "2 File Receipt"}));
  EXPECT_EQ(platform.ListDirectory("mail").size(), 0u);
  EXPECT_EQ(platform.ListDirectory("bad").size(), 0u);
  EXPECT_FALSE(LeftoverUnpackDirectory());
  EXPECT_EQ(ReadFile("outside/KEEP.TXT"), "outside the configured directories");
  EXPECT_TRUE(Has("Archive mail/HUB100.Z59: HUB200.359 deleted, not a file of this segment"));
  EXPECT_TRUE(Has("Archive mail/HUB100.Z59: HUB100.360 deleted, not a regular file"));
  EXPECT_TRUE(Has("Archive mail/HUB100.Z59: HUB100.358 deleted, an edition ranked newer was taken"));
}

TEST_F(ReceiveHostileTest, AWaitingFileOfThatNameWinsOverTheArchivesCopy) {
  std::string waiting = Segment(Hub(100), Header(359).c_str());
  WriteFile("mail/hub100.359", waiting);
  Archive("mail/HUB100.Z59", {{"HUB100.359", Segment(Hub(100, kNodeLine), Header(359).c_str())}});
  EXPECT_EQ(Receive(), 0);
  EXPECT_EQ(ReadFile("update/hub100.359"), waiting);
  EXPECT_FALSE(Exists("mail/HUB100.Z59"));
  EXPECT_TRUE(
      Has("Archive mail/HUB100.Z59: mail/HUB100.359 is already waiting - the copy from the archive is deleted"));
  EXPECT_FALSE(LeftoverUnpackDirectory());
}

TEST_F(ReceiveHostileTest, AnArchiveThatYieldsNothingOfItsSegmentGoesToBadFiles) {
  Archive("up/HUB100.Z59", {{"HUB200.359", Segment(Hub(200), Header(359).c_str())}});
  EXPECT_EQ(Receive(), 1);
  EXPECT_TRUE(Exists("bad/HUB100.Z59"));
  EXPECT_FALSE(Exists("update/HUB200.359"));
  EXPECT_TRUE(Has("Error Archive up/HUB100.Z59 could not be unpacked"));
  EXPECT_FALSE(LeftoverUnpackDirectory());
}

TEST_F(ReceiveHostileTest, ArchivedNodediffsAreApplied) {
  std::string old = Segment(Hub(100), Header(352).c_str());
  std::string fresh = Segment(Hub(100, kNodeLine), Header(359).c_str());
  std::string edition = Segment(Hub(100, ",102,Two,Berlin,Ann,49-30-2,9600,CM\r\n"), Header(359).c_str());
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string takes;  // what update/HUB100.359 holds afterwards
    const char* logged;
  } cases[] = {
      {"a nodediff alone", {{"HUB100.D59", Diff(old, fresh)}}, fresh, "Applied Diff sucessful!"},
      {"a lower-case nodediff", {{"hub100.d59", Diff(old, fresh)}}, fresh, "Applied Diff sucessful!"},
      {"an edition before a nodediff",
       {{"HUB100.D59", Diff(old, fresh)}, {"HUB100.359", edition}},
       edition,
       "Archive mail/HUB100.ZD9: HUB100.D59 deleted, the archive holds an edition"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    output.sent.clear();
    WriteFile("master/HUB100.352", old);
    platform.RemoveFile("update/HUB100.359");
    Archive("mail/HUB100.ZD9", c.files);
    ASSERT_EQ(OpenLog(ctx), 0);
    EXPECT_EQ(Receive(), 0);
    EXPECT_EQ(ReadAnyCase("update/HUB100.359").substr(0, c.takes.size() - 1), c.takes.substr(0, c.takes.size() - 1));
    EXPECT_EQ(platform.ListDirectory("mail").size(), 0u);
    EXPECT_EQ(platform.ListDirectory("bad").size(), 0u);
    EXPECT_TRUE(Has(c.logged));
    EXPECT_EQ(output.sent.size(), 1u);
    platform.RemoveFile("TALVEN.LOG");
  }
}

TEST_F(ReceiveHostileTest, ReceivedNamesInEitherCaseAreTaken) {
  ctx.settings.SegmentCount = 1;
  std::string segment = Segment(Hub(100), Header(359).c_str());
  for (const char* name : {"hub100.z59", "HUB100.z59", "hub100.Z59", "hub100.359", "Hub100.359"}) {
    SCOPED_TRACE(name);
    output.sent.clear();
    platform.RemoveFile("update/HUB100.359");
    if (PathExtension(name)[0] == '3')
      WriteFile(std::string("mail/") + name, segment);
    else
      Archive(std::string("mail/") + name, {{"HUB100.359", segment}});
    ASSERT_EQ(OpenLog(ctx), 0);
    EXPECT_EQ(Receive(), 0);
    EXPECT_EQ(platform.ListDirectory("mail").size(), 0u);
    EXPECT_EQ(platform.ListDirectory("bad").size(), 0u);
    ASSERT_EQ(platform.ListDirectory("update").size(), 1u);
    EXPECT_EQ(ReadAnyCase("update/HUB100.359"), segment);
    ASSERT_EQ(output.sent.size(), 1u);
    EXPECT_EQ(output.sent[0].subject, "File Receipt");
    platform.RemoveFile("update/" + platform.ListDirectory("update")[0].name);
  }
}

TEST_F(ReceiveHostileTest, BadFilesNeverReplacesAFileThere) {
  ctx.settings.SegmentCount = 1;
  WriteFile("bad/hub100.359", "rejected last week");
  for (const char* contents : {"first", "second", "third"}) {
    WriteFile("mail/HUB100.359", std::string(kHeader) + "12345\r\n" + contents + "\r\n");
    Receive();
    ASSERT_EQ(OpenLog(ctx), 0);
  }
  EXPECT_EQ(ReadFile("bad/hub100.359"), "rejected last week");
  EXPECT_NE(ReadFile("bad/HUB100.359.1").find("first"), std::string::npos);
  EXPECT_NE(ReadFile("bad/HUB100.359.2").find("second"), std::string::npos);
  EXPECT_NE(ReadFile("bad/HUB100.359.3").find("third"), std::string::npos);
}

TEST_F(ReceiveHostileTest, AnEditionOlderThanOneHeldIsRejectedNamingTheNewer) {
  ctx.settings.SegmentCount = 1;
  struct Case {
    const char* what;
    const char* held;
    const char* received;
    bool accepted;
    int receivedYear = 2026;  // the date the sender's archiver kept
  } cases[] = {
      {"last week's edition arriving late", "update/HUB100.359", "HUB100.352", false},
      {"older than the MASTER copy", "master/HUB100.359", "HUB100.352", false},
      {"the same edition sent again", "update/HUB100.359", "HUB100.359", true},
      {"a newer edition", "master/HUB100.352", "HUB100.359", true},
      {"a newer edition dated years ago by its archiver", "master/HUB100.352", "HUB100.359", true, 2019},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    output.sent.clear();
    for (const char* dir : {"update", "master", "bad"})
      for (const KindedEntry& e : platform.ListDirectory(dir)) platform.RemoveFile(std::string(dir) + "/" + e.name);
    WriteFile(c.held, Segment(Hub(100), Header(EditionNumber(PathExtension(c.held))).c_str()));
    std::string received = std::string("mail/") + c.received;
    WriteFile(received, Segment(Hub(100, kNodeLine), Header(EditionNumber(PathExtension(c.received))).c_str()));
    Stamp(received, c.receivedYear, 12, 24);
    ASSERT_EQ(OpenLog(ctx), 0);
    EXPECT_EQ(Receive(), c.accepted ? 0 : 1);
    EXPECT_EQ(Exists(std::string("bad/") + c.received), !c.accepted);
    ASSERT_EQ(output.sent.size(), 1u);
    if (c.accepted) {
      EXPECT_EQ(output.sent[0].subject, "File Receipt");
      EXPECT_TRUE(Exists(std::string("update/") + c.received));
    } else {
      EXPECT_EQ(output.sent[0].subject, "File Receipt : Critial Errors");
      std::string why = Format("Error %s is older than %s already received", c.received, c.held);
      EXPECT_NE(output.sent[0].text.find(why), std::string::npos) << output.sent[0].text;
      EXPECT_TRUE(Has(why));
      EXPECT_TRUE(Exists(c.held));
    }
  }
}

TEST_F(ReceiveHostileTest, ANodediffsEditionIsHeldToTheRulesOfAReceivedSegment) {
  ctx.settings.SegmentCount = 1;
  std::string old = Segment(Hub(100), Header(352).c_str());
  struct Case {
    const char* what;
    std::string result;  // the edition the nodediff gives
    const char* subject;
    bool accepted;
  } cases[] = {
      {"clean", Segment(Hub(100, kNodeLine), Header(359).c_str()), "Info", true},
      {"line errors", Segment(Hub(100, ",101,N,B,S,49-30-1112,9601,CM\r\n"), Header(359).c_str()),
       "File Receipt : Errors Found", true},
      {"another hub's number", Segment(Hub(300, kNodeLine), Header(359).c_str()), "File Receipt : Critial Errors",
       false},
      {"another level", Segment("Host,100,N,B,S,49-30-1,9600,CM\r\n", Header(359).c_str()),
       "File Receipt : Critial Errors", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    output.sent.clear();
    platform.RemoveFile("update/HUB100.359");
    platform.RemoveFile("bad/HUB100.D59");
    WriteFile("master/HUB100.352", old);
    WriteFile("mail/HUB100.D59", Diff(old, c.result));
    ASSERT_EQ(OpenLog(ctx), 0);
    EXPECT_EQ(Receive(), c.subject == std::string("Info") ? 0 : 1);
    ASSERT_EQ(output.sent.size(), 1u);  // one answer, never "Info" as well
    EXPECT_EQ(output.sent[0].subject, c.subject);
    EXPECT_EQ(Exists("update/HUB100.359"), c.accepted);
    EXPECT_EQ(Exists("bad/HUB100.D59"), !c.accepted);
    EXPECT_FALSE(Exists("mail/HUB100.D59"));
    if (!c.accepted) {
      EXPECT_NE(output.sent[0].text.find("Please send your whole segment to restart the nodediff chain."),
                std::string::npos);
      EXPECT_TRUE(Has("Error Nodediff mail/HUB100.D59 rejected - the edition it gives is not this segment"));
    }
    platform.RemoveFile("TALVEN.LOG");
  }
}

TEST_F(ReceiveHostileTest, ARejectedNodediffIsARejectedFileAndTheHubIsToldWhy) {
  ctx.settings.SegmentCount = 1;
  std::string old = Segment(Hub(100), Header(352).c_str());
  std::string fresh = Segment(Hub(100, kNodeLine), Header(359).c_str());
  std::string diff = Diff(old, fresh);
  std::string badCrc = old;
  badCrc[badCrc.find("Joe")] = 'X';  // MASTER's copy changed: the result's CRC is wrong
  struct Case {
    const char* what;
    const char* master;  // name in MASTER
    std::string masterContents;
    std::string diff;
    const char* reason;
    const char* subject;
  } cases[] = {
      {"CRC", "HUB100.352", badCrc, diff, "the CRC of the edition it gives is invalid",
       "Apply Diff Failed! CRC invalid!"},
      {"no edition to apply to", "HUB100.345", old, diff, "no edition HUB100.352 to apply it to", "Apply Diff Failed!"},
      {"commands past the end", "HUB100.352", old, diff.substr(0, diff.find("C1")) + "C9\r\n",
       "its commands run past the end of a file", "Apply Diff Failed!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    output.sent.clear();
    for (const char* dir : {"master", "bad"})
      for (const KindedEntry& e : platform.ListDirectory(dir)) platform.RemoveFile(std::string(dir) + "/" + e.name);
    WriteFile(std::string("master/") + c.master, c.masterContents);
    WriteFile("mail/HUB100.D59", c.diff);
    ASSERT_EQ(OpenLog(ctx), 0);
    EXPECT_EQ(Receive(), 1);
    EXPECT_EQ(ReadFile("bad/HUB100.D59"), c.diff);
    EXPECT_FALSE(Exists("update/HUB100.359"));
    EXPECT_TRUE(Has(Format("Error Nodediff mail/HUB100.D59 rejected - %s", c.reason)));
    ASSERT_EQ(output.sent.size(), 1u);
    EXPECT_EQ(output.sent[0].subject, c.subject);
    EXPECT_EQ(output.sent[0].text, Format("Your nodediff HUB100.D59 was not applied: %s.\r"
                                          "Please send your whole segment to restart the nodediff chain.\r"
                                          "\rFile not processed! \r\r---\r\r",
                                          c.reason));
    platform.RemoveFile("TALVEN.LOG");
  }
}

TEST_F(ReceiveHostileTest, OurOwnFailedWriteKeepsTheNodediffAndSendsNothing) {
  ctx.settings.SegmentCount = 1;
  ctx.settings.Update = "missing/";
  std::string old = Segment(Hub(100), Header(352).c_str());
  WriteFile("master/HUB100.352", old);
  std::string diff = Diff(old, Segment(Hub(100, kNodeLine), Header(359).c_str()));
  WriteFile("mail/HUB100.D59", diff);
  EXPECT_EQ(Receive(), 2);
  EXPECT_TRUE(ctx.fileOperationFailed);
  EXPECT_EQ(ReadFile("mail/HUB100.D59"), diff);
  EXPECT_TRUE(output.sent.empty());
  EXPECT_FALSE(Exists("bad/HUB100.D59"));
}

TEST_F(ReceiveHostileTest, WaitingNodediffsAreAppliedAsAChainOldestFirst) {
  ctx.settings.SegmentCount = 1;
  std::string e345 = Segment(Hub(100), Header(345).c_str());
  std::string e352 = Segment(Hub(100, kNodeLine), Header(352).c_str());
  std::string e359 =
      Segment(Hub(100, std::string(kNodeLine) + ",102,Two,Berlin,Ann,49-30-2,9600,CM\r\n"), Header(359).c_str());
  WriteFile("master/HUB100.345", e345);
  // In name order D59 would come first, and it builds on D52's result.
  WriteFile("mail/HUB100.D59", Diff(e352, e359));
  WriteFile("up/hub100.d52", Diff(e345, e352));
  EXPECT_EQ(Receive(), 0);
  EXPECT_EQ(ReadFile("update/HUB100.359").substr(0, e359.size() - 1), e359.substr(0, e359.size() - 1));
  EXPECT_FALSE(Exists("mail/HUB100.D59"));
  EXPECT_FALSE(Exists("up/hub100.d52"));
  EXPECT_EQ(platform.ListDirectory("bad").size(), 0u);
  EXPECT_EQ(output.sent.size(), 2u);
}

TEST_F(ReceiveHostileTest, AFileRejectedForItsIdentityLeavesTheLineContextAsItWas) {
  // A wrongly typed hub 100 file holding Host,100; then hub 200's receipt.
  WriteFile("mail/HUB100.359", Segment("Host,100,N,B,S,49-30-1,9600,CM\r\n", Header(359).c_str()));
  WriteFile("mail/HUB200.359", Segment(Hub(200, ",201,N,B,S,49-30-1112,9601,CM\r\n"), Header(359).c_str()));
  Receive();
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].entry, 2);
  EXPECT_NE(output.sent[0].text.find("-- 2:250/201 --"), std::string::npos) << output.sent[0].text;
}

// A received file is checked against the newest editions of the other
// entries (UPDATE, then MASTER): the receipt tells the hub which of its
// lines another file keeps, unless the hub listed them in the previous
// edition of the segment.
TEST_F(ReceiveHostileTest, ALineAnotherFileKeepsIsADuplicateInTheReceipt) {
  ctx.settings.OutFile = "out/NET250.359";
  const std::string forged = ",101,Forged,Berlin,S,49-30-1,9600,CM\r\n";
  for (const char* held : {"update/", "master/"}) {
    for (bool listedBefore : {false, true}) {
      SCOPED_TRACE(Format("%s%s", held, listedBefore ? ", listed by hub 200 last edition" : ""));
      output.sent.clear();
      for (const char* dir : {"update", "master", "out"})
        for (const KindedEntry& e : platform.ListDirectory(dir)) platform.RemoveFile(std::string(dir) + "/" + e.name);
      WriteFile(std::string(held) + "HUB100.352", Segment(Hub(100, kNodeLine), Header(352).c_str()));
      if (listedBefore)
        WriteFile("out/NET250.352", ";A last week\r\nHost,250,N,B,S,1-2,9600\r\n" + Hub(100) + Hub(200, forged));
      WriteFile("mail/HUB200.359", Segment(Hub(200, forged), Header(359).c_str()));
      ASSERT_EQ(OpenLog(ctx), 0);
      EXPECT_EQ(Receive(), listedBefore ? 0 : 1);
      ASSERT_EQ(output.sent.size(), 1u);
      EXPECT_EQ(output.sent[0].entry, 2);
      if (listedBefore) {
        EXPECT_EQ(output.sent[0].subject, "File Receipt");
      } else {
        EXPECT_EQ(output.sent[0].subject, "File Receipt : Errors Found");
        EXPECT_NE(output.sent[0].text.find("\r-- 2:250/101 --\rError <Duplicate NodeNumber in HUB100> \r,101,Forged"),
                  std::string::npos)
            << output.sent[0].text;
      }
    }
  }
}

TEST_F(ReceiveHostileTest, SymbolicLinksAreLeftInPlace) {
  ctx.settings.SegmentCount = 1;
  WriteFile("outside/HUB100.359", Segment(Hub(100), Header(359).c_str()));
  ASSERT_EQ(::symlink("../outside/HUB100.359", "mail/HUB100.359"), 0);
  ASSERT_EQ(::symlink("../outside/KEEP.TXT", "up/HUB100.Z59"), 0);
  EXPECT_EQ(Receive(), 0);
  EXPECT_EQ(platform.KindOf("mail/HUB100.359"), EntryKind::kSymlink);
  EXPECT_EQ(platform.KindOf("up/HUB100.Z59"), EntryKind::kSymlink);
  EXPECT_EQ(platform.ListDirectory("update").size(), 0u);
  EXPECT_EQ(platform.ListDirectory("bad").size(), 0u);
  EXPECT_TRUE(output.sent.empty());
  EXPECT_TRUE(Has("Symbolic link mail/HUB100.359 left in place - only regular files are taken"));
  EXPECT_TRUE(Has("Symbolic link up/HUB100.Z59 left in place - only regular files are taken"));
  EXPECT_EQ(ReadFile("outside/KEEP.TXT"), "outside the configured directories");
}

TEST_F(ReceiveHostileTest, ConfiguredDirectoriesThatAreLinksKeepWorking) {
  MakeDir("real-mail");
  MakeDir("real-bad");
  ASSERT_EQ(::symlink("real-mail", "mail-link"), 0);
  ASSERT_EQ(::symlink("real-bad", "bad-link"), 0);
  ctx.settings.MailFiles = "mail-link/";
  ctx.settings.BadFiles = "bad-link/";
  std::string segment = Segment(Hub(100), Header(359).c_str());
  Archive("mail-link/HUB100.Z59", {{"HUB100.359", segment}});
  WriteFile("real-bad/HUB200.D59", "rejected before");
  WriteFile("mail-link/HUB200.D59", "not a nodediff");
  EXPECT_EQ(Receive(), 1);
  EXPECT_EQ(ReadFile("update/HUB100.359"), segment);
  EXPECT_EQ(ReadFile("real-bad/HUB200.D59"), "rejected before");
  EXPECT_EQ(ReadFile("real-bad/HUB200.D59.1"), "not a nodediff");
  EXPECT_EQ(platform.ListDirectory("real-mail").size(), 0u);
}

TEST_F(ReceiveHostileTest, UnpackDirectoriesOfAKilledRunAreRemoved) {
  WriteFile(std::string("mail/") + kUnpackDirectoryPrefix + "abc123/HUB200.359", "left over");
  MakeDir(std::string("up/") + kUnpackDirectoryPrefix + "x");
  WriteFile("mail/.talven-other/KEEP", "not ours");
  RemoveLeftoverUnpackDirectories(ctx);
  EXPECT_FALSE(LeftoverUnpackDirectory());
  EXPECT_TRUE(Exists("mail/.talven-other/KEEP"));
}

}  // namespace
}  // namespace talven
