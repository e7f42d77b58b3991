/*
 * Runs the whole pass against a test platform and a recording output, and compares statistics,
 * notices, log, console and the run record with what is expected. The fixture sets up a clean
 * network of own data and two hubs; a test then changes settings or files and calls Test() once.
 * Many faults are made with a baud rate of 1, which is not among the configured rates. Several
 * texts are compared with their line ends, so a changed \r or \n in a report shows up here.
 */
#include "segment/test_all.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "config/control_file.h"
#include "core/log.h"
#include "flags/flag_lookup.h"
#include "nodelist/crc.h"
#include "segment/recording_output.h"
#include "test_platform.h"

namespace talven {
namespace {

using testing::ContextTest;
using testing::RecordingOutput;

constexpr const char* kOwnData =
    ";\r\nHost,250,Net_250,Berlin,Nora_Coord,49-30-2500,9600,CM\r\n,1,Net_Admin,Berlin,Nora_Coord,49-30-2501,9600,"
    "CM\r\n";

std::string Hub(int number, const std::string& nodes = "") {
  return ";A Hub segment : 00000\r\n" +
         Format("Hub,%d,Hub_%d,Berlin,Joe,49-30-%d,9600,CM\r\n", number, number, number) + nodes + "\x1A";
}

// Both hubs are put into MASTER and UPDATE stays empty, so a test gets the fallback unless it
// writes an update copy itself.
class TestAllTest : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    ControlSettings& s = ctx.settings;
    s.ControlFile = "TALVEN.CTL";
    s.Update = "update/";
    s.Master = "master/";
    s.OwnZone = 2;
    s.OwnNet = 250;
    s.LogLevel = 5;
    s.MakeLevel = kLevelNetwork;
    s.MakeNumber = 250;
    s.BaudRates = {300, 1200, 2400, 4800, 9600};
    s.SegmentCount = 2;
    MakeDir("update");
    MakeDir("master");
    SetEntry(0, "DATA.TMP", kLevelNetwork, 250, 0);
    SetEntry(1, "HUB100.359", kLevelHub, 250, 100);
    SetEntry(2, "HUB200.359", kLevelHub, 250, 200);
    Put("DATA.TMP", kOwnData);
    Put("master/HUB100.359", Hub(100));
    Put("master/HUB200.359", Hub(200));
    ASSERT_EQ(OpenLog(ctx), 0);
  }
  // Writes a segment file received on 18 December at 08:00.
  void Put(const std::string& path, const std::string& contents) {
    WriteFile(path, contents);
    ASSERT_TRUE(platform.SetStamp(path, ToDosStamp(LocalTime{2026, 12, 18, 0, 8, 0, 0})));
  }
  void SetEntry(int index, const char* name, int level, int net, int node) {
    SegmentFileEntry& e = ctx.segments[static_cast<std::size_t>(index)];
    e.FileName = name;
    e.Level = static_cast<std::int16_t>(level);
    e.Zone = 2;
    e.Net = static_cast<std::int16_t>(net);
    e.Node = static_cast<std::int16_t>(node);
  }
  // Closes the log before its text is looked at, so the pass runs once in a test and Has() comes
  // after it.
  int Test() {
    int level = TestAllSegments(ctx, output);
    CloseLog(ctx);
    return level;
  }
  bool Has(const std::string& text) { return LogText().find(text) != std::string::npos; }

  RecordingOutput output{ctx};
};

TEST_F(TestAllTest, StatisticsOfACleanNetwork) {
  ctx.settings.SwitchStats = 'Y';
  EXPECT_EQ(Test(), 0);
  EXPECT_EQ(output.statsPath, "TALVEN.ERR");
  EXPECT_TRUE(output.statsClosed);
  // The blank lines come from texts that hold their own \n while each statistics line gets one
  // more at its end.
  EXPECT_EQ(output.stats,
            "Processing Network  250   last received on 12/18/2026 @ 08:00:00\n"
            "\nNo Errors Detected\n\n--End--\n\n"
            "Processing Hub      100   last received on 12/18/2026 @ 08:00:00\n"
            "\nNo Errors Detected\n\n--End--\n\n"
            "Processing Hub      200   last received on 12/18/2026 @ 08:00:00\n"
            "\nNo Errors Detected\n\n--End--\n\n");
  EXPECT_TRUE(output.sent.empty());
  EXPECT_EQ(platform.console.find("Testing    Network  250   \n"), 0u);
  EXPECT_TRUE(Has("Testing    Hub      100   -- file master/HUB100.359"));
}

