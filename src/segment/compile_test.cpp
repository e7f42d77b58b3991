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
