/*
 * Drives the check through whole command lines in a scratch directory and compares the exit
 * status, the console text and the directory tree before and after. The fixture lays down a
 * configuration without problems, and the tests then spoil one part of it or leave out the
 * addresses. StatementLine() is also tested directly on a small file.
 */
#include "run/check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/build_variant.h"
#include "run/driver.h"
#include "test_platform.h"

namespace talven {
namespace {

using testing::ContextTest;

// Every file and directory below the scratch directory, with its size.
std::set<std::string> Tree() {
  // A file's entry ends in its size and a directory's in '/', so a file that grows or shrinks
  // shows up as well as one that is added or removed.
  std::set<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(".")) {
    std::string line = entry.path().string();
    if (entry.is_regular_file()) {
      line += ' ';
      line += std::to_string(entry.file_size());
    } else {
      line += '/';
    }
    entries.insert(line);
  }
  return entries;
}

// Provides one segment with an edition, the directories the control file names, and an archiver
// whose commands need nothing but sh.
class CheckTest : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    platform.SetDate(1999, 1, 7, 9, 5, 3);
    MakeDir("master");
    MakeDir("out");
    MakeDir("netmail");
    // An empty file is enough: the check asks whether an edition is there, not what it holds.
    WriteFile("master/HUB100.001", "");
    WriteFile("COMPRESS.CTL", kCompress);
  }
  // With -c as its second word the command names no script, so only the program sh is looked for.
  static constexpr const char* kCompress =
      "ARCHIVER ZIP\r\nEXTENSION Z??\r\nADD sh -c true %a %f\r\nEXTRACT sh -c true %a %f\r\nIDENT 0,PK\r\nEND\r\n";
  // The control file: `extra` lines go before the DATA block.
  void WriteControlFile(const std::string& extra, const std::string& files = "HUB 100 HUB100 2:250/100\r\n") {
    WriteFile("TALVEN.CTL", "MAKE NETWORK 250\r\n" + extra +
                                "MASTER master\r\nOUTPATH out\r\nMESSAGES netmail\r\nOUTFILE NET250\r\nFLAGS\r\n"
                                "DATA\r\nHost,250,Net,City,Op,49-40-555-0001,9600,CM\r\nFILES\r\n" +
                                files);
  }
  int Check(const std::vector<std::string>& args) {
    // Cleared because one test calls this several times, and text from an earlier case could
    // satisfy a later search.
    platform.console.clear();
    platform.errorConsole.clear();
    RunContext run(platform, kDosBuild);
    return RunWithContext(run, args);
  }
};

TEST_F(CheckTest, CleanConfigurationShowsTheDisplayAndEndsZero) {
  WriteControlFile("NETADDRESS 2:250/0\r\nSUBMIT 2:25/0\r\n");
  // Taken after the control file is written, so a difference can only come from the check.
  std::set<std::string> before = Tree();
  EXPECT_EQ(Check({"talven", "--check", "/P", "/COM"}), 0);
  EXPECT_NE(platform.console.find("Check of TALVEN.CTL: 0 problems, 0 warnings\n"), std::string::npos);
  // What /Display shows.
  EXPECT_NE(platform.console.find("master/"), std::string::npos) << platform.console;
  EXPECT_EQ(platform.errorConsole, "");
  EXPECT_EQ(Tree(), before);
}

