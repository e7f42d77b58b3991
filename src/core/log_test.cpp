/*
 * Checks the event table and the exact text that log calls leave in TALVEN.LOG and on the console.
 * LogTest opens the log under a clock the test sets, and its tests share ctx and platform. Log
 * lines wait in memory, so a test logs first and calls Closed or FlushLog before it expects the
 * whole file.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "base/calendar_names.h"
#include "base/text.h"
#include "core/build_variant.h"
#include "core/run_stop.h"
#include "fault_platform.h"
#include "test_platform.h"

namespace talven {
namespace {

using testing::ContextTest;

class LogTest : public ContextTest {
 protected:
  // Stamps read "07-Jan-1999 09:05:03" until a test moves the clock. LogLevel stays at its initial
  // 2, so a test that logs above that must raise it first.
  void SetUp() override {
    ContextTest::SetUp();
    platform.SetDate(1999, 1, 7, 9, 5, 3);
    ASSERT_EQ(OpenLog(ctx), 0);
  }
  // Closing writes out the pending lines; without it a short log would read as empty. It also
  // resets ctx.log, so logging to the file again needs a new OpenLog.
  std::string Closed() {
    CloseLog(ctx);
    return LogText();
  }
};

TEST(LogEventTableTest, LevelsAndFormsByRange) {
  ASSERT_EQ(kLogEventCount, 76);
  EXPECT_EQ(kLogEventTable[76].text, nullptr);
  EXPECT_EQ(kLogEventTable[76].level, 99);
  struct Range {
    int first, last, level, form;
  };
  // Inclusive ranges that cover entries 0 to 75 without a gap. Entry 61, the ignored DATA comment,
  // is an info row among the errors; an entry inserted earlier shifts the bounds after it.
  const Range ranges[] = {{0, 30, 5, 2},  {31, 60, 0, 0}, {61, 61, 5, 2}, {62, 68, 0, 0},
                          {69, 70, 0, 1}, {71, 71, 4, 1}, {72, 72, 5, 1}, {73, 75, 0, 0}};
  for (const Range& r : ranges)
    for (int n = r.first; n <= r.last; ++n) {
      SCOPED_TRACE(n);
      const LogEventRow& row = kLogEventTable[static_cast<std::size_t>(n)];
      ASSERT_NE(row.text, nullptr);
      EXPECT_EQ(row.level, r.level);
      EXPECT_EQ(row.form, r.form);
    }
  EXPECT_STREQ(LogEntryText(LogEntry::kInfoMake), "INFO MAKE  ");
  EXPECT_STREQ(LogEntryText(LogEntry::kInfoPvtLevel), "INFO PVTlevel  ");
  EXPECT_STREQ(LogEntryText(LogEntry::kAbortConfiguration), "ABORT -- Errors in configuration file");
  EXPECT_STREQ(LogEntryText(LogEntry::kNetAddressInvalid), "NETADDRESS Invalid net address ");
  EXPECT_STREQ(LogEntryText(LogEntry::kRunStarted), "SYSTEM Start-up");
  EXPECT_STREQ(LogEntryText(LogEntry::kRunFinished), "SYSTEM Finish ");
  EXPECT_STREQ(LogEntryText(LogEntry::kMaxAgeError), "MAXAGE control statement error");
  EXPECT_STREQ(LogEntryText(LogEntry::kMaxFilesReached), "Error - Max submission FILES reached.");
  for (int n = 0; n < kLogEventCount; ++n)
    EXPECT_LE(std::strlen(kLogEventTable[static_cast<std::size_t>(n)].text), 45u);
}

TEST(SeverityLetterTest, ByLevel) {
  const char letters[] = {'!', '*', '+', ':', '#', ' ', ' '};
  for (int level = 0; level <= 6; ++level) EXPECT_EQ(SeverityLetter(level), letters[level]) << level;
}

TEST_F(LogTest, StampedAndBareLinesWithDosLineEnds) {
  ctx.settings.LogLevel = 5;
  LogMessage(ctx, "serious", 1, Stamp::kYes);
  LogMessage(ctx, "bare", 2, Stamp::kNo);
  LogMessage(ctx, "detail", 5, Stamp::kYes);
  EXPECT_EQ(Closed(), "* 07-Jan-1999 09:05:03 - serious\r\nbare\r\n  07-Jan-1999 09:05:03 - detail\r\n");
  EXPECT_EQ(platform.console, "");
}

TEST_F(LogTest, StampPadsEveryNumberToTwoDigits) {
  platform.SetDate(2005, 3, 9, 0, 5, 7);
  LogMessage(ctx, "early", 1, Stamp::kYes);
  platform.SetDate(2010, 12, 31, 23, 59, 59);
  LogMessage(ctx, "late", 1, Stamp::kYes);
  EXPECT_EQ(Closed(), "* 09-Mar-2005 00:05:07 - early\r\n* 31-Dec-2010 23:59:59 - late\r\n");
}

TEST_F(LogTest, StampNumbersOfAnyWidthAreWrittenAsPrintfWould) {
  // 1980 and 9999 take the four-digit path, 5 and 0 the two-digit one ("05", "00"); the rest go to
  // AppendDecimal, where -7 stays "-7".
  const int years[] = {1980, 9999, 999, 10000, 5, 0, -7, 123456};
  std::string expected;
  for (int year : years) {
    platform.now = LocalTime{year, 2, 3, 0, 4, 5, 6};
    LogMessage(ctx, "x", 1, Stamp::kYes);
    expected += Format("* 03-Feb-%02d 04:05:06 - x\r\n", year);
  }
  EXPECT_EQ(Closed(), expected);
}

TEST_F(LogTest, StampFollowsEveryChangeOfTheClock) {
  // The clock stands still, steps one field at a time (on and back) and
  // jumps, under lines of every severity; each stamp must be printf's.
  ctx.settings.LogLevel = 5;
  std::mt19937 random(19970103);
  std::uniform_int_distribution<int> field(0, 6), value(0, 12), level(0, 5);
  LocalTime now{1997, 1, 3, 5, 12, 0, 0};
  std::string expected;
  for (int k = 0; k < 400; ++k) {
    // Steps 0 to 5 set one field each, so a field missing from the comparison with the remembered
    // time would leave a stale stamp. Step 6 makes LogMessage reuse the remembered text.
    int step = field(random), v = value(random);
    if (step == 0) now.year = 1990 + v;
    if (step == 1) now.month = v;
    if (step == 2) now.day = v + 1;
    if (step == 3) now.hour = v;
    if (step == 4) now.minute = v;
    if (step == 5) now.second = v;  // step 6: the same second again
    platform.now = now;
    int l = level(random);
    LogMessage(ctx, "x", l, Stamp::kYes);
    expected += Format("%c %02d-%s-%02d %02d:%02d:%02d - x\r\n", SeverityLetter(l), now.day,
                       MonthAbbreviation(now.month), now.year, now.hour, now.minute, now.second);
  }
  EXPECT_EQ(Closed(), expected);
}

TEST_F(LogTest, LinesOfAnyLengthArriveWhole) {
  // Around the room a line is put together in, and far beyond it.
  std::string expected;
  // The stamp takes 25 characters and the line end 1: a stamped text of 614 fills the 640-byte
  // room exactly and 615 needs the longer string. Without a stamp the change lies between 639 and
  // 640. 5000 also exceeds the log's 4096-byte block.
  for (std::size_t length : {0, 1, 500, 614, 615, 616, 639, 640, 641, 5000}) {
    std::string text(length, static_cast<char>('a' + length % 26));
    LogMessage(ctx, text, 1, Stamp::kYes);
    LogMessage(ctx, text, 1, Stamp::kNo);
    expected += "* 07-Jan-1999 09:05:03 - " + text + "\r\n" + text + "\r\n";
  }
  EXPECT_TRUE(Closed() == expected);
}

TEST_F(LogTest, PiecesMakeOneLine) {
  LogMessage(ctx, {"Warning", " Segment File : ", "", "NET5", " Line :", "12"}, 1, Stamp::kYes);
  LogMessage(ctx, {"must", " ", "see"}, 0, Stamp::kNo);
  LogMessage(ctx, {}, 1, Stamp::kNo);
  EXPECT_EQ(Closed(), "* 07-Jan-1999 09:05:03 - Warning Segment File : NET5 Line :12\r\nmust see\r\n\r\n");
  EXPECT_EQ(platform.console, "must see\n");
}

TEST_F(LogTest, LevelZeroGoesToTheConsoleOnceWithoutStamp) {
  LogMessage(ctx, "must see", 0, Stamp::kYes);
  EXPECT_EQ(Closed(), "! 07-Jan-1999 09:05:03 - must see\r\n");
  EXPECT_EQ(platform.console, "must see\n");
}

// A name or line from outside never makes a second log line and never
// reaches a terminal raw: each control byte and DEL in the pieces is
// written as \xNN, in the log, in the level-0 echo and on ConsoleLine.
TEST_F(LogTest, ControlBytesOfTheTextAreWrittenAsEscapes) {
  // The first text holds what would be a log line of its own after its \n. The third gives its
  // length, 11, because the literal has a zero byte inside. Its blank, ~, 0x80 and 0xFF do not
  // count as control bytes and pass unchanged.
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"HUB100.D59\n! 23-Dec-2026 09:00:00 - Applied Diff sucessful!",
       "HUB100.D59\\x0A! 23-Dec-2026 09:00:00 - Applied Diff sucessful!"},
      {"\x1b[2J\x1b]0;owned\x07", "\\x1B[2J\\x1B]0;owned\\x07"},
      {std::string("a\0b\r\t\x7f\x1f\x20\x7e\x80\xff", 11), std::string("a\\x00b\\x0D\\x09\\x7F\\x1F ~\x80\xff")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    std::remove("TALVEN.LOG");
    ASSERT_EQ(OpenLog(ctx), 0);
    platform.console.clear();
    LogMessage(ctx, {"Moving ", c.text, " to bad/"}, 0, Stamp::kYes);
    LogMessage(ctx, c.text, 1, Stamp::kNo);
    ConsoleLine(ctx, {"Moving ", c.text});
    EXPECT_EQ(Closed(), "! 07-Jan-1999 09:05:03 - Moving " + c.shown + " to bad/\r\n" + c.shown + "\r\n");
    EXPECT_EQ(platform.console, "Moving " + c.shown + " to bad/\nMoving " + c.shown + "\n");
  }
}

TEST_F(LogTest, FilteringByLogLevel) {
  struct Case {
    int logLevel;
    std::string expected;  // the severity letters of the lines written
  };
  // LogLevel is inclusive: 2 lets levels 0, 1 and 2 through. At 5 the last letter is the blank of
  // level 5, and level 6 is dropped.
  const Case cases[] = {{0, "!"}, {2, "!*+"}, {4, "!*+:#"}, {5, "!*+:# "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logLevel);
    std::remove("TALVEN.LOG");
    ASSERT_EQ(OpenLog(ctx), 0);
    ctx.settings.LogLevel = static_cast<std::int16_t>(c.logLevel);
    for (int level = 0; level <= 6; ++level) LogMessage(ctx, "x", level, Stamp::kYes);
    std::string log = Closed();
    std::string letters;
    // Hops from line end to line end; after the last one i equals the size and the loop stops. The
    // log must end in a line end, since npos + 1 is 0 and would start over.
    for (std::size_t i = 0; i < log.size(); i = log.find('\n', i) + 1) letters += log[i];
    EXPECT_EQ(letters, c.expected);
  }
}

TEST_F(LogTest, EventsAtTheInitialLevel) {
  // With the initial level 2 start-up and finish are written, the command
  // line and control-file events are not.
  LogEvent(ctx, LogEntry::kRunStarted, 0);
  LogEvent(ctx, LogEntry::kCommandLine, 0);
  LogEvent(ctx, LogEntry::kControlFileProcessing, 0);
  LogEvent(ctx, LogEntry::kRunFinished, 0);
  LogEvent(ctx, LogEntry::kInfoPrivate, 0);
  EXPECT_EQ(Closed(),
            "\r\n! 07-Jan-1999 09:05:03 - SYSTEM Start-up                              \r\n"
            "! 07-Jan-1999 09:05:03 - SYSTEM Finish                                \r\n");
  // Start-up and finish are level 0 but form 1, and LogEvent echoes form 0 alone.
  EXPECT_EQ(platform.console, "");
}

TEST_F(LogTest, ErrorEventsWithAndWithoutLineNumber) {
  LogEvent(ctx, LogEntry::kMergeError, 12);
  LogEvent(ctx, LogEntry::kMergeError, 0);
  LogEvent(ctx, LogEntry::kMaxFilesReached, -3);
  std::string merge = "MERGE control statement error                ";  // padded to 45
  ASSERT_EQ(merge.size(), 45u);
  std::string max = "Error - Max submission FILES reached.        ";
  EXPECT_EQ(Closed(), "! 07-Jan-1999 09:05:03 - " + merge +
                          " Line #12\r\n"
                          "! 07-Jan-1999 09:05:03 - " +
                          merge +
                          "\r\n"
                          "! 07-Jan-1999 09:05:03 - " +
                          max + "\r\n");
  // Without a number the console copy carries one blank after the 45 columns that the log line
  // lacks.
  EXPECT_EQ(platform.console, merge + " Line #12\n" + merge + " \n" + max + " \n");
}

TEST_F(LogTest, InfoEventIsCompletedByTheValue) {
  ctx.settings.LogLevel = 5;
  // Form 2 pads the text to 18 columns, leaves the line open and ignores the line number 3. The
  // unstamped LogMessage that follows must have the same level, or LogLevel could drop one half of
  // the line.
  LogEvent(ctx, LogEntry::kInfoMaster, 3);
  LogMessage(ctx, "C:\\NET\\MASTER\\", 5, Stamp::kNo);
  LogEvent(ctx, LogEntry::kInfoPvtLevel, 0);
  LogMessage(ctx, "HUB", 5, Stamp::kNo);
  EXPECT_EQ(Closed(),
            "  07-Jan-1999 09:05:03 - INFO MASTER       C:\\NET\\MASTER\\\r\n"
            "  07-Jan-1999 09:05:03 - INFO PVTlevel     HUB\r\n");
}

TEST_F(LogTest, EventNumbersOutsideTheTableAreIgnored) {
  // 76 is the end row, whose null text must not reach Format. -1 becomes a huge unsigned number,
  // so the one upper bound rejects it too.
  for (int number : {76, -1, 1000}) LogEvent(ctx, static_cast<LogEntry>(number), 0);
  EXPECT_EQ(Closed(), "");
}

TEST_F(LogTest, RunsAppendToTheLog) {
  LogMessage(ctx, "first run", 0, Stamp::kNo);
  CloseLog(ctx);
  ASSERT_EQ(OpenLog(ctx), 0);
  LogMessage(ctx, "second run", 0, Stamp::kNo);
  EXPECT_EQ(Closed(), "first run\r\nsecond run\r\n");
}

TEST_F(LogTest, LinesGoInBlocksOfWholeLinesAndAllArriveByAFlush) {
  ctx.settings.LogLevel = 5;
  std::string expected;
  // The lines take 28 to 30 bytes with their \n, 8890 in all. A block goes out after the 141st
  // line (4120 bytes) and after the 278th (4110 bytes), which leaves 22 lines, 660 bytes, pending;
  // far fewer rounds would leave nothing written yet.
  for (int i = 0; i < 300; ++i) {
    std::string text = Format("detail line %d of a busy run", i);
    LogMessage(ctx, text, 5, Stamp::kNo);
    expected += text + "\r\n";
  }
  std::string partial = LogText();
  EXPECT_GT(partial.size(), 0u);  // the earlier blocks are out already
  EXPECT_EQ(partial, expected.substr(0, partial.size()));
  EXPECT_EQ(partial.substr(partial.size() - 2), "\r\n");  // only whole lines
  LogMessage(ctx, "must see", 0, Stamp::kNo);
  expected += "must see\r\n";
  EXPECT_EQ(LogText(), partial) << "a level-0 line waits for its block like any other";
  EXPECT_EQ(platform.console, "must see\n");

  LogMessage(ctx, "before an archiver", 5, Stamp::kNo);
  FlushLog(ctx);
  expected += "before an archiver\r\n";
  EXPECT_EQ(LogText(), expected);
  LogMessage(ctx, "last", 5, Stamp::kNo);
  EXPECT_EQ(Closed(), expected + "last\r\n");
}

TEST_F(LogTest, WithoutALogOnlyTheConsoleEchoRemains) {
  CloseLog(ctx);
  // With ctx.log null the file write is skipped, while the level-0 echo does not depend on it;
  // level 1 has no echo and vanishes.
  LogMessage(ctx, "alone", 0, Stamp::kYes);
  LogMessage(ctx, "quiet", 1, Stamp::kYes);
  LogEvent(ctx, LogEntry::kAbortCommandLine, 0);
  EXPECT_EQ(platform.console, "alone\nABORT -- Errors in Command line               \n");
  EXPECT_EQ(LogText(), "");
}

TEST_F(LogTest, ConfigurationStopLogsAndStops) {
  try {
    ConfigurationStop(ctx);
    FAIL() << "no stop";
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.status, 255);
  }
  // The log is closed before the throw, so the file is complete here without a call to Closed.
  EXPECT_FALSE(ctx.log);
  std::string log = LogText();
  EXPECT_NE(log.find("ABORT -- Errors in configuration file"), std::string::npos);
  EXPECT_NE(log.find("SYSTEM Finish"), std::string::npos);
}

TEST_F(LogTest, LogThatCannotBeOpened) {
  CloseLog(ctx);
  std::remove("TALVEN.LOG");
  MakeDir("TALVEN.LOG");  // a directory cannot be opened for appending, not even by root
  EXPECT_EQ(OpenLog(ctx), 254);
  // The stamped message finds no open log, so only its unstamped echo appears. The system's text
  // is shown because EISDIR is not above 39.
  EXPECT_EQ(platform.console, "Critial Error - Can not open TALVEN.LOG <" + platform.ErrorText(EISDIR) + ">\n");

  // An error number above 39 has no text.
  testing::FaultPlatform faulty(platform);
  RunContext fctx(faulty, kDosBuild);
  // The first open for writing fails with error 75, which SystemErrorKnown rejects, so ErrorText
  // is not asked.
  faulty.FailNth(testing::FaultOp::kOpenForWriting, 1, 75);
  platform.console.clear();
  EXPECT_EQ(OpenLog(fctx), 254);
  EXPECT_EQ(platform.console, "Critial Error - Can not open TALVEN.LOG <?}\n");
}

}  // namespace
}  // namespace talven
