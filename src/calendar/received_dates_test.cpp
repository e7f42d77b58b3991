/*
 * Checks the stamp text, the age in days, the failure messages and the exact bytes of the report.
 * The tests set the platform's date and stamp their files by hand, so the expected values do not
 * depend on the day they run. Log tests open the log, do the work and close the log before reading
 * its text.
 */
#include "calendar/received_dates.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "test_platform.h"

namespace talven {
namespace {

using testing::ContextTest;

class ReceivedDatesTest : public ContextTest {
 protected:
  // A failed ASSERT_TRUE leaves this helper only; the calling test runs on, already marked as
  // failed.
  void Stamp(const std::string& path, int year, int month, int day, int hour = 10, int minute = 0, int second = 0) {
    ASSERT_TRUE(platform.SetStamp(path, ToDosStamp(LocalTime{year, month, day, 0, hour, minute, second})));
  }
  // Fills one row of the segment table. Rows start at 1 in these tests, as the report does not
  // print entry 0; the fixed zone does not show in the report either.
  void AddEntry(int index, const char* name, int level, int net, int node) {
    SegmentFileEntry& e = ctx.segments[static_cast<std::size_t>(index)];
    e.FileName = name;
    e.Level = static_cast<std::int16_t>(level);
    e.Zone = 2;
    e.Net = static_cast<std::int16_t>(net);
    e.Node = static_cast<std::int16_t>(node);
  }
};

TEST_F(ReceivedDatesTest, TimeTextAndStampReset) {
  WriteFile("NET.123", "x");
  Stamp("NET.123", 2000, 1, 5, 10, 0, 0);
  std::string text = "old";
  GetFileTimeText(ctx, "NET.123", text);
  EXPECT_EQ(text, "01/05/2000 @ 10:00:00");

  platform.SetDate(2026, 12, 25, 9, 7, 33);
  SetFileTimeToNow(ctx, "NET.123");
  GetFileTimeText(ctx, "NET.123", text);
  EXPECT_EQ(text, "12/25/2026 @ 09:07:32");  // the stamp keeps seconds in steps of two

  // The text still holds the time read above, so an empty result proves that a failure clears it.
  GetFileTimeText(ctx, "MISSING.123", text);
  EXPECT_EQ(text, "");
}

// A stamp that cannot be read or set is logged with the file it is about.
TEST_F(ReceivedDatesTest, StampFailuresNameTheFile) {
  ASSERT_EQ(OpenLog(ctx), 0);
  std::string text;
  GetFileTimeText(ctx, "master/MISSING.123", text);
  GetFileAgeDays(ctx, "master/GONE.001");
  SetFileTimeToNow(ctx, "master/NONE.002");
  CloseLog(ctx);
  const std::string log = LogText();
  for (const char* line :
       {" - Unable to get file time stamp master/MISSING.123\r\n",
        " - Unable to get file time stamp master/GONE.001\r\n", " - Unable to set file time stamp master/NONE.002\r\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
}

TEST_F(ReceivedDatesTest, AgeInDays) {
  platform.SetDate(2000, 1, 3);
  // The date is set to day 3 of 2000. The future case gives 3 - 5 = -2, which is 65534 as an
  // unsigned 16-bit number and so is limited to 365.
  struct Case {
    int year, month, day;
    int age;
  } cases[] = {
      {1999, 12, 30, 4},    // across the year end: 3 + 365 - 364
      {2000, 1, 3, 0},      // today
      {1998, 12, 30, 365},  // two calendar years back
      {2000, 1, 5, 365},    // in the future
  };
  for (const Case& c : cases) {
    WriteFile("SEG.001", "x");
    Stamp("SEG.001", c.year, c.month, c.day);
    EXPECT_EQ(GetFileAgeDays(ctx, "SEG.001"), c.age) << c.year << "-" << c.month << "-" << c.day;
  }
  EXPECT_EQ(GetFileAgeDays(ctx, "MISSING.001"), 365);

  // A leap year before the year end counts 366 days.
  platform.SetDate(2001, 1, 2);
  // Reuses the file left by the loop. Counting 365 days for 2000 would give 1 here.
  Stamp("SEG.001", 2000, 12, 31);
  EXPECT_EQ(GetFileAgeDays(ctx, "SEG.001"), 2);
}

TEST_F(ReceivedDatesTest, ReportByteForByte) {
  ctx.settings.LogLevel = 5;
  ASSERT_EQ(OpenLog(ctx), 0);
  platform.SetDate(2000, 1, 5, 11, 0, 0);  // a Wednesday
  ctx.settings.Publish = "Friday";
  ctx.settings.Master = "master/";
  ctx.settings.Update = "update/";
  ctx.settings.SegmentCount = 3;
  // The three rows cover a hub shown by its node number (100, not net 123), a network whose master
  // file is absent, and a level name too long for its column. Their names have an extension, so no
  // numbered-file search takes place.
  AddEntry(1, "HUB100.005", kLevelHub, 123, 100);
  AddEntry(2, "NET200.005", kLevelNetwork, 200, 0);
  AddEntry(3, "WORLD.005", kLevelComposite, 300, 0);
  WriteFile("master/HUB100.005", "x");
  Stamp("master/HUB100.005", 2000, 1, 5, 10, 0, 0);
  WriteFile("master/WORLD.005", "x");
  Stamp("master/WORLD.005", 1999, 12, 31, 23, 59, 58);
  WriteFile("update/HUB100.005", "x");
  Stamp("update/HUB100.005", 2000, 1, 4, 8, 30, 2);

  WriteReceivedDatesReport(ctx, "LASTIN.TXT");
  CloseLog(ctx);
  // The heading carries the coming Friday, not the Wednesday set above. "Composite" is cut to
  // eight characters, and only the hub has a waiting update.
  EXPECT_EQ(ReadFile("LASTIN.TXT"),
            "Segment file Dates for the week of Friday, January 07, 2000 -- Day number 007 \r\n\r\n"
            "Last Processed Files:\r\n\r\n"
            "Hub      100   segment was last modified 01/05/2000 @ 10:00:00\r\n"
            "Network  200   segment is not found in master directory\r\n"
            "Composit 300   segment was last modified 12/31/1999 @ 23:59:58\r\n"
            "\r\nUpdates to be processed:\r\n\r\n"
            "Hub      100   segment was last modified 01/04/2000 @ 08:30:02\r\n");
  EXPECT_NE(LogText().find("Created LASTIN.TXT"), std::string::npos);
}

TEST_F(ReceivedDatesTest, ReportThatCannotBeCreatedIsLogged) {
  ctx.settings.Master = "master/";
  ctx.settings.Update = "update/";
  ctx.settings.Publish = "Friday";
  ctx.settings.SegmentCount = 0;
  // The directory does not exist, so the report cannot be opened. No log is open in this test,
  // which is why the message is looked for on the console.
  WriteReceivedDatesReport(ctx, "nodir/LASTIN.TXT");
  EXPECT_NE(platform.console.find("Unable to open file LASTIN.TXT"), std::string::npos);
  EXPECT_FALSE(Exists("nodir/LASTIN.TXT"));
}

}  // namespace
}  // namespace talven
