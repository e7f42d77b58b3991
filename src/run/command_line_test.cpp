/*
 * Checks how arguments become a CommandLine and what a run then shows of itself. The parser tests
 * feed tables of argument lists through one helper and compare the flattened result, faults
 * included. The version text is compared whole for both builds. The remaining tests drive complete
 * runs through RunWithContext on the test platform, with control files written by the fixture, and
 * judge the exit status together with what reached the console and standard error.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include "core/build_variant.h"
#include "run/driver.h"
#include "test_platform.h"

namespace talven {
namespace {

using testing::ContextTest;

// CommandLine flattened to plain strings and flags; folding nameOnly into a prefix lets one vector
// comparison check the text, the order and the kind of each remaining argument.
struct Parsed {
  std::vector<std::string> directories;
  std::vector<std::string> rest;  // a name after `--` is written "=NAME"
  bool help = false, version = false, check = false, quiet = false;
  std::string fault;
};

// Puts the program name in front, as the parser expects it there, so the tables list only what
// follows it: {"-C", "net"} is parsed as {"talven", "-C", "net"}.
Parsed Parse(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = {"talven"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  CommandLine line = ParseCommandLine(args);
  Parsed parsed;
  parsed.directories = line.directories;
  for (const RunArgument& arg : line.rest) parsed.rest.push_back((arg.nameOnly ? "=" : "") + arg.text);
  parsed.help = line.help;
  parsed.version = line.version;
  parsed.check = line.check;
  parsed.quiet = line.quiet;
  parsed.fault = line.fault;
  return parsed;
}

using Strings = std::vector<std::string>;

TEST(CommandLineTest, DirectoryForms) {
  struct Case {
    Strings args;
    Strings directories;
    Strings rest;
  };
  // -Cold and -COM differ because a switch must be a prefix of its full form: /COM begins
  // /COMPILE, /Cold does not, so it is -C with the directory "old". The --dir row mixes three
  // spellings to show that the order given is kept.
  const Case cases[] = {
      {{"-C", "net", "X.CTL"}, {"net"}, {"X.CTL"}},
      {{"-Cnet", "/T"}, {"net"}, {"/T"}},
      {{"-C/var/lib/talven/net250"}, {"/var/lib/talven/net250"}, {}},
      {{"--directory", "net"}, {"net"}, {}},
      {{"--directory=net"}, {"net"}, {}},
      {{"--dir=a", "--direc", "b", "-Cc"}, {"a", "b", "c"}, {}},
      // A DOS switch stays the switch: -COM is /COMpile, not -C OM.
      {{"-COM", "-compile", "-Cold"}, {"old"}, {"-COM", "-compile"}},
      // After `--` everything is a control file's name.
      {{"/P", "--", "-C", "--help", "/T"}, {}, {"/P", "=-C", "=--help", "=/T"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Parsed parsed = Parse(c.args);
    EXPECT_EQ(parsed.directories, c.directories);
    EXPECT_EQ(parsed.rest, c.rest);
    EXPECT_EQ(parsed.fault, "");
    // Matters for the row with --help after `--`: it must end up in rest without setting the flag.
    EXPECT_FALSE(parsed.help);
  }
}

TEST(CommandLineTest, LongOptionsAndTheirAbbreviations) {
  struct Case {
    Strings args;
    bool help, version, check, quiet;
    const char* fault;
  };
  // --d fits both --directory and --dry-run, while --dr is already unique. --check=yes sets the
  // flag as well as the fault; Run looks at the fault first, so no check is made.
  const Case cases[] = {
      {{"--help"}, true, false, false, false, ""},
      {{"--he"}, true, false, false, false, ""},
      {{"-h"}, true, false, false, false, ""},
      {{"/?"}, true, false, false, false, ""},
      {{"--version"}, false, true, false, false, ""},
      {{"--vers"}, false, true, false, false, ""},
      {{"-V"}, false, true, false, false, ""},
      {{"--check"}, false, false, true, false, ""},
      {{"--ch"}, false, false, true, false, ""},
      {{"--dry-run"}, false, false, true, false, ""},
      {{"--dr"}, false, false, true, false, ""},
      {{"-q"}, false, false, false, true, ""},
      {{"--quiet"}, false, false, false, true, ""},
      {{"--q"}, false, false, false, true, ""},
      {{"--d=x"}, false, false, false, false, "option '--d' is ambiguous"},
      {{"--bogus"}, false, false, false, false, "unrecognized option '--bogus'"},
      {{"--check=yes"}, false, false, true, false, "option '--check' doesn't allow an argument"},
      {{"--directory"}, false, false, false, false, "Missing directory after --directory"},
      {{"/T", "-C"}, false, false, false, false, "Missing directory after -C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Parsed parsed = Parse(c.args);
    EXPECT_EQ(parsed.help, c.help);
    EXPECT_EQ(parsed.version, c.version);
    EXPECT_EQ(parsed.check, c.check);
    EXPECT_EQ(parsed.quiet, c.quiet);
    EXPECT_EQ(parsed.fault, c.fault);
  }
  // -Q and -n stay DOS switches (a bad one and /Name).
  EXPECT_EQ(Parse({"-Q", "-n"}).rest, (Strings{"-Q", "-n"}));
}

TEST(CommandLineTest, VersionTextOfBothBuilds) {
  const char* licence =
      "License GPLv2+: GNU GPL version 2 or later <https://www.gnu.org/licenses/gpl-2.0.html>.\n"
      "This is free software: you are free to change and redistribute it.\n"
      "There is NO WARRANTY, to the extent permitted by law.\n";
  EXPECT_EQ(VersionText(kDosBuild),
            std::string("talven (TALVEN) 1.10\nTALVEN V1.10wb(DOS)\n") + kCopyrightLine + "\n" + licence);
  EXPECT_EQ(VersionText(kOs2Build),
            std::string("talven2 (TALVEN) 1.10\nTALVEN V1.10wb(OS/2)\n") + kCopyrightLine + "\n" + licence);
}

class QuietRunTest : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    platform.SetDate(1999, 1, 7, 9, 5, 3);
    WriteFile("COMPRESS.CTL", "");
  }
  void WriteControlFile(const std::string& extra) {
    WriteFile("TALVEN.CTL",
              "MAKE NETWORK 250\r\nNETADDRESS 2:250/0\r\nMASTER master\r\nUPDATE update\r\nOUTPATH out\r\n"
              "MESSAGES netmail\r\nOUTFILE NET250\r\n" +
                  extra + "DATA\r\nHost,250,Net,City,Op,49-40-555-0001,9600,CM\r\n");
  }
  // Clears both consoles so each run is judged on its own output. The context is new each time,
  // but the platform is shared: quiet is switched off again so that a later run without -q shows
  // its transcript.
  int RunWith(const Strings& args) {
    platform.console.clear();
    platform.errorConsole.clear();
    RunContext run(platform, kDosBuild);
    int status = RunWithContext(run, args);
    platform.SetQuiet(false);
    return status;
  }
};

// cron mails what a run prints: a quiet run prints nothing when all went
// well, and only what it says at its end (its summary and final status
// line) when the coordinator must look.
TEST_F(QuietRunTest, QuietRunPrintsOnlyTheEndOfAFailedRun) {
  WriteControlFile("");
  // Test mode adds 3 to the outcome, so 3 means outcome 0, no errors. ReportEnd speaks only for 2,
  // 5, 254 and 255.
  EXPECT_EQ(RunWith({"talven", "-q", "/T"}), 3);
  EXPECT_EQ(platform.console, "");
  EXPECT_EQ(platform.errorConsole, "");
  // Quiet covers the console, not the log; this also shows that the run reached its end.
  EXPECT_NE(LogText().find("SYSTEM Finish"), std::string::npos);

  // A hub's segment that is not there: the process run ends 2.
  WriteControlFile("FILES\r\nHUB 100 HUB100 2:250/100\r\n");
  const std::string final = "ERRORLEVEL 2 Process mode - one or more fatal errors encountered\n";
  EXPECT_EQ(RunWith({"talven", "--quiet", "/P"}), 2);
  // rfind from position 0 can match only at the very start, so neither the banner nor the
  // transcript may come before the summary.
  EXPECT_EQ(platform.console.rfind("Summary: process run, status 2 - fatal errors\n", 0), 0u) << platform.console;
  EXPECT_NE(platform.console.find("Edition: NET250.008 failed - segment file not found master/HUB100\n"),
            std::string::npos);
  // The leading newline makes sure the status stands on a line of its own.
  EXPECT_TRUE(platform.console.ends_with("\n" + final)) << platform.console;
  EXPECT_EQ(platform.errorConsole, "talven: " + final);

  // Without -q the transcript stays as it was; the line goes to stderr too.
  EXPECT_EQ(RunWith({"talven", "/P"}), 2);
  EXPECT_NE(platform.console.find("Processing"), std::string::npos);
  EXPECT_EQ(platform.console.substr(platform.console.size() - final.size()), final);
  EXPECT_EQ(platform.errorConsole, "talven: " + final);
}

// A stop repeats every line that had to be seen on stderr, led by the
// program's name; a quiet run shows them on stdout as well.
TEST_F(QuietRunTest, StopLinesGoToStandardError) {
  WriteControlFile("BOGUS statement\r\n");
  const Strings lines = {"Unknown control statement Line #8", "TALVEN.CTL Line #8: BOGUS statement",
                         "ABORT -- Errors in configuration file"};
  std::string out, errors;
  for (const std::string& line : lines) {
    out += line + "\n";
    errors += "talven2: " + line + "\n";
  }
  // RunWith is tied to the DOS build, so the OS/2 one gets its own context here. The fixture is
  // new for each test, so the consoles need no clearing.
  RunContext run(platform, kOs2Build);
  EXPECT_EQ(RunWithContext(run, {"talven2", "-q", "TALVEN.CTL", "/T"}), 255);
  platform.SetQuiet(false);
  EXPECT_EQ(platform.errorConsole, errors);
  EXPECT_EQ(platform.console, out);
}

}  // namespace
}  // namespace talven
