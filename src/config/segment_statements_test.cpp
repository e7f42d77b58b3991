/*
 * Feeds short control files to the reader and checks what the MAKE, DATA and FILES statements
 * leave behind: settings, segment table entries, DATA.TMP with its line numbers, and log entries.
 * Text that must be accepted goes through Read, which has to return 0. Text that must be refused
 * goes through ReadStopping, and the log it returns is searched for the expected entry and line
 * number. Settings and table belong to the shared context, so a test that reads more than once
 * resets them in between.
 */
#include "config/segment_statements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "config/control_file.h"
#include "config/control_file_fixture.h"
#include "core/log.h"
#include "core/run_stop.h"
#include "test_platform.h"

namespace talven {
namespace {

class SegmentStatementTest : public testing::ControlFileFixture {};

// Number and source are optional: without a number MakeNumber is 0, and without a source
// MakeSource is empty. Case and runs of blanks do not matter, "Netmail" is taken as Network, and a
// backslash in the source becomes a slash.
TEST_F(SegmentStatementTest, MakeTakesLevelNumberAndSource) {
  struct Case {
    const char* line;
    int level, number;
    const char* source;
  } cases[] = {
      {"MAKE NETWORK 250", kLevelNetwork, 250, ""},
      {"make hub   100   hub100.txt ; own lines", kLevelHub, 100, "hub100.txt"},
      {"MAKE Netmail 7", kLevelNetwork, 7, ""},
      {"MAKE COMPOSITE", kLevelComposite, 0, ""},
      {"MAKE ZONE 2 ..\\Z2.TXT", kLevelZone, 2, "../Z2.TXT"},
  };
  for (const Case& c : cases) {
    ResetSettings(ctx.settings, ctx.segments);
    ASSERT_EQ(Read(std::string(c.line) + "\n"), 0) << c.line;
    EXPECT_EQ(ctx.settings.MakeLevel, c.level) << c.line;
    EXPECT_EQ(ctx.settings.MakeNumber, c.number) << c.line;
    EXPECT_EQ(ctx.settings.MakeSource.view(), c.source) << c.line;
  }
}

TEST_F(SegmentStatementTest, DataLinesGoToTheTemporaryFile) {
  ASSERT_EQ(Read("MAKE NETWORK 250\n"
                 "DATA ignored rest\n"
                 "Host,250,Net_250,Berlin,Joe_Host,49-30-1,9600,XA\n"
                 "   Hub,100,My_BBS,Town,Joe_Sysop,1-234-567-890,9600,XA ; new\n"
                 ";S a nodelist comment\n"
                 ",1\n"
                 "\t,2,Tab,Town,Tab,1-2-3,300,\n"
                 ",5,No_Line_End"),
            0);
  // Leading blanks are dropped but a leading tab stays. A trailing comment is cut while the blank
  // before it remains. The comment line and the bare ",1" are not copied, and the last line gets a
  // line end although the input had none.
  EXPECT_EQ(ReadFile("DATA.TMP"),
            ";\r\n"
            "Host,250,Net_250,Berlin,Joe_Host,49-30-1,9600,XA\r\n"
            "Hub,100,My_BBS,Town,Joe_Sysop,1-234-567-890,9600,XA \r\n"
            "\t,2,Tab,Town,Tab,1-2-3,300,\r\n"
            ",5,No_Line_End\r\n");
}

// Each DATA line keeps its own line number in the control file, as the
// reader counted it: lines it skips count, and a line longer than the
// reader's buffer counts once.
TEST_F(SegmentStatementTest, DataLinesKeepTheirControlFileLineNumbers) {
  const std::string longLine = "; " + std::string(300, 'x');
  struct Case {
    const char* what;
    std::string text;
    std::vector<int> numbers;  // of DATA.TMP's lines 2, 3, ...
  } cases[] = {
      {"DATA on line 2", "NAME Net\r\nDATA\r\nHost,250,a\r\n,1,b\r\n", {3, 4}},
      {"a long line above DATA", longLine + "\r\nDATA\r\nHost,250,a\r\n,1,b\r\n", {3, 4}},
      {"skipped lines in the block", "DATA\n; note\nHost,250,a\n\n  ;\n,1,b\n", {3, 6}},
      {"a long DATA line", "DATA\n,1," + std::string(300, 'b') + "\n,2,c\n", {2, 3}},
      {"two blocks", "DATA\n,1,a\nNAME Net\nDATA\n,2,b\n", {2, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // ResetSettings is given only the settings and the segment table, not the list of line
    // numbers. The checks below therefore also need each read to begin with an empty list.
    ResetSettings(ctx.settings, ctx.segments);
    ASSERT_EQ(Read(c.text), 0);
    EXPECT_EQ(DataLineNumber(ctx, 1), 0);  // the opening ";"
    for (std::size_t i = 0; i < c.numbers.size(); ++i)
      EXPECT_EQ(DataLineNumber(ctx, static_cast<int>(i) + 2), c.numbers[i]) << i;
    // One line past the last gives 0, which shows that no further numbers were stored. With two
    // numbers the counter is 4, its index 2 is no longer below the size, and the lookup returns 0.
    EXPECT_EQ(DataLineNumber(ctx, static_cast<int>(c.numbers.size()) + 2), 0);
  }
}

// NAME ends the open block, so the line after it is read as a statement and refused as unknown.
// The line numbers 4 and 5 prove that the lines inside the blocks were accepted.
TEST_F(SegmentStatementTest, AStatementClosesTheBlock) {
  std::string log = ReadStopping("DATA\n,1,In_Block\nNAME Net\n,3,After_Block\n");
  EXPECT_NE(log.find(EntryLine(LogEntry::kUnknownStatement, 4)), std::string::npos) << log;
  ResetSettings(ctx.settings, ctx.segments);
  log = ReadStopping("MAKE NETWORK 1\nFILES\nHUB 1 H1\nNAME Net\nHUB 2 H2\n");
  EXPECT_NE(log.find(EntryLine(LogEntry::kUnknownStatement, 5)), std::string::npos) << log;
}

TEST_F(SegmentStatementTest, MakeSourceAndDataBlockConflict) {
  // The conflict is found on the DATA side alone: the DATA statement and each DATA line look for a
  // MAKE source, while MAKE does not look for a DATA block. In the second text it is therefore the
  // second DATA that stops the run.
  for (const char* text : {"MAKE HUB 100 OWN.TXT\nDATA\n", "DATA\nMAKE HUB 100 OWN.TXT\nDATA\n"}) {
    ResetSettings(ctx.settings, ctx.segments);
    std::string log = ReadStopping(text);
    EXPECT_NE(log.find("! 07-Jan-1999 09:05:03 - Master input file and DATA stream both specified\n"),
              std::string::npos)
        << log;
  }
  // DATA before the MAKE source is not a conflict here: the source wins later.
  ResetSettings(ctx.settings, ctx.segments);
  EXPECT_EQ(Read("DATA\n,1,Mine\nMAKE HUB 100 OWN.TXT\n"), 0);
}

TEST_F(SegmentStatementTest, FilesLinesFillTheTableByLevel) {
  ASSERT_EQ(Read("NETADDRESS 2:250/0\n"
                 "MAKE NETWORK 250\n"
                 "FILES\n"
                 "HUB 100 HUB100.TXT 2:250/100 <Joe Sysop>\n"
                 "host  251   NET251\n"
                 "Node 7 N7 <Ann Other>\n"
                 "HUB 200 master\\HUB200 2:250/200\n"),
            0);
  const SegmentFileTable& t = ctx.segments;
  // Entry 0 is kept for the own segment, so counting starts at 1 and four lines leave the next
  // free index, 5.
  EXPECT_EQ(ctx.settings.SegmentCount, 5);
  // The level decides which part of the address the number fills. Under 2:250/0, HUB 100 becomes
  // 2:250/100, while host 251 becomes 2:251/0. A word that starts with '<' is not taken as an
  // address, so N7 has a name and an empty notify address.
  struct Want {
    const char* file;
    int level, zone, net, node;
    const char* notify;
    const char* name;
  } want[] = {
      {"HUB100.TXT", kLevelHub, 2, 250, 100, "2:250/100", "Joe Sysop"},
      {"NET251", kLevelHost, 2, 251, 0, "", ""},
      {"N7", kLevelNode, 2, 250, 7, "", "Ann Other"},
      {"master/HUB200", kLevelHub, 2, 250, 200, "2:250/200", ""},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    const SegmentFileEntry& e = t[i + 1];
    EXPECT_EQ(e.FileName.view(), want[i].file);
    EXPECT_EQ(e.Level, want[i].level) << i;
    EXPECT_EQ(e.Zone, want[i].zone) << i;
    EXPECT_EQ(e.Net, want[i].net) << i;
    EXPECT_EQ(e.Node, want[i].node) << i;
    EXPECT_EQ(e.NotifyAddress.view(), want[i].notify) << i;
    EXPECT_EQ(e.SubmitterName.view(), want[i].name) << i;
  }
}

// Zone and net are copied into an entry when its line is read, so a later NETADDRESS does not
// change H5 or R24.TXT. The second FILES block goes on at entry 3. It needs MAKE COMPOSITE first,
// because a ZONE entry is not below MAKE ZONE.
TEST_F(SegmentStatementTest, FilesEntriesTakeTheAddressAndLevelInForce) {
  // Read before any NETADDRESS: zone 1, net 0.
  ASSERT_EQ(
      Read("MAKE ZONE 2\nFILES\nHUB 5 H5\nREGION 24 R24.TXT\nNETADDRESS 2:250/0\nMAKE COMPOSITE\nFILES\nZONE 3 Z3\n"),
      0);
  const SegmentFileTable& t = ctx.segments;
  EXPECT_EQ(t[1].Zone, 1);
  EXPECT_EQ(t[1].Net, 0);
  EXPECT_EQ(t[1].Node, 5);
  EXPECT_EQ(t[2].Zone, 1);
  EXPECT_EQ(t[2].Net, 24);
  // A zone's number is used as its net as well, so the net 250 from NETADDRESS does not appear
  // here.
  EXPECT_EQ(t[3].Zone, 3);
  EXPECT_EQ(t[3].Net, 3);
  EXPECT_EQ(t[3].Node, 0);
}

TEST_F(SegmentStatementTest, AnEntryMustBeBelowTheMakeLevel) {
  struct Case {
    const char* text;
    int line;
    const char* message;
  } cases[] = {
      {"FILES\nHUB 100 HUB100.TXT\n", 2, "A Node segment can not contain a Hub segment"},
      {"MAKE REGION 24\nFILES\nREGION 25 R25.TXT\n", 3, "A Region segment can not contain a Region segment"},
      {"MAKE HUB 1\nFILES\nNODE 1 N1\nNETWORK 2 N2\n", 4, "A Hub segment can not contain a Network segment"},
  };
  for (const Case& c : cases) {
    ResetSettings(ctx.settings, ctx.segments);
    std::string log = ReadStopping(c.text);
    EXPECT_NE(log.find(EntryLine(LogEntry::kFilesInvalidSegmentType, c.line)), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("! 07-Jan-1999 09:05:03 - ") + c.message + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ABORT -- Errors in configuration file"), std::string::npos);
  }
}

TEST_F(SegmentStatementTest, MalformedFilesLines) {
  struct Case {
    const char* line;
    LogEntry entry;
  } cases[] = {
      {"PLANET 1 X", LogEntry::kFilesInvalidSegmentType},
      {"HUB", LogEntry::kFilesError},
      {"HUB 5", LogEntry::kFilesError},
      {"HUB 5 ", LogEntry::kFilesError},
      {"HUB 99999 H", LogEntry::kFilesError},
      {"\x01\x02\x03 1 X", LogEntry::kFilesInvalidSegmentType},
  };
  for (const Case& c : cases) {
    ResetSettings(ctx.settings, ctx.segments);
    std::string log = ReadStopping(std::string("MAKE NETWORK 1\nFILES\n") + c.line + "\n");
    EXPECT_NE(log.find(EntryLine(c.entry, 3)), std::string::npos) << c.line << "\n" << log;
  }
}

TEST_F(SegmentStatementTest, AnInvalidNotifyAddressStopsNamingTheLine) {
  // A word with a '/' is taken as an address, so even "a/b" stops the run instead of being
  // ignored. "12345:32000/32000" has 17 characters, more than the 14 an entry keeps.
  const char* bad[] = {"2:250/70000", "2:250/", "5/2:3", "2:250/x", "12345:32000/32000", "a/b"};
  for (const char* address : bad) {
    ResetSettings(ctx.settings, ctx.segments);
    std::string log = ReadStopping(std::string("NETADDRESS 2:250/0\nMAKE NETWORK 250\nFILES\nHUB 100 HUB100 ") +
                                   address + " <Joe>\n");
    // Two entries are expected: the message quoting the address, then the FILES error that gives
    // the line number.
    EXPECT_NE(log.find(Format("Invalid notify address %s", address)), std::string::npos) << address << "\n" << log;
    EXPECT_NE(log.find(EntryLine(LogEntry::kFilesError, 4)), std::string::npos) << address << "\n" << log;
  }
  // A point or a domain after the node is not part of the header's address.
  for (const char* good : {"2:250/100", "250/100", "2:250/100.1", "1:1/1@fidonet"}) {
    ResetSettings(ctx.settings, ctx.segments);
    EXPECT_EQ(Read(std::string("MAKE NETWORK 250\nFILES\nHUB 100 HUB100 ") + good + "\n"), 0) << good;
  }
}

// Unlike a MAKE source that is too long, which stops the run, a long FILES name is logged and the
// entry still counts. The 16 characters given are cut to the 13 that the field keeps.
TEST_F(SegmentStatementTest, ALongFileNameIsReportedButCounted) {
  ASSERT_EQ(Read("MAKE NETWORK 1\nFILES\nHUB 5 VERYLONGNAME.TXT\n"), 0);
  EXPECT_EQ(ctx.settings.SegmentCount, 2);
  EXPECT_EQ(ctx.segments[1].FileName.view(), "VERYLONGNAME.");
  // This read succeeds, so there is no log from ReadStopping; the test closes the log and loads
  // its text itself.
  CloseLog(ctx);
  EXPECT_NE(LogText().find(EntryLine(LogEntry::kFilesInvalidFileName, 3)), std::string::npos);
}

TEST_F(SegmentStatementTest, NinetyEightEntriesAtMost) {
  std::string text = "MAKE NETWORK 1\nFILES\n";
  for (int i = 1; i <= 98; ++i) text += Format("HUB %d H%d\n", i, i);
  ASSERT_EQ(Read(text), 0);
  // A full table is not an error in itself. The count is now past the last usable index, 98, and
  // that is noticed when the next FILES statement or entry arrives.
  EXPECT_EQ(ctx.settings.SegmentCount, 99);
  EXPECT_EQ(ctx.segments[98].FileName.view(), "H98");

  ResetSettings(ctx.settings, ctx.segments);
  std::string log = ReadStopping(text + "HUB 99 H99\n");
  EXPECT_NE(log.find(EntryLine(LogEntry::kMaxFilesReached, 101)), std::string::npos) << log;
  // A further FILES statement once the table is full stops as well.
  ResetSettings(ctx.settings, ctx.segments);
  // The FILES statement makes the same room check as an entry, so it stops before any entry
  // follows it.
  log = ReadStopping(text + "FILES\n");
  EXPECT_NE(log.find(EntryLine(LogEntry::kMaxFilesReached, 101)), std::string::npos);
}

}  // namespace
}  // namespace talven