TEST_F(TestAllTest, StatisticsOfFaultsMissingFilesAndWrongTypes) {
  ctx.settings.SwitchStats = 'Y';
  ctx.settings.SegmentCount = 3;
  SetEntry(3, "HUB300.359", kLevelHub, 250, 300);
  Put("master/HUB100.359", Hub(100, ",101,N,B,S,49-30-1,1,CM\r\n"));
  // Turns Hub,0 into Host,7 in the second line only; the comment line has no comma after Hub and
  // is not matched.
  Put("master/HUB200.359", Hub(0).replace(Hub(0).find("Hub,0"), 5, "Host,7"));
  // HUB100 raises 1 for its bad line, then the wrong type and the missing file raise 2, which is
  // kept.
  EXPECT_EQ(Test(), 2);
  std::string stats = output.stats;
  EXPECT_NE(stats.find("\n-- 2:250/101 --\nError <Invalid Baud Rate> \n,101,N,B,S\n,49-30-1,1,CM\n\n--End--\n"),
            std::string::npos);
  // The wrong type leaves nothing after its "last received" line.
  EXPECT_NE(stats.find("Processing Hub      200   last received on 12/18/2026 @ 08:00:00\n"
                       "Processing Hub      300   last received on \n"
                       "Error Segment file not found\n\n--End--\n\n"),
            std::string::npos);
  EXPECT_TRUE(Has("Error   Segment File : HUB100.359    Line :3 will be commented out"));
  EXPECT_TRUE(Has("HUB200.359 is configured as Hub but is Network"));
  // One stamped line with the path, for line-based log watchers.
  EXPECT_TRUE(Has("! 07-Jan-1999 09:05:03 - Error Segment file not found master/HUB300.359\r\n"));
}

// The log and the console list the findings of the first ERRORLIST lines
// of a file and then how many more there are; the statistics keep them all.
TEST_F(TestAllTest, FindingsInTheLogAreBoundedByErrorList) {
  ctx.settings.SwitchStats = 'Y';
  ctx.settings.ErrorList = 2;
  std::string nodes;
  for (int n = 1; n <= 5; ++n) nodes += Format(",10%d,N,B,S,49-30-1,1,CM\r\n", n);
  Put("master/HUB100.359", Hub(100, nodes));
  EXPECT_EQ(Test(), 1);
  EXPECT_TRUE(Has("Error   Segment File : HUB100.359    Line :4 will be commented out"));
  EXPECT_FALSE(Has("Line :5 will be commented out"));
  EXPECT_TRUE(Has(" - 3 more lines with errors are not listed\r\n"));
  EXPECT_EQ(platform.console.find("Line :5"), std::string::npos) << platform.console;
  EXPECT_NE(output.stats.find("\n-- 2:250/105 --\n"), std::string::npos);
}

// The test of all segments applies the rules of compilation: an address
// listed by two files is an error of the one received later.
TEST_F(TestAllTest, AnAddressListedByTwoFilesIsAnErrorOfTheLaterOne) {
  platform.SetDate(2026, 12, 24, 9, 0, 0);
  Put("update/HUB100.359", Hub(100, ",7,Genuine,B,S,49-30-1,9600,CM\r\n"));
  Put("master/HUB200.359", Hub(200, ",7,Forged,B,S,49-30-1,9600,CM\r\n"));
  // Put() stamped both files 18 December; this moves HUB200 one day back, so HUB100 is the later
  // one although it is tested first.
  ASSERT_TRUE(platform.SetStamp("master/HUB200.359", ToDosStamp(LocalTime{2026, 12, 17, 0, 8, 0, 0})));
  EXPECT_EQ(Test(), 1);
  EXPECT_TRUE(Has("Error   Segment File : HUB100.359    Line :3 will be commented out"));
  EXPECT_TRUE(Has("<Duplicate NodeNumber in HUB200.359> "));
  EXPECT_FALSE(Has("HUB200.359    Line :3"));
}

TEST_F(TestAllTest, UpdateCopyIsTestedBeforeMaster) {
  // The master copy from SetUp() is clean, so a level of 1 can only come from the update copy.
  Put("update/HUB100.359", Hub(100, ",101,N,B,S,49-30-1,1,CM\r\n"));
  EXPECT_EQ(Test(), 1);
  EXPECT_TRUE(Has("Testing    Hub      100   -- file update/HUB100.359"));
}

