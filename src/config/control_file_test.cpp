/*
 * Checks what ReadControlFile makes of control file text: the settings it fills, the log lines it
 * writes and the errors that stop the run. A test hands its text to Read, which stores it as
 * TALVEN.CTL and returns the reader's status, or to ReadStopping, which starts a fresh log and
 * expects a RunStop with status 255. All reads of a test work on the same ctx, so ResetSettings
 * stands between two reads unless the second is meant to build on the first. Log() closes the log
 * before giving back its text, so it comes after the last read, and OpenLog must run before more
 * is logged. Expected log lines carry the test clock's date and time.
 */
#include "config/control_file.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "base/text.h"
#include "config/control_file_fixture.h"
#include "core/build_variant.h"
#include "core/log.h"
#include "core/run_stop.h"
#include "fault_platform.h"
#include "test_platform.h"

namespace talven {
namespace {

// Adds nothing to the fixture; it names the suite and serves as the base on which
// StatementErrorTest puts its parameter.
class ControlFileTest : public testing::ControlFileFixture {};

TEST_F(ControlFileTest, StatementsMatchOnTheirAbbreviationAsAPrefixInAnyCase) {
  // Covers words longer than the keyword (MASTERDIR), shortened (Outp), in lower case, after
  // leading blanks, and without a value (auto-flags). The value is looked for after the first
  // blank of the line, so the extra letters of MASTERDIR do not get into it.
  ASSERT_EQ(Read("MASTERDIR /net/master\n"
                 "mailbox /net/in\n"
                 "   Outp /net/out\n"
                 "maximum 30\n"
                 "comm notes.txt\n"
                 "Comp arj\n"
                 "auto-flags\n"),
            0);
  const ControlSettings& s = ctx.settings;
  EXPECT_EQ(s.Master.view(), "/net/master");
  EXPECT_EQ(s.MailFiles.view(), "/net/in");
  EXPECT_EQ(s.OutPath.view(), "/net/out");
  EXPECT_EQ(s.MaxAge, 30);
  EXPECT_EQ(s.Comments.view(), "notes.txt");
  EXPECT_EQ(s.Compress, 2);
  EXPECT_EQ(s.AutoFlag, 'Y');
  EXPECT_EQ(MatchStatement("FLAG"), 99);  // FLAGS needs all five letters
  // PROLOGUE and PROCEED share the letters PRO, so what follows them must decide between codes 25
  // and 4. An abbreviation cut down to PRO could catch the other statement's lines, depending on
  // the search order.
  EXPECT_EQ(MatchStatement("PROLOGUE"), 25);
  EXPECT_EQ(MatchStatement("PROCEED"), 4);
}

TEST_F(ControlFileTest, ValuesEndAtABlankOrCommentAndAreCutToTheirField) {
  // Backslashes of path values come back as slashes. The OUTDIFF value holds the bytes 0x80 and
  // 0xff, which are above the blank only when compared as unsigned; as signed characters they
  // would be negative and end the value after DIFF.
  ASSERT_EQ(Read("MASTER C:\\NET ; main directory\n"
                 "UPDATE   ..\\upd;comment\n"
                 "NAME A_very_long_network_name_indeed\n"
                 "OUTFILE ABCDEFGHIJKLMNOPQRST\n"
                 "OUTDIFF DIFF\x80\xff"
                 "END tail\n"),
            0);
  const ControlSettings& s = ctx.settings;
  EXPECT_EQ(s.Master.view(), "C:/NET");
  EXPECT_EQ(s.Update.view(), "../upd");
  // The name is cut to 20 characters and OUTFILE below to 14, without an error.
  EXPECT_EQ(s.Name.view(), "A_very_long_network_");
  EXPECT_EQ(s.OutFile.view(), "ABCDEFGHIJKLMN");
  // The literal is split because a hex escape takes in every hex digit that follows: written
  // together, the E of END would become part of \xff.
  EXPECT_EQ(s.OutDiff.view(),
            "DIFF\x80\xff"
            "END");
}

TEST_F(ControlFileTest, ShortLinesAndCommentsAreSkippedButCounted) {
  // "ARC" with its line end has four characters and is read; without one at
  // the end of the file it is skipped.
  EXPECT_EQ(Read("; comment\n\n   ;x\nab\nARC"), 0);
  // Five physical lines were read: a comment, an empty line, a blank-led comment, "ab" and "ARC".
  // Skipped lines must count, or error messages would point at the wrong place in the user's file.
  EXPECT_EQ(ctx.settings.LineNumber, 5);
  // The second read uses the same ctx, so the values left by the first are put back to their
  // defaults.
  ResetSettings(ctx.settings, ctx.segments);
  std::string log = ReadStopping("; comment\n\nARC\n");
  EXPECT_NE(log.find(EntryLine(LogEntry::kArcError, 3)), std::string::npos) << log;
}

// A statement that must stop the run, without its line end, and the log entry that the stop must
// write.
struct ErrorCase {
  const char* line;
  LogEntry entry;
};

// WithParamInterface adds only GetParam. TestWithParam would bring in a second ::testing::Test
// base beside the one the fixture already has.
class StatementErrorTest : public ControlFileTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(StatementErrorTest, LogsTheEntryWithItsLineNumberAndStops) {
  const ErrorCase& c = GetParam();
  std::string log = ReadStopping(std::string("; net 250\nNAME Net250\n") + c.line + "\nMASTER /x\n");
  EXPECT_NE(log.find(EntryLine(c.entry, 3)), std::string::npos) << c.line << "\n" << log;
  EXPECT_NE(log.find("ABORT -- Errors in configuration file"), std::string::npos);
  EXPECT_NE(log.find("SYSTEM Finish"), std::string::npos);
  EXPECT_TRUE(ctx.settings.Master.empty()) << "reading went on after the error";
  EXPECT_NE(platform.console.find(EntryLine(c.entry, 3)), std::string::npos);
  // The file, the line and the statement as it was read, once.
  const std::size_t said = log.find("! 07-Jan-1999 09:05:03 - TALVEN.CTL Line #3: ");
  EXPECT_NE(said, std::string::npos) << log;
  // The file name starts 25 characters after `said`, behind the mark, date and time. Searching
  // from said + 30 therefore begins inside the first occurrence and can only find a second one.
  EXPECT_EQ(log.find("TALVEN.CTL Line #3: ", said + 30), std::string::npos) << log;
}

TEST_F(ControlFileTest, AStatementErrorSaysTheValueAsRead) {
  // FRYDAY fails because FRY is no weekday abbreviation. The logged statement ends at the value:
  // the comment is cut off and the blank before the ';' goes too.
  std::string log = ReadStopping("NAME x\nPROCESS FRYDAY ; the day\n");
  EXPECT_NE(log.find(EntryLine(LogEntry::kProcessError, 2) +
                     "\n! 07-Jan-1999 09:05:03 - TALVEN.CTL Line #2: PROCESS FRYDAY\n"),
            std::string::npos)
      << log;
  EXPECT_NE(platform.console.find("TALVEN.CTL Line #2: PROCESS FRYDAY\n"), std::string::npos);
}

// Several statements appear both bare and with a trailing blank, since a line with no blank and a
// line with an empty value are told apart. NETADDRESS has two entries: kNetAddressError when the
// value is missing, kNetAddressInvalid when the text is no address, such as 2:70000/1 with a net
// beyond 16 bits. The line starting with a tab is unknown because only blanks are removed in
// front.
INSTANTIATE_TEST_SUITE_P(
    EveryStatement, StatementErrorTest,
    ::testing::Values(
        ErrorCase{"MAKE", LogEntry::kMakeError}, ErrorCase{"MAKE PLANET 5", LogEntry::kMakeError},
        ErrorCase{"MAKE NETWORK 40000", LogEntry::kMakeError},
        ErrorCase{"MAKE HUB 100 AVERYLONGNAME.TXT", LogEntry::kMakeError}, ErrorCase{"NAME", LogEntry::kNameError},
        ErrorCase{"PUBLISH", LogEntry::kPublishError}, ErrorCase{"PUBLISH someday", LogEntry::kPublishError},
        ErrorCase{"PUBLISH ", LogEntry::kPublishError}, ErrorCase{"PROCESS Xmas", LogEntry::kProcessError},
        ErrorCase{"MERGE", LogEntry::kMergeError}, ErrorCase{"PRIVATE MAYBE", LogEntry::kPrivateError},
        ErrorCase{"MINPHONE 30", LogEntry::kMinPhoneError}, ErrorCase{"MINPHONE ", LogEntry::kMinPhoneError},
        ErrorCase{"MINPHONE 65536", LogEntry::kMinPhoneError}, ErrorCase{"MINPHONE -40000", LogEntry::kMinPhoneError},
        ErrorCase{"BAUDRATE", LogEntry::kBaudRateError},
        ErrorCase{"BAUDRATE 300,99999999999", LogEntry::kBaudRateError}, ErrorCase{"MASTER", LogEntry::kMasterError},
        ErrorCase{"UPLOADS", LogEntry::kUploadsError}, ErrorCase{"MAILFILES ", LogEntry::kMailFilesError},
        ErrorCase{"UPDATE ", LogEntry::kUpdateError}, ErrorCase{"BADFILES ", LogEntry::kBadFilesError},
        ErrorCase{"OUTFILE ", LogEntry::kOutFileError}, ErrorCase{"OUTPATH ", LogEntry::kOutPathError},
        ErrorCase{"THRESHOLD", LogEntry::kThresholdError},
        ErrorCase{"THRESHOLD 5 99999999999", LogEntry::kThresholdError}, ErrorCase{"ARC", LogEntry::kArcError},
        ErrorCase{"OUTDIFF", LogEntry::kOutDiffError}, ErrorCase{"NETADDRESS", LogEntry::kNetAddressError},
        ErrorCase{"NETADDRESS ", LogEntry::kNetAddressError},
        ErrorCase{"NETADDRESS HOME", LogEntry::kNetAddressInvalid},
        ErrorCase{"NETADDRESS 2:70000/1", LogEntry::kNetAddressInvalid},
        ErrorCase{"NETADDRESS 2:x/1", LogEntry::kNetAddressInvalid}, ErrorCase{"MESSAGES ", LogEntry::kMessagesError},
        ErrorCase{"SUBMIT", LogEntry::kSubmitError}, ErrorCase{"SUBMIT ", LogEntry::kSubmitError},
        ErrorCase{"LOGLEVEL", LogEntry::kLogLevelError}, ErrorCase{"COMPRESS", LogEntry::kCompressError},
        ErrorCase{"PVTLEVEL GALAXY", LogEntry::kPvtLevelError}, ErrorCase{"MAXAGE", LogEntry::kMaxAgeError},
        ErrorCase{"HELLO WORLD", LogEntry::kUnknownStatement}, ErrorCase{"\tMASTER /x", LogEntry::kUnknownStatement},
        ErrorCase{"\x01\x02\x7f\xfe\xff junk", LogEntry::kUnknownStatement}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) {
      // Test names must be unique and hold only letters, digits and underscores, so the statement
      // text cannot be used. Entries such as kMakeError occur more than once; the index keeps
      // their names apart.
      return "Entry" + std::to_string(static_cast<int>(info.param.entry)) + "Case" + std::to_string(info.index);
    });

TEST_F(ControlFileTest, BinaryJunkNulBytesAndHugeLinesAreUnknownStatements) {
  // The length is given because a plain literal would end at its first NUL: 4 NULs, 9 characters
  // of "MASTER /x" and the line end make 14.
  std::string nul("\0\0\0\0MASTER /x\n", 14);
  EXPECT_NE(ReadStopping("; x\n" + nul).find(EntryLine(LogEntry::kUnknownStatement, 2)), std::string::npos);

  // A line far longer than the buffer is one line: its tail is not read as
  // further lines, so the error names line 2 and the next line would be 3.
  ResetSettings(ctx.settings, ctx.segments);
  std::string huge(10000, 'x');
  EXPECT_NE(ReadStopping("; x\n" + huge + "\nNAME n\n").find(EntryLine(LogEntry::kUnknownStatement, 2)),
            std::string::npos);
}

TEST_F(ControlFileTest, LongLinesKeepTheirLineNumbering) {
  std::string longComment = "; " + std::string(400, 'c') + " MASTER /wrong\n";
  // Both long lines exceed the 255 characters of the buffer and would take two pieces each. If the
  // pieces were counted as lines, the MAXAGE line would be number 6; it must be 4. MAXAGE has no
  // value, so it stops the run and puts its line number in the log.
  std::string log = ReadStopping(longComment + "NAME " + std::string(300, 'n') + "\nMASTER /right\nMAXAGE\n");
  EXPECT_NE(log.find(EntryLine(LogEntry::kMaxAgeError, 4)), std::string::npos) << log;
  EXPECT_EQ(ctx.settings.Master.view(), "/right");
  EXPECT_EQ(ctx.settings.Name.size(), 20u);
}

TEST_F(ControlFileTest, AControlFileThatCannotBeOpenedGives254) {
  // A directory under the file's name makes the open fail while the name exists. The expected text
  // below ends at '<' because the system's reason follows there.
  MakeDir("TALVEN.CTL");
  ctx.settings.ControlFile = "TALVEN.CTL";
  EXPECT_EQ(ReadControlFile(ctx), 254);
  EXPECT_NE(Log().find("Critial Error - Can not open file TALVEN.CTL <"), std::string::npos);
}

TEST_F(ControlFileTest, ATemporaryFileThatCannotBeOpenedGives254) {
  // The control file itself is fine here; the directory in place of DATA.TMP alone must give 254.
  MakeDir("DATA.TMP");
  EXPECT_EQ(Read("NAME x\n"), 254);
  EXPECT_NE(Log().find("Critial Error - Can not open temporary file <"), std::string::npos);
}

// A DATA.TMP that opens but cannot be written (a full disk) tells the
// write's reason, not one left over from an earlier call.
TEST_F(ControlFileTest, ATemporaryFileThatCannotBeWrittenSaysWhy) {
  WriteFile("TALVEN.CTL", "NAME x\nDATA\nHost,250,Net,City,Op,49-40-555-0001,9600,CM\n");
  ctx.settings.ControlFile = "TALVEN.CTL";
  testing::FaultPlatform faulty(platform);
  RunContext fctx(faulty, kDosBuild);
  // The open log moves to the second context so that its entries land in the same file. It must
  // move back before Log(), which works on ctx.
  fctx.log = std::move(ctx.log);
  fctx.settings = ctx.settings;
  faulty.Open("no-such-file", OpenMode::kRead, FileForm::kText);  // leaves ENOENT behind
  // ENOSPC is the reason the log must show as "No space left on device", in place of the ENOENT
  // left by the open above.
  faulty.FailNth(testing::FaultOp::kWrite, 1, ENOSPC, true);
  EXPECT_EQ(ReadControlFile(fctx), 254);
  ctx.log = std::move(fctx.log);
  EXPECT_NE(Log().find("Critial Error - Can not open temporary file <No space left on device>"), std::string::npos);
}

TEST_F(ControlFileTest, WeekdaysAreMatchedOnThreeLetters) {
  // FRIX shows that letters after the third are not compared. What is stored is the full weekday
  // name, not the text of the line.
  for (const char* value : {"fri", "Friday", "FRIX"}) {
    ResetSettings(ctx.settings, ctx.segments);
    ASSERT_EQ(Read(std::string("PUBLISH ") + value + "\n"), 0);
    EXPECT_EQ(ctx.settings.Publish.view(), "Friday") << value;
  }
}

TEST_F(ControlFileTest, ProcessDaySetsTheRunSwitches) {
  struct Case {
    int day;  // January 1999: the 8th is a Friday
    char test, process;
    char wantTest, wantProcess;
  } cases[] = {
      {8, 'N', 'N', 'N', 'Y'},  // processing day without /Test: process run
      {8, 'Y', 'Y', 'Y', 'N'},  // /Test suppresses /Process
      {7, 'N', 'N', 'Y', 'N'},  // another day: test run
      {7, 'N', 'Y', 'N', 'Y'},  // /Process on another day stays a process run
  };
  for (const Case& c : cases) {
    ResetSettings(ctx.settings, ctx.segments);
    // The date and both switches must be in place before the read, because the PROCESS statement
    // compares its weekday with today and changes the switches while it is being read.
    platform.SetDate(1999, 1, c.day);
    ctx.settings.SwitchTest = c.test;
    ctx.settings.SwitchProcess = c.process;
    ASSERT_EQ(Read("PROCESS FRIDAY\n"), 0);
    EXPECT_EQ(ctx.settings.Process.view(), "Friday");
    EXPECT_EQ(ctx.settings.SwitchTest, c.wantTest) << c.day << c.test << c.process;
    EXPECT_EQ(ctx.settings.SwitchProcess, c.wantProcess) << c.day << c.test << c.process;
  }
}

TEST_F(ControlFileTest, NumbersAreConvertedClampedAndKept) {
  // Out-of-range numbers are treated differently: MAXAGE 400 is held at 365 and LOGLEVEL 9 at 5,
  // while ARC keeps only the low 8 bits, 300 - 256 = 44. THRESHOLD with one number leaves the
  // second at 0.
  ASSERT_EQ(Read("MINPHONE -1\nMAXAGE 400\nLOGLEVEL 9\nTHRESHOLD 50\nARC 300\nPRIVATE hub\nPVTLEVEL Composite\n"), 0);
  const ControlSettings& s = ctx.settings;
  EXPECT_EQ(s.MinPhone, -1);
  EXPECT_EQ(s.MaxAge, 365);
  EXPECT_EQ(s.LogLevel, 5);
  EXPECT_EQ(s.ThresholdFirst, 50);
  EXPECT_EQ(s.ThresholdSecond, 0);
  EXPECT_EQ(s.Arc, 44);
  EXPECT_EQ(s.Private, kPrivateHub);
  EXPECT_EQ(s.PvtLevel, kLevelComposite);

  ResetSettings(ctx.settings, ctx.segments);
  // Of two MAXAGE lines the last one counts, so the -5 shows only that a negative age does not
  // stop the run. `s` refers to ctx.settings itself and sees the new values without being bound
  // again.
  ASSERT_EQ(Read("MAXAGE -5\nMAXAGE 99999\nLOGLEVEL -2\nTHRESHOLD   100   2000 ; sizes\n"), 0);
  EXPECT_EQ(s.MaxAge, 365);  // a huge age is the maximum, not a wrapped number
  EXPECT_EQ(s.LogLevel, 0);
  EXPECT_EQ(s.ThresholdFirst, 100);
  EXPECT_EQ(s.ThresholdSecond, 2000);
}

// The bounds on received files: defaults, values kept within their ranges,
// and a value that is no number stops the run.
TEST_F(ControlFileTest, LimitStatements) {
  const ControlSettings& s = ctx.settings;
  // The three defaults are checked before any read, so they come from the prepared context and not
  // from a statement.
  EXPECT_EQ(s.SizeLimit, 16);
  EXPECT_EQ(s.UnpackTime, 120);
  EXPECT_EQ(s.ErrorList, 100);
  ASSERT_EQ(Read("SIZELIMIT 2\nunpacktime 30 ; seconds\nERRORLIST 0\n"), 0);
  EXPECT_EQ(s.SizeLimit, 2);
  EXPECT_EQ(s.UnpackTime, 30);
  EXPECT_EQ(s.ErrorList, 0);
  ResetSettings(ctx.settings, ctx.segments);
  // 99999999999 does not fit 32 bits, yet it is held at the maximum of 86400 instead of stopping
  // the run, as such a number does for BAUDRATE or THRESHOLD. SIZELIMIT 0 is raised to its minimum
  // of 1.
  ASSERT_EQ(Read("SIZELIMIT 0\nUNPACKTIME 99999999999\nERRORLIST 5\n"), 0);
  EXPECT_EQ(s.SizeLimit, 1);
  EXPECT_EQ(s.UnpackTime, 86400);
  EXPECT_EQ(s.ErrorList, 5);
  // A missing number, a negative one and a word each stop the run. UNPACKTIME -5 is thus an error,
  // whereas LOGLEVEL -2 is only raised to 0.
  for (const char* bad : {"SIZELIMIT\n", "UNPACKTIME -5\n", "ERRORLIST many\n"}) {
    ResetSettings(ctx.settings, ctx.segments);
    std::string log = ReadStopping(std::string("NAME x\n") + bad);
    EXPECT_NE(log.find(" control statement error"), std::string::npos) << bad;
    EXPECT_NE(log.find("Line #2"), std::string::npos) << bad;
  }
  // Their first three letters belong to no other statement, and no line
  // of a DATA or FILES block begins with them.
  EXPECT_EQ(MatchStatement("SIZ"), 37);
  EXPECT_EQ(MatchStatement("UNP"), 38);
  EXPECT_EQ(MatchStatement("ERR"), 39);
  for (const KeywordRow& row : kStatementTable) {
    // Leaves out the end row, whose word is nullptr, and the three limit statements themselves,
    // which would clash with their own letters.
    if (!row.word || row.code >= 37) continue;
    // Both directions are needed: the first test finds an abbreviation as short as or shorter than
    // the three letters, the second a longer one that begins with them. Either would make the
    // result depend on the search order.
    for (std::string_view mine : {"SIZ", "UNP", "ERR"})
      EXPECT_FALSE(StartsWithNoCase(mine, row.abbreviation) || StartsWithNoCase(row.abbreviation, mine)) << row.word;
  }
  // These lines may match some other statement or none (99); only codes 37 to 39 are ruled out.
  for (const char* blockLine :
       {"Zone,2,x", "Region,24,x", "Host,250,x", "Hub,100,x", "Pvt,1,x", "Hold,1,x", "Down,1,x", ",1,x", "NODE 1 N1",
        "HUB 100 HUB100", "HOST 250 NET250", "NETWORK 250 NET250", "REGION 24 REG24", "ZONE 2 ZONE2", "COMPOSITE 1 C"})
    EXPECT_EQ(MatchStatement(blockLine) >= 37 && MatchStatement(blockLine) <= 39, false) << blockLine;
}

// The log says what the entries leave out: where an unknown statement
// stands and what it reads, and what was taken from a value that holds more
// than the statement reads.
TEST_F(ControlFileTest, TheLogSaysWhereAndWhatWasTaken) {
  std::string log = ReadStopping("NAME x\n; c\nMSATER /home/fido ; typo\n");
  EXPECT_NE(log.find(EntryLine(LogEntry::kUnknownStatement, 3) +
                     "\n! 07-Jan-1999 09:05:03 - TALVEN.CTL Line #3: MSATER /home/fido\n"),
            std::string::npos)
      << log;

  struct Case {
    const char* line;
    const char* note;  // "" when nothing is to be said
  };
  // Three kinds of note: text left over after a number, a number moved into its range, and a
  // misspelled word that still matched its abbreviation. "300, 1200" is taken as <300,> because
  // the value ends at the blank, which loses 1200. Values exactly on a bound (SIZELIMIT 2047),
  // words in another case and blanks between two numbers give no note.
  const Case cases[] = {
      {"MINPHONE x", "* 07-Jan-1999 09:05:03 - MINPHONE value <x> taken as <0> Line #1"},
      {"MINPHONE 7digits", "* 07-Jan-1999 09:05:03 - MINPHONE value <7digits> taken as <7> Line #1"},
      {"BAUDRATE 300, 1200", "* 07-Jan-1999 09:05:03 - BAUDRATE value <300, 1200> taken as <300,> Line #1"},
      {"MAXAGE 3o", "* 07-Jan-1999 09:05:03 - MAXAGE value <3o> taken as <3> Line #1"},
      {"ARC 1a", "* 07-Jan-1999 09:05:03 - ARC value <1a> taken as <1> Line #1"},
      {"THRESHOLD 5k 9", "* 07-Jan-1999 09:05:03 - THRESHOLD value <5k> taken as <5> Line #1"},
      {"THRESHOLD 5 9k", "* 07-Jan-1999 09:05:03 - THRESHOLD value <9k> taken as <9> Line #1"},
      {"LOGLEVEL 9", "* 07-Jan-1999 09:05:03 - LOGLEVEL 9 is outside 0..5, taken as 5 Line #1"},
      {"LOGLEVEL -1", "* 07-Jan-1999 09:05:03 - LOGLEVEL -1 is outside 0..5, taken as 0 Line #1"},
      {"MAXAGE 400", "* 07-Jan-1999 09:05:03 - MAXAGE 400 is above 365, taken as 365 Line #1"},
      {"SIZELIMIT 5000", "* 07-Jan-1999 09:05:03 - SIZELIMIT 5000 is outside 1..2047, taken as 2047 Line #1"},
      {"UNPACKTIME 0", "* 07-Jan-1999 09:05:03 - UNPACKTIME 0 is outside 1..86400, taken as 1 Line #1"},
      {"ERRORLIST 200000", "* 07-Jan-1999 09:05:03 - ERRORLIST 200000 is outside 0..100000, taken as 100000 Line #1"},
      {"PUBLSH Friday", "* 07-Jan-1999 09:05:03 - TALVEN.CTL Line #1: PUBLSH taken as PUBLISH"},
      {"mastr /net", "* 07-Jan-1999 09:05:03 - TALVEN.CTL Line #1: mastr taken as MASTER"},
      {"Master /net", ""},
      {"SIZELIMIT 2047", ""},
      {"MINPHONE -3", ""},
      {"BAUDRATE 300,1200 ", ""},
      {"LOGLEVEL 3", ""},
      {"THRESHOLD 100   2000", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Each case needs a new log, since the whole text is compared with the one expected line and
    // Log() has closed the file of the case before.
    CloseLog(ctx);
    platform.RemoveFile("TALVEN.LOG");
    ASSERT_EQ(OpenLog(ctx), 0);
    ResetSettings(ctx.settings, ctx.segments);
    ASSERT_EQ(Read(std::string(c.line) + "\n"), 0);
    std::string written = Log();
    if (*c.note) {
      EXPECT_EQ(written, std::string(c.note) + "\n");
      // Said on the console too, and kept among the run's notices.
      const std::string text = std::string(c.note).substr(std::string_view("* 07-Jan-1999 09:05:03 - ").size());
      // The console text keeps growing over the cases, so only its end is compared. Console and
      // notices hold the message without the mark, date and time.
      EXPECT_TRUE(platform.console.ends_with(text + "\n")) << platform.console;
      ASSERT_FALSE(ctx.record.notices.empty());
      EXPECT_EQ(ctx.record.notices.back(), text);
    } else {
      // Each note has " - " between the time and its text, so its absence shows that nothing was
      // said.
      EXPECT_EQ(written.find(" - "), std::string::npos) << written;
    }
  }
}

TEST_F(ControlFileTest, BaudRatesFormAZeroEndedList) {
  ASSERT_EQ(Read("BAUDRATE 300,1200,2400 9600\n"), 0);
  // The text is stored with a comma put in front, and the 9600 after the blank is no longer part
  // of the value. The list has no count: the 0 in BaudRates[3] marks its end.
  EXPECT_EQ(ctx.settings.BaudRate.view(), ",300,1200,2400");
  EXPECT_EQ(ctx.settings.BaudRates[0], 300);
  EXPECT_EQ(ctx.settings.BaudRates[2], 2400);
  EXPECT_EQ(ctx.settings.BaudRates[3], 0);
}

TEST_F(ControlFileTest, NetAddressForms) {
  struct Case {
    const char* value;
    int zone, net, node;
    const char* name;
  } cases[] = {
      {"2:250/100 <Joe Sysop>", 2, 250, 100, "Joe Sysop"},
      {"250/5", 1, 250, 5, ""},
      {"2:250", 2, 250, 0, ""},
      {"2:250/0 >odd< order", 2, 250, 0, ""},
  };
  for (const Case& c : cases) {
    // Needed in each round: the first NETADDRESS read stays in force, so without the reset the
    // later cases would still see 2:250/100.
    ResetSettings(ctx.settings, ctx.segments);
    ASSERT_EQ(Read(std::string("NETADDRESS ") + c.value + "\n"), 0) << c.value;
    EXPECT_EQ(ctx.settings.OwnZone, c.zone) << c.value;
    EXPECT_EQ(ctx.settings.OwnNet, c.net) << c.value;
    EXPECT_EQ(ctx.settings.OwnNode, c.node) << c.value;
    EXPECT_EQ(ctx.segments[0].SubmitterName.view(), c.name) << c.value;
  }
}

TEST_F(ControlFileTest, TheFirstNetAddressAndSubmitStay) {
  // LOGLEVEL 5 comes first so that the statements after it write the INFO lines searched for
  // below.
  ASSERT_EQ(Read("LOGLEVEL 5\n"
                 "NETADDRESS 2:250/0 <First Name>\n"
                 "NETADDRESS 3:999/9 <Second Name>\n"
                 "SUBMIT 2:25/0 HOLD <Region Boss>\n"
                 "SUBMIT 2:24/0 CRASH <Other Boss>\n"),
            0);
  const ControlSettings& s = ctx.settings;
  EXPECT_EQ(s.NetAddress.view(), "2:250/0");
  EXPECT_EQ(s.OwnZone, 2);
  EXPECT_EQ(ctx.segments[0].SubmitterName.view(), "First Name");
  EXPECT_EQ(s.Submit.view(), "2:25/0");
  EXPECT_EQ(s.SubmitHold, 'Y');
  // CRASH stands only on the second SUBMIT line; its options are dropped along with its address.
  EXPECT_EQ(s.SubmitCrash, 'N');
  EXPECT_EQ(s.SubmitName.view(), "Region Boss");
  std::string log = Log();
  // The first and the last place differ only when the line occurs at least twice: the second
  // SUBMIT logs the value that stayed, not its own. Were the line absent, both searches would give
  // npos and the check would fail.
  EXPECT_NE(log.find("INFO SUBMIT       2:25/0 Hold,\n"), log.rfind("INFO SUBMIT       2:25/0 Hold,\n")) << log;
}

TEST_F(ControlFileTest, AttributesInsideTheSubmitterNameDoNotCount) {
  // Normalson contains NORMAL, which would set SubmitNormal if the bracketed name were not taken
  // out before the options are searched.
  ASSERT_EQ(Read("SUBMIT 2:250/0 CRASH <Joe Normalson>\n"), 0);
  const ControlSettings& s = ctx.settings;
  EXPECT_EQ(s.SubmitCrash, 'Y');
  EXPECT_EQ(s.SubmitNormal, 'N');
  EXPECT_EQ(s.SubmitName.view(), "Joe Normalson");

  ResetSettings(ctx.settings, ctx.segments);
  // Without a closing '>' everything from the '<' on is left out of the option search, so Holden
  // and Crashaw set nothing. The name stays empty, because it needs both brackets.
  ASSERT_EQ(Read("SUBMIT 2:250/0 intl <Holden Crashaw\n"), 0);
  EXPECT_EQ(s.SubmitIntl, 'Y');
  EXPECT_EQ(s.SubmitHold, 'N');
  EXPECT_EQ(s.SubmitCrash, 'N');
  EXPECT_EQ(s.SubmitName.view(), "");
}

TEST_F(ControlFileTest, NotifyLinesAddUp) {
  // The attributes belong to the kinds named on the same line: crash goes to errors and self, not
  // to receipt. The third line names no attribute and must not clear the NORMAL that the first one
  // set.
  ASSERT_EQ(Read("NOTIFY RECEIPT NORMAL\nNOTIFY errors,self crash\nNOTIFY RECEIPT <Errol Selfridge-Holden>\n"), 0);
  const ControlSettings& s = ctx.settings;
  EXPECT_EQ(s.NotifyReceipt.on, 'Y');
  EXPECT_EQ(s.NotifyReceipt.normal, 'Y');
  EXPECT_EQ(s.NotifyReceipt.crash, 'N');
  EXPECT_EQ(s.NotifyReceipt.hold, 'N');  // Holden is part of the name
  EXPECT_EQ(s.NotifyErrors.on, 'Y');
  EXPECT_EQ(s.NotifyErrors.crash, 'Y');
  EXPECT_EQ(s.NotifyErrors.normal, 'N');
  EXPECT_EQ(s.NotifySelf.on, 'Y');
  EXPECT_EQ(s.NotifySelf.crash, 'Y');
  EXPECT_EQ(s.NotifySelf.hold, 'N');
}

TEST_F(ControlFileTest, MergeOnlyWhenNoneWasGiven) {
  // A Merge value present before the read wins over the statement, and reading goes on with the
  // next line.
  ctx.settings.Merge = "NODELIST";
  ASSERT_EQ(Read("MERGE other\nNAME FromFile\n"), 0);
  EXPECT_EQ(ctx.settings.Merge.view(), "NODELIST");
  EXPECT_EQ(ctx.settings.Name.view(), "FromFile");

  ResetSettings(ctx.settings, ctx.segments);
  // "MERGE " with an empty value only logs its error and reading continues, while "MERGE" without
  // a blank stops the run. Since nothing was stored, the second line can still set the value.
  ASSERT_EQ(Read("MERGE \nMERGE ..\\lists\\nodelist\n"), 0);
  EXPECT_EQ(ctx.settings.Merge.view(), "../lists/nodelist");
  EXPECT_NE(Log().find(EntryLine(LogEntry::kMergeError, 1)), std::string::npos);
}

TEST_F(ControlFileTest, CompressChoosesAnArchiverByName) {
  ASSERT_EQ(Read("COMPRESS zip\n"), 0);
  EXPECT_EQ(ctx.settings.Compress, 1);
  // Read without a reset: a name that is not recognised goes back to 0, the ARC default, and does
  // not keep the 1 set by ZIP.
  ASSERT_EQ(Read("COMPRESS LHA\n"), 0);
  EXPECT_EQ(ctx.settings.Compress, 0);
  std::string log = Log();
  EXPECT_NE(log.find("+ 07-Jan-1999 09:05:03 - Outbound compressor set to ZIP\n"), std::string::npos) << log;
  EXPECT_NE(log.find("+ 07-Jan-1999 09:05:03 - Outbound compressor default ARC\n"), std::string::npos) << log;
}

TEST_F(ControlFileTest, FlagStatements) {
  // WARNINGS works without a value and CLEANUP takes no notice of the one it has. FLAGS sets its
  // own switch along with NoCase and leaves AutoFlag alone.
  ASSERT_EQ(Read("FLAGS nocase\nWARNINGS\nCLEANUP whatever\n"), 0);
  EXPECT_EQ(ctx.settings.Flags, 'Y');
  EXPECT_EQ(ctx.settings.NoCase, 'Y');
  EXPECT_EQ(ctx.settings.AutoFlag, 'N');
  EXPECT_EQ(ctx.settings.Warnings, 'Y');
  EXPECT_EQ(ctx.settings.Cleanup, 'Y');
}

TEST_F(ControlFileTest, TextFileStatements) {
  // None of these lines stops the run. PROLOG without a blank is accepted silently, whereas the
  // empty EPILOG and the bare COMMENTS each log an error.
  ASSERT_EQ(Read("COPYRIGHT NONE\nPROLOG\nEPILOG \nCOMMENTS\n"), 0);
  const ControlSettings& s = ctx.settings;
  EXPECT_EQ(s.CopyRight.view(), "NONE");
  EXPECT_EQ(s.Prolog.view(), "PROLOG.TXT");  // no blank: the name stays
  EXPECT_EQ(s.Epilog.view(), "EPILOG.TXT");  // empty: the default is taken back
  EXPECT_EQ(s.Comments.view(), "");
  std::string log = Log();
  EXPECT_NE(log.find(EntryLine(LogEntry::kEpilogError, 3)), std::string::npos) << log;
  EXPECT_NE(log.find(EntryLine(LogEntry::kCommentsError, 4)), std::string::npos) << log;
  EXPECT_EQ(log.find(EntryLine(LogEntry::kPrologError, 2)), std::string::npos) << log;
}

TEST_F(ControlFileTest, InfoLinesFollowTheLogLevelInForceWhenRead) {
  // NAME is read before the level is raised and so leaves no INFO line. "MASTER " with a blank but
  // no value logs its error and goes on to an INFO line with nothing after the word, unlike a bare
  // MASTER, which stops the run.
  ASSERT_EQ(Read("NAME Early\nLOGLEVEL 5\nMASTER master\\\nMASTER \n"), 0);
  std::string log = Log();
  EXPECT_EQ(log.find("INFO NAME"), std::string::npos);
  EXPECT_NE(log.find("  07-Jan-1999 09:05:03 - INFO MASTER       master/\n"), std::string::npos) << log;
  EXPECT_NE(log.find(EntryLine(LogEntry::kMasterError, 4)), std::string::npos) << log;
  EXPECT_NE(log.find("INFO MASTER       \n"), std::string::npos) << log;
}

}  // namespace
}  // namespace talven