// Each problem names its file, line and statement; nothing is written,
// not even the directory a run would make, QUICK.LST or DATA.TMP.
TEST_F(CheckTest, ProblemsAreNamedWithTheirLineAndWriteNothing) {
  // An empty compress keeps the fixture's COMPRESS.CTL; lines holds text that must appear on the
  // console.
  struct Case {
    const char* name;
    std::string extra;
    std::string files;
    std::string compress;
    int status;
    std::vector<std::string> lines;
  };
  const std::string missingTools =
      "ARCHIVER ZIP\r\nEXTENSION Z??\r\nADD talven-no-such-zip -j %a %f\r\nEXTRACT sh -c true %a %f\r\n"
      "IDENT 0,PK\r\nEND\r\n";
  const std::string missingScript =
      "ARCHIVER ARC\r\nEXTENSION A??\r\nADD sh -c true %a %f\r\nEXTRACT sh arc-extract.sh %a %f\r\n"
      "IDENT 0,ARC\r\nEND\r\n";
  const Case cases[] = {
      {"mistyped directory",
       "NETADDRESS 2:250/0\r\nSUBMIT 2:25/0\r\nUPDATE updaet\r\n",
       "HUB 100 HUB100 2:250/100\r\n",
       "",
       255,
       {"TALVEN.CTL:4: UPDATE: directory updaet/ does not exist"}},
      {"segment without an edition",
       "NETADDRESS 2:250/0\r\nSUBMIT 2:25/0\r\n",
       "HUB 100 HUB100 2:250/100\r\nHUB 200 HUB200 2:250/200\r\n",
       "",
       2,
       {"TALVEN.CTL:13: FILES: segment HUB200 has no edition in master/"}},
      {"archiver not found",
       "NETADDRESS 2:250/0\r\nSUBMIT 2:25/0\r\n",
       "HUB 100 HUB100 2:250/100\r\n",
       missingTools,
       2,
       {"COMPRESS.CTL:3: ADD: program talven-no-such-zip not found"}},
      {"archiver script not copied",
       "NETADDRESS 2:250/0\r\nSUBMIT 2:25/0\r\n",
       "HUB 100 HUB100 2:250/100\r\n",
       missingScript,
       2,
       {"COMPRESS.CTL:4: EXTRACT: script arc-extract.sh not found"}},
      {"no SUBMIT, no NETADDRESS",
       "",
       "HUB 100 HUB100 2:250/100\r\n",
       "",
       0,
       {"TALVEN.CTL: NETADDRESS: not set: messages carry no sender address (warning)",
        "TALVEN.CTL: SUBMIT: not set: the segment is not submitted (warning)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteControlFile(c.extra, c.files);
    if (!c.compress.empty()) WriteFile("COMPRESS.CTL", c.compress);
    std::set<std::string> before = Tree();
    EXPECT_EQ(Check({"talven", "--dry-run", "/P"}), c.status);
    for (const std::string& line : c.lines) EXPECT_NE(platform.console.find(line + "\n"), std::string::npos) << line;
    // The check makes no directory, so it never says one was made.
    EXPECT_EQ(platform.console.find("did not exist and was made"), std::string::npos) << platform.console;
    EXPECT_EQ(Tree(), before);
    // The lines must reach the error console exactly when the status is above 0: warnings stay on
    // the ordinary console.
    for (const std::string& line : c.lines)
      EXPECT_EQ(platform.errorConsole.find("talven: " + line) != std::string::npos, c.status > 0) << line;
    // Puts the good archiver file back for the next case, which may not bring its own.
    WriteFile("COMPRESS.CTL", kCompress);
  }
}

TEST_F(CheckTest, ConfigurationErrorEnds255AndWritesNothing) {
  // The bad statement is the first extra line, hence Line #2 in the expected message.
  WriteControlFile("BOGUS value\r\n");
  std::set<std::string> before = Tree();
  EXPECT_EQ(Check({"talven", "--check", "TALVEN.CTL"}), 255);
  EXPECT_NE(platform.errorConsole.find("talven: TALVEN.CTL Line #2: BOGUS value\n"), std::string::npos)
      << platform.errorConsole;
  EXPECT_EQ(Tree(), before);
}

TEST_F(CheckTest, StatementLineIsTheLastLineOfThatStatement) {
  WriteFile("X.CTL", "; MASTER in a comment\r\nMASTER a\r\n  master b ; again\r\nMAKE NETWORK 1\r\n");
  EXPECT_EQ(StatementLine(ctx, "X.CTL", 9), 3);
  EXPECT_EQ(StatementLine(ctx, "X.CTL", 1), 4);
  EXPECT_EQ(StatementLine(ctx, "X.CTL", 15), 0);
}

}  // namespace
}  // namespace talven