TEST_F(TestAllTest, ErrorNoticesGoToEachCoordinatorAlone) {
  ctx.settings.SwitchErrors = 'Y';
  ctx.settings.SegmentCount = 3;
  SetEntry(3, "HUB300.359", kLevelHub, 250, 300);  // missing: no notice, and nothing of it in the next
  Put("master/HUB100.359", Hub(100));
  Put("master/HUB200.359", Hub(200, ",201,N,B,S,49-30-1,1,CM\r\n"));
  // Entry 2 is now the missing HUB300 and entry 3 the faulty HUB200, which is why the error notice
  // below is for entry 3.
  std::swap(ctx.segments[2], ctx.segments[3]);  // the missing one comes before the faulty one
  EXPECT_EQ(Test(), 2);
  ASSERT_EQ(output.sent.size(), 2u);
  EXPECT_EQ(output.sent[0].subject, "Notification");
  EXPECT_EQ(output.sent[0].entry, 1);
  EXPECT_EQ(output.sent[0].kind, MessageKind::kReceipt);
  EXPECT_EQ(output.sent[0].text,
            "Processing Hub      100   last received on 12/18/2026 @ 08:00:00\r\rNo Errors Detected\r\r--End--\r\r");
  EXPECT_EQ(output.sent[1].subject, "Error Notification");
  EXPECT_EQ(output.sent[1].entry, 3);
  EXPECT_EQ(output.sent[1].kind, MessageKind::kErrors);
  EXPECT_EQ(output.sent[1].text,
            "Processing Hub      200   last received on 12/18/2026 @ 08:00:00\r"
            "\n-- 2:250/201 --\rError <Invalid Baud Rate> \r,201,N,B,S\r,49-30-1,1,CM\r"
            "\rErrors Detected\r\r--End--\r\r");
}

TEST_F(TestAllTest, AWronglyTypedFileLeavesTheNetAsItWas) {
  ctx.settings.SwitchErrors = 'Y';
  // A Host line in a Hub entry, naming net 100. Were that net carried over, the next file's node
  // would be reported as 2:100/201.
  Put("master/HUB100.359", ";A Hub segment : 00000\r\nHost,100,N,B,S,49-30-1,9600,CM\r\n\x1A");
  Put("master/HUB200.359", Hub(200, ",201,N,B,S,49-30-1,1,CM\r\n"));
  Test();
  ASSERT_FALSE(output.sent.empty());
  EXPECT_EQ(output.sent.back().entry, 2);
  EXPECT_NE(output.sent.back().text.find("-- 2:250/201 --"), std::string::npos) << output.sent.back().text;
}

TEST_F(TestAllTest, WarningKeepsThePlainNotification) {
  ctx.settings.SwitchErrors = 'Y';
  // This setting makes the bad baud rate a warning, which counts neither for the level nor for the
  // file's total; hence No Errors Detected beside the finding.
  ctx.settings.Warnings = 'Y';
  ctx.settings.SegmentCount = 1;
  Put("master/HUB100.359", Hub(100, ",101,N,B,S,49-30-1,1,CM\r\n"));
  EXPECT_EQ(Test(), 0);
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "Notification");
  // The second \r opens the address of a warning; an error's address opens with \n.
  EXPECT_NE(output.sent[0].text.find("\r\r-- 2:250/101 --\rWarning <Invalid Baud Rate> \r"), std::string::npos);
  EXPECT_NE(output.sent[0].text.find("\rNo Errors Detected\r"), std::string::npos);
  EXPECT_TRUE(Has("Warning Segment File : HUB100.359    Line :3 has errors"));
}

TEST_F(TestAllTest, OwnDataReportGoesOnlyToTheCoordinatorHimself) {
  ctx.settings.SegmentCount = 1;
  ctx.settings.NotifySelf.on = 'Y';
  // The reader writes DATA.TMP: the bad line is line 5 of the control file.
  WriteFile("TALVEN.CTL",
            "LOGLEVEL 5\r\n"
            "DATA\r\n"
            "Host,250,Net_250,Berlin,Nora_Coord,49-30-2500,9600,CM\r\n"
            ",1,Net_Admin,Berlin,Nora_Coord,49-30-2501,9600,CM\r\n"
            ",2,Bad_Baud,Berlin,Sam,49-30-2502,1,CM\r\n");
  ASSERT_EQ(ReadControlFile(ctx), 0);
  EXPECT_EQ(Test(), 1);
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "Local Data Segment");
  EXPECT_EQ(output.sent[0].entry, 0);
  EXPECT_EQ(output.sent[0].kind, MessageKind::kSelf);
  // rfind() with position 0 tests that the text starts with this. The \n before the last \r is the
  // one added to the rebuilt line of an error.
  EXPECT_EQ(output.sent[0].text.rfind("Error   Segment DATA in File : TALVEN.CTL    Line :5 will be commented out\r"
                                      ",2,Bad_Baud,Berlin,Sam,49-30-2502,1,CM\n\r",
                                      0),
            0u);
}

