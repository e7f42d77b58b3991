#include "segment/compile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "segment/compile_test_fixture.h"

namespace talven {
namespace {

using testing::CompileTest;

TEST_F(CompileTest, SmallNetworkIsCompiledExactly) {
  ctx.settings.MinPhone = 4;
  ctx.settings.Private = kPrivateHub;
  ctx.settings.Comments = "COMMENTS.TXT";
  ReadOwnData(
      "; Net 250\r\n"
      "; own lines\r\n"
      "DATA\r\n"
      "Host,250,Net_250,Town,Joe Coord,49-30-1234-5678,9600,CM,XA\r\n"
      ",1,Net 250 Echo , Town,Joe  Coord,49-30-1234-5678,9600,CM\r\n"
      ",2,Bad Baud,Town,Sysop,49-30-1234-5679,14400\r\n");
  WriteFile("master/HUB100.TXT",
            ";S Hub 100 segment\r\n"
            ";\r\n"
            "\r\n"
            "Hub,100,Hub_100,Town,Ann,49-30-1111-2222,9600,CM\r\n"
            ",101,Node_101,Town,Bob,49-30-1111-2223,9600\r\n"
            ",101,Dup,Town,Carl,49-30-1111-2224,9600\r\n"
            "Pvt,102,Private,Town,Dan,-Unpublished-,9600\r\n"
            ",103,Short,Town,Eve,1111-2223,9600\r\n\x1A");
  OpenTestLog();
  EXPECT_EQ(Compile(), 1);
  EXPECT_EQ(CheckedOutput(),
            ";A Net250 Nodelist for Friday, December 25, 2026 -- Day number 359 : XXXXX\r\n"
            ";A Copyright (c) 2026 Net 250\r\n"
            ";Already a comment\r\n"
            ";S Prolog line\r\n"
            ";\r\n"
            "Host,250,Net_250,Town,Joe_Coord,49-30-1234-5678,9600,CM,XA\r\n"
            ",1,Net_250_Echo,Town,Joe_Coord,49-30-1234-5678,9600,CM\r\n"
            ";E <Invalid Baud Rate> \r\n"
            ";E ,2,Bad_Baud,Town,Sysop,49-30-1234-5679,14400\r\n"
            "Hub,100,Hub_100,Town,Ann,49-30-1111-2222,9600,CM\r\n"
            ",101,Node_101,Town,Bob,49-30-1111-2223,9600\r\n"
            ";E <Duplicate NodeNumber> \r\n"
            ";E ,101,Dup,Town,Carl,49-30-1111-2224,9600\r\n"
            ",102,Private,Town,Dan,49-30-1111-2222,9600\r\n"
            ";E <Phone Number too few parts> \r\n"
            ";E ,103,Short,Town,Eve,1111-2223,9600\r\n"
            ";A End of net 250\r\n"
            "\x1A");
  EXPECT_EQ(ReadFile("COMMENTS.TXT"),
            "\r\nComments from Hub      100   -- file master/HUB100.TXT\r\n\r\n;S Hub 100 segment\r\n");
  std::string log = Log();
  EXPECT_NE(log.find("* 25-Dec-2026 09:00:00 - Make Network  250  \n"), std::string::npos) << log;
  EXPECT_NE(log.find("Processing Hub      100   -- file master/HUB100.TXT\n"), std::string::npos);
  EXPECT_NE(log.find("* 25-Dec-2026 09:00:00 - Error   Segment DATA in File : TALVEN.CTL    Line :6 commented out\n"
                     "+ 25-Dec-2026 09:00:00 - <Invalid Baud Rate> \n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Error   Segment File : HUB100.TXT    Line :6 commented out\n"), std::string::npos);
  EXPECT_EQ(platform.console.find("Make       Network  250   \n"), 0u) << platform.console;
}

// A finding in the DATA block names the line of the control file it is on.
TEST_F(CompileTest, DataLineFindingsNameTheControlFileLine) {
  ctx.settings.Warnings = 'Y';
  const std::string own = "Host,250,Net_250,Town,Joe_Coord,49-30-1234-5678,9600,CM\r\n";
  const std::string fast = ",2,Fast,Town,Sysop,49-30-1234-5679,19200\r\n";  // a warning
  struct Case {
    const char* what;
    std::string text;
    int line;
  } cases[] = {
      {"plain", "DATA\r\n" + own + fast, 3},
      {"a long line above DATA", "; " + std::string(300, '-') + "\r\nDATA\r\n" + own + fast, 4},
      {"after lines the block drops", "DATA\r\n" + own + ";S note\r\n\r\n" + fast, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx.settings.LineNumber = 0;  // each case is a control file of its own
    ReadOwnData(c.text);
    platform.RemoveFile("TALVEN.LOG");
    OpenTestLog();
    Compile();
    std::string log = Log();
    EXPECT_NE(log.find(Format("Warning Segment DATA in File : TALVEN.CTL    Line :%d has errors\n", c.line)),
              std::string::npos)
        << log;
  }
}

TEST_F(CompileTest, WarningsKeepTheLine) {
  ctx.settings.Warnings = 'Y';
  WriteFile("master/HUB100.TXT", "Hub,100,Hub_100,Town,Ann,49-30-1111-2222,19200,CM\r\n");
  OpenTestLog();
  EXPECT_EQ(Compile(), 0);
  EXPECT_NE(Output().find("\r\nHub,100,Hub_100,Town,Ann,49-30-1111-2222,19200,CM\r\n;A End of net 250\r\n"),
            std::string::npos);
  EXPECT_NE(Log().find("Warning Segment File : HUB100.TXT    Line :1 has errors\n"), std::string::npos);
}

// A blank at the end of a line, or before a comment that ends a DATA line,
// is no part of the last flag: the line is published with its flags as
// they were written.
TEST_F(CompileTest, BlanksAtTheLineEndLeaveTheLastFlagAlone) {
  ReadOwnData(
      "DATA\r\n"
      "Host,250,Net_250,Town,Joe_Coord,49-30-1234-5678,9600,CM,XA ; the coordinator\r\n");
  WriteFile("master/HUB100.TXT", "Hub,100,Hub_100,Town,Ann,49-30-1111-2222,9600,CM  \r\n,101,a,b,c,1-2,9600,XA \r\n");
  OpenTestLog();
  EXPECT_EQ(Compile(), 0);
  std::string out = CheckedOutput();
  EXPECT_NE(out.find("\r\nHost,250,Net_250,Town,Joe_Coord,49-30-1234-5678,9600,CM,XA\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\r\nHub,100,Hub_100,Town,Ann,49-30-1111-2222,9600,CM\r\n,101,a,b,c,1-2,9600,XA\r\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find('_' + std::string("\r")), std::string::npos) << out;
}

// The log lists the findings of the first ERRORLIST lines of a file and
// then how many more there are; the edition comments them all out.
TEST_F(CompileTest, FindingsInTheLogAreBoundedByErrorList) {
  ctx.settings.ErrorList = 2;
  std::string hub = "Hub,100,Hub_100,Town,Ann,49-30-1111-2222,9600,CM\r\n";
  for (int n = 1; n <= 5; ++n) hub += Format(",10%d,a,b,c,1-2,14400\r\n", n);
  WriteFile("master/HUB100.TXT", hub);
  OpenTestLog();
  EXPECT_EQ(Compile(), 1);
  std::string log = Log();
  EXPECT_NE(log.find("Error   Segment File : HUB100.TXT    Line :3 commented out\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Line :4 commented out"), std::string::npos) << log;
  EXPECT_NE(log.find(" - 3 more lines with errors are not listed\n"), std::string::npos) << log;
  EXPECT_NE(CheckedOutput().find(";E ,105,a,b,c,1-2,14400\r\n"), std::string::npos);
}

// After the place line and the findings text, each finding names the
// node and the field as the line wrote it, at the place line's level; the
// run record keeps the same findings of the listed lines and counts the
// rest.
TEST_F(CompileTest, EachFindingNamesTheNodeAndTheValue) {
  ctx.settings.MinPhone = 4;
  ctx.settings.ErrorList = 3;
  ReadOwnData(
      "DATA\r\n"
      "Host,250,Net_250,Town,Joe_Coord,49-30-1234-5678,9600,CM\r\n"
      ",2,Bad_Baud,Town,Sysop,49-30-1234-5679,CM\r\n");
  WriteFile("master/HUB100.TXT",
            "Hub,100,Hub_100,Town,Ann,49-30-1111-2222,9600,CM\r\n"
            ",101,Node_101,Town,Bob,49-30-1111-2223,9600\r\n"
            ",101,Dup,Town,Carl,49-30-1111-2224,9600\r\n"
            "Pint,102,Odd,Town,Dan,49-30-1111-2225,9600\r\n"
            ",103,Short,Town,Eve,1111-2223,14400\r\n"
            ",104,Late,Town,Fay,1-2,1\r\n"
            ",105,Later,Town,Gus,1-2,1\r\n");
  OpenTestLog();
  EXPECT_EQ(Compile(), 1);
  std::string log = Log();
  const char* expected[] = {
      ("* 25-Dec-2026 09:00:00 - Error   Segment DATA in File : TALVEN.CTL    Line :3 commented out\n"
       "+ 25-Dec-2026 09:00:00 - <Invalid Baud Rate> \n"
       "* 25-Dec-2026 09:00:00 - TALVEN.CTL line 3, 2:250/2: <Invalid Baud Rate> \"CM\"\n"),
      "* 25-Dec-2026 09:00:00 - HUB100.TXT line 3, 2:250/101: <Duplicate NodeNumber> \"101\"\n",
      "* 25-Dec-2026 09:00:00 - HUB100.TXT line 4, 2:250/102: <Unknown Type> \"Pint\"\n",
      ("* 25-Dec-2026 09:00:00 - HUB100.TXT line 5, 2:250/103: <Phone Number too few parts> \"1111-2223\"\n"
       "* 25-Dec-2026 09:00:00 - HUB100.TXT line 5, 2:250/103: <Invalid Baud Rate> \"14400\"\n"),
  };
  for (const char* line : expected) EXPECT_NE(log.find(line), std::string::npos) << line << log;
  // The fourth line with errors is past ERRORLIST: neither it nor the fifth is named.
  EXPECT_EQ(log.find("line 6, "), std::string::npos) << log;
  EXPECT_EQ(log.find("line 7, "), std::string::npos) << log;

  const std::vector<FileRecord>& files = ctx.record.files;
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "TALVEN.CTL");
  EXPECT_EQ(files[0].lines, 2);
  EXPECT_EQ(files[0].commentedOut, 1);
  EXPECT_EQ(files[0].outcome, "compiled");
  const FileRecord& hub = files[1];
  EXPECT_EQ(hub.entry, 1);
  EXPECT_EQ(hub.name, "master/HUB100.TXT");
  EXPECT_EQ(hub.form, "segment");
  EXPECT_EQ(hub.lines, 7);
  EXPECT_EQ(hub.commentedOut, 5);
  ASSERT_EQ(hub.findings.size(), 4u);
  const LineFinding& baud = hub.findings[3];
  EXPECT_EQ(baud.file, "HUB100.TXT");
  EXPECT_EQ(baud.line, 5);
  EXPECT_EQ(baud.address, "2:250/103");
  EXPECT_EQ(baud.field, "baud");
  EXPECT_EQ(baud.value, "14400");
  EXPECT_EQ(baud.text, "<Invalid Baud Rate> ");
  EXPECT_TRUE(baud.error);
  EXPECT_EQ(hub.findings[1].field, "keyword");
  EXPECT_EQ(hub.findings[2].field, "phone");
  // Lines 6 and 7 each have a phone and a baud-rate finding.
  EXPECT_EQ(hub.findingsNotListed, 4);
}

// A hub's file speaks only for its own nodes: a Host, Region or Zone line
// in it is commented out, and its nodes stay in the net they are published
// in.
TEST_F(CompileTest, AHubFileMayNotHoldLinesOfItsLevelOrAbove) {
  WriteFile("master/HUB100.TXT",
            "Hub,100,Hub_100,Town,Ann,49-30-1111-2222,9600,CM\r\n"
            "Host,300,Forged,Town,Ann,1-2,9600\r\n"
            ",301,Taken,Town,Ann,1-2,9600\r\n"
            "Region,3,Forged,Town,Ann,1-2,9600\r\n"
            "Hub,101,Forged,Town,Ann,1-2,9600\r\n");
  OpenTestLog();
  EXPECT_EQ(Compile(), 1);
  std::string out = CheckedOutput();
  EXPECT_NE(out.find(";E <Host line not allowed in a Hub segment> \r\n;E Host,300,Forged"), std::string::npos) << out;
  EXPECT_NE(out.find(";E <Region line not allowed in a Hub segment> \r\n;E Region,3,Forged"), std::string::npos);
  EXPECT_NE(out.find(";E <Hub line not allowed in a Hub segment> \r\n;E Hub,101,Forged"), std::string::npos);
  EXPECT_NE(out.find("\r\n,301,Taken,Town,Ann,1-2,9600\r\n"), std::string::npos);
}

// An address listed by two files of the segment stays with the file that
// listed it in the previous edition; between two new listings with the
// file received first, the coordinator's own lines before any. The other
// file's line is commented out, wherever it stands in the table.
TEST_F(CompileTest, AnAddressStaysWithTheFileThatHadItFirst) {
  ctx.settings.SegmentCount = 2;
  ctx.segments[2] = {"HUB200.TXT", kLevelHub, 2, 250, 200, "2:250/200", "Bea"};
  const std::string hub100 = "Hub,100,Hub_100,Town,Ann,1-2,9600\r\n,101,Genuine,Town,Bob,1-2,9600\r\n";
  const std::string hub200 = "Hub,200,Hub_200,Town,Bea,1-2,9600\r\n,101,Forged,Town,Bea,1-2,9600\r\n";
  const std::string own = ";\r\nHost,250,Net_250,Town,Joe,1-2,9600\r\n";
  struct Case {
    const char* what;
    int day100, day200;    // the day of December each file arrived
    const char* previous;  // the hub under which the previous edition listed 101, or ""
    bool ownLine;          // the coordinator lists 101 himself
    const char* dropped;   // the line commented out
    const char* keeper;
  } cases[] = {
      {"received first", 10, 20, "", false, "Forged", "HUB100.TXT"},
      {"received first, later in the table", 20, 10, "", false, "Genuine", "HUB200.TXT"},
      {"listed last edition", 10, 20, "Hub,200", false, "Genuine", "HUB200.TXT"},
      {"listed last edition, received later", 20, 10, "Hub,100", false, "Forged", "HUB100.TXT"},
      {"the coordinator's own line", 10, 20, "", true, "Genuine", "DATA"},
      // A stamp more than a day ahead of the clock (25 December, 09:00)
      // counts as now: hub 200's counts before hub 100's of 26 December.
      {"a stamp ahead of the clock", 26, 30, "", false, "Genuine", "HUB200.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform.RemoveFile("out/NET250.359");
    platform.RemoveFile("out/NET250.352");
    WriteFile("DATA.TMP", own + (c.ownLine ? ",101,Own,Town,Joe,1-2,9600\r\n" : ""));
    WriteFile("master/HUB100.TXT", hub100);
    WriteFile("master/HUB200.TXT", hub200);
    ASSERT_TRUE(platform.SetStamp("master/HUB100.TXT", ToDosStamp(LocalTime{2026, 12, c.day100, 0, 8, 0, 0})));
    ASSERT_TRUE(platform.SetStamp("master/HUB200.TXT", ToDosStamp(LocalTime{2026, 12, c.day200, 0, 8, 0, 0})));
    // Last week's edition; a commented-out line in it lists nothing.
    const std::string previous = std::string(c.previous);
    if (previous == "Hub,100")
      WriteFile("out/NET250.352",
                ";A last week : 00000\r\n" + own.substr(3) +
                    "Hub,100,H,T,A,1-2,9600\r\n,101,X,T,B,1-2,9600\r\nHub,200,H,T,B,1-2,9600\r\n\x1A");
    if (previous == "Hub,200")
      WriteFile("out/NET250.352", ";A last week : 00000\r\n" + own.substr(3) +
                                      "Hub,100,H,T,A,1-2,9600\r\n;E <Invalid Baud Rate> \r\n;E ,101,X,T,A,1-2,1\r\n"
                                      "Hub,200,H,T,B,1-2,9600\r\n,101,X,T,B,1-2,9600\r\n\x1A");
    OpenTestLog();
    EXPECT_EQ(Compile(), 1);
    std::string out = CheckedOutput();
    EXPECT_NE(out.find(Format(";E <Duplicate NodeNumber in %s> \r\n;E ,101,%s,", c.keeper, c.dropped)),
              std::string::npos)
        << out;
    std::size_t kept = 0;
    for (const char* line : {",101,Genuine,", ",101,Forged,", ",101,Own,"})
      if (out.find(std::string("\r\n") + line) != std::string::npos) ++kept;
    EXPECT_EQ(kept, 1u) << out;
  }
}

// The zones of a composite segment each have their own nets: the same net
// and node in two zones are two addresses.
TEST_F(CompileTest, TheSameNumbersInTwoZonesAreNoDuplicates) {
  ctx.settings.MakeLevel = kLevelComposite;
  ctx.settings.SegmentCount = 2;
  ctx.segments[0] = {"DATA.TMP", kLevelComposite, 1, 1, 0, "1:1/0", ""};
  ctx.segments[1] = {"ZONE1.TXT", kLevelZone, 1, 1, 0, "1:1/0", ""};
  ctx.segments[2] = {"ZONE2.TXT", kLevelZone, 2, 2, 0, "2:2/0", ""};
  WriteFile("DATA.TMP", ";\r\n");
  for (int zone : {1, 2})
    WriteFile(Format("master/ZONE%d.TXT", zone), Format("Zone,%d,Z,T,S,1-2,9600\r\nHost,250,N,T,S,1-2,9600\r\n"
                                                        ",5,Node_5,T,S,1-2,9600\r\n",
                                                        zone));
  OpenTestLog();
  EXPECT_EQ(Compile(), 0);
  std::string out = CheckedOutput();
  EXPECT_EQ(out.find(";E"), std::string::npos) << out;
}

// An edition that ends fatally is kept for the coordinator to read, with
// its CRC, under a name that is no edition's, and it is never submitted.
TEST_F(CompileTest, FatalErrorsDropTheEpilogButTheFileKeepsItsCrc) {
  ctx.settings.Submit = "2:25/0";
  ctx.settings.Messages = "netmail/";
  MakeDir("netmail");
  struct Case {
    std::string hubFile;  // empty: the file is missing
    std::string logged;
  } cases[] = {
      // One stamped line with the path, for line-based log watchers.
      {"", " - Error Segment file not found master/HUB100.TXT\n"},
      {"Host,251,x,y,z,1-2,9600\r\n,1,a,b,c,1-2,9600\r\n", "HUB100.TXT is configured as Hub but is Network"},
      {"Hub,101,x,y,z,1-2,9600\r\n,1,a,b,c,1-2,9600\r\n", "HUB100.TXT is configured as Hub 100 but is Hub 101"},
  };
  for (Case& c : cases) {
    platform.RemoveFile("master/HUB100.TXT");
    if (!c.hubFile.empty()) WriteFile("master/HUB100.TXT", c.hubFile);
    OpenTestLog();
    EXPECT_EQ(Compile(), 2) << c.logged;
    // Never under the edition's name, so that no later run takes it for one.
    EXPECT_FALSE(Exists("out/NET250.359")) << c.logged;
    std::string out = CheckedOutput(FailedEditionPath("out/NET250.359"));
    EXPECT_EQ(out.find("End of net 250"), std::string::npos);
    EXPECT_EQ(out.find(",1,a,b,c"), std::string::npos);  // the rest of a wrong file is left out
    EXPECT_NE(out.find("Host,250,Net_250"), std::string::npos);
    std::string log = Log();
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.logged;
    EXPECT_EQ(log.find("file sent"), std::string::npos) << c.logged;
    EXPECT_TRUE(std::filesystem::is_empty("netmail")) << c.logged;
  }
}

// A file that is not what it is configured as must not leave its net or its
// coordinator's phone to the next file: here a hub file holding a Host line
// would otherwise give the next hub's private node that host's phone.
TEST_F(CompileTest, AWronglyTypedFileLeavesTheLineContextAsItWas) {
  ctx.settings.Private = kPrivateHost;
  ctx.settings.SegmentCount = 2;
  ctx.segments[2] = {"HUB200.TXT", kLevelHub, 2, 250, 200, "2:250/200", "Bea"};
  WriteFile("master/HUB100.TXT", "Host,251,x,y,z,7-7-7-7,9600\r\n,1,a,b,c,1-2,9600\r\n");
  WriteFile("master/HUB200.TXT",
            "Hub,200,Hub_200,Town,Bea,49-30-2222-0000,9600\r\n"
            "Pvt,201,Private,Town,Dan,-Unpublished-,9600\r\n");
  OpenTestLog();
  EXPECT_EQ(Compile(), 2);
  std::string out = ReadFile(FailedEditionPath("out/NET250.359"));
  EXPECT_NE(out.find(",201,Private,Town,Dan,49-30-1234-5678,9600\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("7-7-7-7"), std::string::npos) << out;
  // The wrong type is named with the keyword as written.
  std::string log = Log();
  EXPECT_NE(log.find("! 25-Dec-2026 09:00:00 - HUB100.TXT line 1, 2:251/0: <Segment file not correct type> \"Host\"\n"),
            std::string::npos)
      << log;
  ASSERT_FALSE(ctx.record.files.empty());
  EXPECT_EQ(ctx.record.files[1].outcome, "cut");
  EXPECT_EQ(ctx.record.files[1].why, "HUB100.TXT is configured as Hub but is Network");
}

TEST_F(CompileTest, UnwritableOutFileGives254AndKeepsThePreviousEdition) {
  ctx.settings.OutFile = "nosuchdir/NET250.359";
  OpenTestLog();
  EXPECT_EQ(Compile(), 254);
  EXPECT_NE(Log().find("! 25-Dec-2026 09:00:00 - Critial Error - Can not open OUTFILE <"), std::string::npos);

  // A run that stops leaves no half-written edition under the real name.
  ctx.settings.OutFile = "out/NET250.359";
  WriteFile("out/NET250.359", "previous edition");
  EXPECT_EQ(Compile(), 0);
  EXPECT_TRUE(TemporariesIn("out").empty());
  EXPECT_EQ(Output().rfind(";A Net250 Nodelist", 0), 0u);
}

// A comments file that cannot be made is said in the log and counts as a
// file failure; the edition itself is written.
TEST_F(CompileTest, CommentsFileThatCannotBeMadeIsReported) {
  ctx.settings.Comments = "nosuchdir/COMMENTS.TXT";
  OpenTestLog();
  EXPECT_EQ(Compile(), 0);
  EXPECT_NE(Log().find("Critial Error - Can not open COMMENTS <"), std::string::npos);
  EXPECT_TRUE(ctx.fileOperationFailed);
  EXPECT_EQ(Output().rfind(";A Net250 Nodelist", 0), 0u);
}

TEST_F(CompileTest, InsertedTextsTakeTheYearAndTheirLetter) {
  platform.SetDate(1999, 3, 5);
  WriteFile("master/PROLOG.TXT", "Edition of ####, not ####\r\n;kept as it is ####\r\n\r\n");
  WriteFile("o.txt", "");
  auto out = platform.Open("o.txt", OpenMode::kWrite, FileForm::kText);
  InsertTextFile(ctx, InsertedText::kProlog, *out);
  InsertTextFile(ctx, InsertedText::kEpilog, *out);
  ctx.settings.CopyRight = "NONE";
  InsertTextFile(ctx, InsertedText::kCopyright, *out);
  out->Close();
  // Just the first "####" of a line is replaced, with or without a leading ';'. An empty line
  // still gets its prefix, the epilog gains the line end its file lacks, and NONE adds nothing.
  EXPECT_EQ(ReadFile("o.txt"), ";S Edition of 1999, not ####\r\n;kept as it is 1999\r\n;S \r\n;A End of net 250\r\n");
}

TEST_F(CompileTest, JunkInASegmentFileIsCommentedOutAndTheRunEnds) {
  std::string junk = "Hub,100,Hub_100,Town,Ann,49-30-1111-2222,9600,CM\r\n";
  junk += std::string("\x01\x02\xfe\xff,\0\0,\x7f\r\n", 11);
  junk += std::string(100000, 'Z') + "\r\n";
  junk += ",,,,,,,,,,,,,,\r\n";
  junk += ",123456789,a,b,c,1-2,96000000000000000000\r\n";
  junk += std::string(600, ',') + "\r\n";
  junk += ",5,a,b,c,1-2,9600\r\n\x1A";
  junk += "after the end mark\r\n";
  WriteFile("master/HUB100.TXT", junk);
  OpenTestLog();
  EXPECT_EQ(Compile(), 1);
  std::string out = CheckedOutput();
  EXPECT_NE(out.find(",5,a,b,c,1-2,9600\r\n;A End of net 250\r\n"), std::string::npos);
  EXPECT_EQ(out.find("after the end mark"), std::string::npos);
  // Every line of the output stays within the nodelist line length.
  std::size_t start = 0;
  for (std::size_t end; (end = out.find("\r\n", start)) != std::string::npos; start = end + 2)
    EXPECT_LT(end - start, 600u);
}

}  // namespace
}  // namespace talven