TEST_F(TestAllTest, OwnDataTextWithoutSelfNoticeReachesNobody) {
  ctx.settings.SwitchErrors = 'Y';
  ctx.settings.SegmentCount = 1;
  Put("DATA.TMP", std::string(kOwnData) + ",2,Bad_Baud,Berlin,Sam,49-30-2502,1,CM\r\n");
  Test();
  // Entry 0 did collect text, since /ERRors is on, but it is dropped when entry 1 starts. Network
  // stands in the Processing line of own data, so its absence shows that nothing was carried over.
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].entry, 1);
  EXPECT_EQ(output.sent[0].text.find("Network"), std::string::npos);
  EXPECT_EQ(output.sent[0].text.find("Bad_Baud"), std::string::npos);
}

TEST_F(TestAllTest, StatisticsFileThatCannotBeOpenedIsSkipped) {
  ctx.settings.SwitchStats = 'Y';
  output.statsOpenFails = true;
  EXPECT_EQ(Test(), 0);
  EXPECT_EQ(output.stats, "");
  EXPECT_FALSE(output.statsClosed);
}

TEST(StatsFileName, FollowsTheControlFile) {
  EXPECT_EQ(StatsFileName("TALVEN.CTL"), "TALVEN.ERR");
  EXPECT_EQ(StatsFileName("NET250"), "NET250.ERR");
  EXPECT_EQ(StatsFileName("my.net.ctl"), "my.ERR");
  // The dot in the directory .net250 is passed over; cutting there would give /home/fido/.ERR.
  EXPECT_EQ(StatsFileName("/home/fido/.net250/TALVEN.CTL"), "/home/fido/.net250/TALVEN.ERR");
}

}  // namespace
}  // namespace talven

namespace talven {
namespace {

// The test of all segments names the node and the value of each finding
// at the place line's level (also on the console), the faulty flags among
// them, and records each file it tested.
TEST_F(TestAllTest, EachFindingNamesTheNodeAndTheValue) {
  ctx.settings.Flags = 'Y';
  ctx.settings.SegmentCount = 2;
  WriteFile("FLAGS.CTL", "FLAGS CM XA\r\n");
  RefreshFlagLookup(ctx);
  Put("master/HUB100.359", Hub(100, ",101,N,B,S,49-30-1,9600,CM,ZZQ\r\n,102,N,B,S,49-30-2,CM\r\n"));
  // No such file exists, so entry 2 leaves a record with the outcome "not found".
  ctx.segments[2].FileName = "HUB300.359";
  Test();
  std::string log = LogText();
  EXPECT_NE(log.find("! 07-Jan-1999 09:05:03 - HUB100.359 line 3, 2:250/101: <Flags Error> \"ZZQ\"\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("! 07-Jan-1999 09:05:03 - HUB100.359 line 4, 2:250/102: <Invalid Baud Rate> \"CM\"\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(platform.console.find("HUB100.359 line 4, 2:250/102: <Invalid Baud Rate> \"CM\"\n"), std::string::npos)
      << platform.console;

  const std::vector<FileRecord>& files = ctx.record.files;
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[1].name, "master/HUB100.359");
  EXPECT_EQ(files[1].day, 359);
  // The Hub line and two nodes; the comment line is no data line. Only node 102 counts as
  // commented out, as the unknown flag is no error.
  EXPECT_EQ(files[1].lines, 3);
  EXPECT_EQ(files[1].commentedOut, 1);
  EXPECT_EQ(files[1].outcome, "tested");
  ASSERT_EQ(files[1].findings.size(), 2u);
  EXPECT_EQ(files[1].findings[0].field, "flags");
  EXPECT_FALSE(files[1].findings[0].error);
  EXPECT_TRUE(files[1].findings[1].error);
  EXPECT_EQ(files[2].outcome, "not found");
}

TEST_F(TestAllTest, FlagFindingTurnsTheNoticeIntoAnErrorNotice) {
  ctx.settings.Flags = 'Y';
  ctx.settings.SwitchErrors = 'Y';
  ctx.settings.SwitchStats = 'Y';
  ctx.settings.SegmentCount = 1;
  WriteFile("FLAGS.CTL", "FLAGS CM XA\r\n");
  RefreshFlagLookup(ctx);
  Put("master/HUB100.359", Hub(100, ",101,N,B,S,49-30-1,9600,CM,ZZQ\r\n"));
  int level = Test();
  ASSERT_FALSE(output.flagReports.empty()) << "the flag findings were not reported";
  // The flag finding makes the file's total 1, so the subject changes, but without an error on the
  // line no level is raised.
  EXPECT_EQ(level, 0);
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "Error Notification");
  EXPECT_EQ(output.flagReports.back(), (std::pair<int, int>{1, 'Y'}));
  // The search starts at the hub's part, since own data before it has its own No Errors Detected.
  EXPECT_EQ(output.stats.find("\nNo Errors Detected\n", output.stats.find("Processing Hub")), std::string::npos);
}

}  // namespace
}  // namespace talven
