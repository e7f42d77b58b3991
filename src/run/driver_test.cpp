/*
 * Exercises the run driver at two depths. The first tests feed single arguments to MatchSwitch and
 * HandleArgument, or call CommandLineText and FinalStatus, and look at the settings and text that
 * result; the later ones pass whole argument lists to RunWithContext and compare exit status,
 * console, log and the files left in the scratch directory. Together they pin the start-up order:
 * help and directory options, then the presence of TALVEN.CTL and COMPRESS.CTL, then the log, then
 * the lock, and only then the removal of old temporary files. Status 255 stands for a command-line
 * or configuration stop, 254 for a log or lock problem. Several tests use an empty control file as
 * a marker: a run that gets through start-up ends with 255 at its missing MAKE.
 */
#include "run/driver.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "core/build_variant.h"
#include "core/log.h"
#include "fault_platform.h"
#include "run/command_line.h"
#include "test_platform.h"

namespace talven {
namespace {

using testing::ContextTest;

// Each row pairs an argument with its code, so a new switch needs rows for its shortest form, its
// full name and a near miss on either side. For example /LAS and /LAT are the shortest forms that
// tell LAST from LATE: /LA is too short and gives kSwitchBad, and /LATER runs past the end of the
// name and gives it too. A value is accepted after '=' for /M and /N, while /P=3 is bad.
TEST(SwitchTableTest, AbbreviationAndFurtherLettersOfTheName) {
  struct Case {
    const char* argument;
    int code;
  };
  const Case cases[] = {
      {"/P", kSwitchProcess},
      {"/p", kSwitchProcess},
      {"/PROCESS", kSwitchProcess},
      {"/process", kSwitchProcess},
      {"/Proc", kSwitchProcess},
      {"/T", kSwitchTest},
      {"/test", kSwitchTest},
      {"/M=nodelist", kSwitchMerge},
      {"/Merge", kSwitchMerge},
      {"/MERGE=x", kSwitchMerge},
      {"/N=MyNet", kSwitchName},
      {"/name=a=b", kSwitchName},
      {"/D", kSwitchDisplay},
      {"/display", kSwitchDisplay},
      {"/F", kSwitchForce},
      {"/Force", kSwitchForce},
      {"/?", kSwitchHelp},
      {"/H", kSwitchHelp},
      {"/help", kSwitchHelp},
      {"/COM", kSwitchCompile},
      {"/compile", kSwitchCompile},
      {"/ALL", kSwitchTestAll},
      {"/all", kSwitchTestAll},
      {"/STA", kSwitchStats},
      {"/STATS", kSwitchStats},
      {"/LAS", kSwitchLast},
      {"/last", kSwitchLast},
      {"/LAT", kSwitchLate},
      {"/Late", kSwitchLate},
      {"/ERR", kSwitchErrors},
      {"/errors", kSwitchErrors},
      // Other letters after the abbreviation, or too few, make a bad switch.
      {"/Frobnicate", kSwitchBad},
      {"/PXYZ", kSwitchBad},
      {"/TESTALL", kSwitchBad},
      {"/allsegments", kSwitchBad},
      {"/CO", kSwitchBad},
      {"/AL", kSwitchBad},
      {"/LA", kSwitchBad},
      {"/LATER", kSwitchBad},
      {"/STATISTICS", kSwitchBad},
      {"/HELPME", kSwitchBad},
      {"/?x", kSwitchBad},
      {"/MERGER=x", kSwitchBad},
      {"/P=3", kSwitchBad},
      {"/X", kSwitchBad},
      {"/", kSwitchBad},
      {"-", kSwitchBad},
      {"--help", kSwitchBad},
      {"-C", kSwitchBad},
      {"", kSwitchNone},
      {"TALVEN.CTL", kSwitchNone},
      {"P", kSwitchNone},
      // '-' leads a switch as well as '/'.
      {"-P", kSwitchProcess},
      {"-t", kSwitchTest},
      {"-ALL", kSwitchTestAll},
      {"-M=nodelist", kSwitchMerge},
      {"-?", kSwitchHelp},
      {"-h", kSwitchHelp},
      // An argument with a further '/' before any '=' is a path.
      {"/home/fido/talven.ctl", kSwitchNone},
      {"/tmp/x", kSwitchNone},
      {"/P/", kSwitchNone},
      {"/M=/home/fido/nodelist", kSwitchMerge},
      {"/N=a/b", kSwitchName},
      {"ctl/talven.ctl", kSwitchNone},
  };
  // The argument is printed in quotes so that a failure on the empty string can still be seen.
  for (const Case& c : cases) EXPECT_EQ(MatchSwitch(c.argument), c.code) << "'" << c.argument << "'";
}

// Fixture for the tests that need a context. The clock stands at 7 January 1999, 09:05:03, which
// is why expected log lines can carry the literal stamp "07-Jan-1999 09:05:03".
class DriverTest : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    platform.SetDate(1999, 1, 7, 9, 5, 3);
  }
  // Works on the fixture's one context, so the effects of successive calls add up until
  // ResetSettings is called.
  void Handle(const std::string& argument) { HandleArgument(ctx, argument); }
  // Holds the DOS build's version line, so a console comparison that starts with it fits only a
  // run made with kDosBuild.
  const std::string banner =
      "TALVEN V1.10wb(DOS)\n"
      "Copyright (c) The TALVEN developers. Nodelist segment maintenance for coordinators.\n";
};

// Switches accumulate in the settings as 'Y' or 'N' characters, and some set a second one: /LATE
// also turns on SwitchTest, while /STA and /ERR also turn on SwitchTestAll.
TEST_F(DriverTest, SwitchActions) {
  Handle("/p");
  Handle("/ALL");
  Handle("/F");
  Handle("/D");
  EXPECT_EQ(ctx.settings.SwitchProcess, 'Y');
  EXPECT_EQ(ctx.settings.SwitchTestAll, 'Y');
  EXPECT_EQ(ctx.settings.SwitchForce, 'Y');
  EXPECT_EQ(ctx.settings.SwitchDisplay, 'Y');
  // Checked before /LATE is handled, because that switch sets SwitchTest; at this point it shows
  // that /ALL alone leaves it off.
  EXPECT_EQ(ctx.settings.SwitchTest, 'N');
  Handle("/LATE");
  EXPECT_EQ(ctx.settings.SwitchLate, 'Y');
  EXPECT_EQ(ctx.settings.SwitchTest, 'Y');

  // Without this reset SwitchTestAll would still be 'Y' from /ALL, and the check after /STA would
  // prove nothing. The reset before /ERR has the same reason.
  ResetSettings(ctx.settings, ctx.segments);
  Handle("/STA");
  EXPECT_EQ(ctx.settings.SwitchStats, 'Y');
  EXPECT_EQ(ctx.settings.SwitchTestAll, 'Y');
  ResetSettings(ctx.settings, ctx.segments);
  Handle("/ERR");
  EXPECT_EQ(ctx.settings.SwitchErrors, 'Y');
  EXPECT_EQ(ctx.settings.SwitchTestAll, 'Y');
  Handle("/LAS");
  EXPECT_EQ(ctx.settings.SwitchLast, 'Y');
}

// The two values are treated differently: MERGE is stored in upper case, NAME keeps its letters as
// typed. Only the first '=' separates, so /N=MyNet=2 gives "MyNet=2".
TEST_F(DriverTest, MergeAndNameTakeTheTextAfterTheFirstEquals) {
  // Without '=' there is no value to take, and both fields stay empty.
  Handle("/M");
  Handle("/N");
  EXPECT_TRUE(ctx.settings.Merge.empty());
  EXPECT_TRUE(ctx.settings.Name.empty());
  Handle("/M=nodelist");
  Handle("/N=MyNet=2");
  EXPECT_EQ(ctx.settings.Merge, "NODELIST");
  EXPECT_EQ(ctx.settings.Name, "MyNet=2");
  // NAME holds 20 characters; the 30 given here are cut without a console line being checked.
  Handle("/N=" + std::string(30, 'n'));
  EXPECT_EQ(ctx.settings.Name, std::string(20, 'n'));
  // The slashes come after the '=', so the argument stays a switch and its path becomes the value.
  Handle("-M=/home/fido/nodelist");
  EXPECT_EQ(ctx.settings.Merge, "/HOME/FIDO/NODELIST");
}

// The file goes as soon as the argument is handled, not at a later stage of the run; hence a whole
// run must hold the lock before it handles its arguments.
TEST_F(DriverTest, CompileRemovesTheLookupFile) {
  WriteFile("QUICK.LST", "x");
  Handle("/COM");
  EXPECT_FALSE(Exists("QUICK.LST"));
}

// The field keeps the name as typed and gets ".CTL" added when the name holds no '.', so "mynet"
// becomes "mynet.CTL" although the file on disk is MYNET.CTL. The first name accepted stays.
TEST_F(DriverTest, ControlFileArgument) {
  WriteFile("MYNET.CTL", "");
  MakeDir("NET.DIR");
  WriteFile("NET.DIR/MYNET", "");
  // A bad switch is reported and never taken as a control file name.
  Handle("/X");
  EXPECT_TRUE(ctx.settings.ControlFile.empty());
  EXPECT_EQ(platform.console, "Ignoring bad command in connand line </X>\n");
  // Begins with the letter of /F, but the further letters do not follow FORCE, so the force switch
  // must stay off.
  Handle("/Frobnicate");
  EXPECT_EQ(ctx.settings.SwitchForce, 'N');
  // Drops the lines of the two bad switches, so that the later comparison sees the line for
  // "other" alone.
  platform.console.clear();
  Handle("mynet");
  EXPECT_EQ(ctx.settings.ControlFile, "mynet.CTL");
  // Once chosen, further non-switches are reported on the console only.
  Handle("other");
  EXPECT_EQ(platform.console, "Ignoring bad command in connand line <other>\n");
  EXPECT_EQ(ctx.settings.ControlFile, "mynet.CTL");

  // A control file is already chosen, and a second name would be refused; the reset makes room for
  // the next one.
  ResetSettings(ctx.settings, ctx.segments);
  Handle("NET.DIR\\MYNET");  // the '.' in the directory name: no ".CTL"
  EXPECT_EQ(ctx.settings.ControlFile, "NET.DIR\\MYNET");

  ResetSettings(ctx.settings, ctx.segments);
  Handle(scratch + "/MYNET.CTL");  // an absolute POSIX path is no switch
  EXPECT_EQ(ctx.settings.ControlFile, scratch + "/MYNET.CTL");
}

// The limits are checked at their edges: 45 letters and ".CTL" make exactly the 49 characters that
// the field takes.
TEST_F(DriverTest, OverLongArguments) {
  // 49 characters for the control file name.
  std::string longName(60, 'A');
  WriteFile(longName.substr(0, 45) + ".CTL", "");
  Handle(longName.substr(0, 45));
  EXPECT_EQ(ctx.settings.ControlFile.size(), 49u);
  // 511 characters of command-line text.
  std::vector<std::string> args{"talven"};
  // The uncut text would be 7 characters for "talven " and 100 times 10 for "/P1234567 ", 1007 in
  // all, well over the limit of 511.
  for (int i = 0; i < 100; ++i) args.push_back("/P1234567");
  std::string text = CommandLineText(args);
  EXPECT_EQ(text.size(), 511u);
  EXPECT_EQ(text.substr(0, 17), "talven /P1234567 ");
  // The blank follows the last argument as well, so the text ends in one.
  EXPECT_EQ(CommandLineText({"talven", "/P", "MY.CTL"}), "talven /P MY.CTL ");
}

// A named control file that is missing or too long stops the run before it
// touches any file: a longer name cut to the field's length, or TALVEN.CTL
// in its place, would be another net's configuration.
TEST_F(DriverTest, NamedControlFileThatCannotBeUsedStopsUntouched) {
  std::string longName(60, 'A');
  // This name is what cutting the 60-letter one to 49 characters would give. With it and
  // TALVEN.CTL both present, a run that cut the name or fell back to the default would find a file
  // and miss the expected stop.
  WriteFile(longName.substr(0, 49), "");
  WriteFile("TALVEN.CTL", "");
  struct Case {
    std::string argument;
    std::string line;
  };
  // The last row has 46 letters: it would fit by itself, but with ".CTL" it comes to 50
  // characters, one too many. The message shows the name as typed, without the added extension.
  const Case cases[] = {
      {"NOSUCH.CTL", "NOSUCH.CTL Config File Not found"},
      {"nosuch", "nosuch.CTL Config File Not found"},
      {"sub/NOSUCH.CTL", "sub/NOSUCH.CTL Config File Not found"},
      {longName + ".CTL", "Control file name too long <" + longName + ".CTL>"},
      {longName.substr(0, 46), "Control file name too long <" + longName.substr(0, 46) + ">"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    // Written afresh for each case, so the content check at the end of the loop speaks for this
    // run alone.
    for (const char* name : {"DATA.TMP", "OUTFILE.TMP", "MSGTEXT.TMP"}) WriteFile(name, "old");
    platform.console.clear();
    // A new context for each run keeps a control file name or switch of one case out of the next.
    RunContext run(platform, kDosBuild);
    // Switches stand on both sides of the name to show that neither gets the run past it.
    EXPECT_EQ(RunWithContext(run, {"talven", "/T", c.argument, "/P"}), 255);
    EXPECT_EQ(platform.console, banner + c.line + "\nABORT -- Errors in Command line\n");
    EXPECT_FALSE(Exists("TALVEN.LOG"));
    EXPECT_FALSE(Exists("TALVEN.LCK"));
    for (const char* name : {"DATA.TMP", "OUTFILE.TMP", "MSGTEXT.TMP"}) EXPECT_EQ(ReadFile(name), "old");
  }
}

// The expected help is put together from the driver's own tables, so a change of wording there
// needs no change here. The version text is spelled out in full and has no banner before it, since
// it contains those lines itself.
TEST_F(DriverTest, HelpAndVersionTouchNoFile) {
  std::string help;
  for (const char* line : kHelpText) help += line;
  // This table ends with a null pointer, unlike kHelpText, whose size is fixed by its type.
  for (const char* const* line = kOptionHelpText; *line; ++line) help += *line;
  const std::string version =
      "talven (TALVEN) 1.10\nTALVEN V1.10wb(DOS)\n"
      "Copyright (c) The TALVEN developers. Nodelist segment maintenance for coordinators.\n"
      "License GPLv2+: GNU GPL version 2 or later <https://www.gnu.org/licenses/gpl-2.0.html>.\n"
      "This is free software: you are free to change and redistribute it.\n"
      "There is NO WARRANTY, to the extent permitted by law.\n";
  struct Case {
    std::vector<std::string> args;
    std::string console;
  };
  const Case cases[] = {
      {{"talven", "--help"}, banner + help},
      {{"talven", "-h"}, banner + help},
      {{"talven", "/H"}, banner + help},
      {{"talven", "/?"}, banner + help},
      {{"talven", "-HELP"}, banner + help},
      // Arguments before or after the help switch are not looked at.
      {{"talven", "TALVEN.CTL", "/P", "/?", "/X"}, banner + help},
      {{"talven", "NOSUCH.CTL", "-C", "nosuchdir", "--help"}, banner + help},
      {{"talven", "--he"}, banner + help},
      {{"talven", "-q", "--help"}, banner + help},
      {{"talven", "--version"}, version},
      {{"talven", "--vers"}, version},
      {{"talven", "-V", "/P"}, version},
  };
  // With a control file present, a run that went past the help would not stop for want of one, and
  // the status 0 and the absent log are the better proof.
  WriteFile("TALVEN.CTL", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    platform.console.clear();
    RunContext run(platform, kDosBuild);
    EXPECT_EQ(RunWithContext(run, c.args), 0);
    EXPECT_EQ(platform.console, c.console);
    EXPECT_FALSE(Exists("TALVEN.LOG"));
    EXPECT_FALSE(Exists("TALVEN.LCK"));
  }
}

// -C DIR and --directory=DIR go into DIR before the lock and the log, so
// that every file of the run is found there.
TEST_F(DriverTest, DirectoryOptionComesFirst) {
  // The directories are nested so that repeated options can be tried: each is taken relative to
  // the one before, and "-C net" followed by "-C sub" ends in net/sub.
  MakeDir("net/sub");
  // Both files exist only in net/sub, so the run gets as far as the MAKE check only if it has
  // really gone there.
  WriteFile("net/sub/MY.CTL", "");
  WriteFile("net/sub/COMPRESS.CTL", "");
  // The same place is reached by separate and attached values, by '=' and by a shortened long
  // option. In the last list "--" ends the options and MY is still taken as the control file.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"talven", "-C", "net", "/T", "-C", "sub", "MY"},
        std::vector<std::string>{"talven", "--directory=net/sub", "MY.CTL"},
        std::vector<std::string>{"talven", "--directory", "net/sub", "MY.CTL"},
        std::vector<std::string>{"talven", "-Cnet", "--dir", "sub", "MY.CTL"},
        std::vector<std::string>{"talven", "--dir=net", "/T", "-Csub", "--", "MY"}}) {
    SCOPED_TRACE(args[1]);
    RunContext run(platform, kDosBuild);
    // The run goes on in net/sub up to the empty control file's missing MAKE.
    EXPECT_EQ(RunWithContext(run, args), 255);
    // The run changes the working directory of the whole test process. Without going back, the
    // relative paths below and the next case would start from net/sub.
    std::filesystem::current_path(scratch);
    EXPECT_NE(ReadFile("net/sub/TALVEN.LOG").find("Make Directive does not indicate a number"), std::string::npos);
    EXPECT_FALSE(Exists("TALVEN.LOG"));
    EXPECT_FALSE(Exists("TALVEN.LCK"));
    // A log left here would satisfy the search of the next case even if that run wrote none.
    std::filesystem::remove("net/sub/TALVEN.LOG");
  }
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  // None of these gets as far as a log. "--d" is refused as ambiguous, although the longer "--dir"
  // is accepted above.
  const Case cases[] = {
      {{"talven", "-C", "nosuchdir", "/T"}, "Can not change to directory nosuchdir <"},
      {{"talven", "--directory=", "/T"}, "Can not change to directory  <empty name>"},
      {{"talven", "/T", "-C"}, "Missing directory after -C"},
      {{"talven", "/T", "--directory"}, "Missing directory after --directory"},
      {{"talven", "--d=net"}, "option '--d' is ambiguous"},
      {{"talven", "--nosuch"}, "unrecognized option '--nosuch'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    platform.console.clear();
    RunContext run(platform, kDosBuild);
    EXPECT_EQ(RunWithContext(run, c.args), 255);
    // Only the beginning is compared, because a directory that can not be entered adds the
    // system's own error text after the '<'.
    EXPECT_EQ(platform.console.find(banner + c.line), 0u) << platform.console;
    EXPECT_NE(platform.console.find("ABORT -- Errors in Command line\n"), std::string::npos);
    EXPECT_FALSE(Exists("TALVEN.LOG"));
  }
}

// A test run adds 3 to its level, so level 1 gives status 4. When both switches are set the
// process wording and the plain level win, when neither is set nothing is printed and the status
// is 0, and 254 is passed on unraised in either mode.
TEST_F(DriverTest, FinalStatusLines) {
  struct Case {
    char process, test;
    int level;
    int status;
    const char* line;
  };
  const Case cases[] = {
      {'Y', 'N', 0, 0, "ERRORLEVEL 0 Process mode - no errors encountered\n"},
      {'Y', 'N', 1, 1, "ERRORLEVEL 1 Process mode - no fatal errors encuntered\n"},
      {'Y', 'N', 2, 2, "ERRORLEVEL 2 Process mode - one or more fatal errors encountered\n"},
      {'N', 'Y', 0, 3, "ERRORLEVEL 3 Test mode - no errors encountered\n"},
      {'N', 'Y', 1, 4, "ERRORLEVEL 4 Test mode - no fatal errors encuntered\n"},
      {'N', 'Y', 2, 5, "ERRORLEVEL 5 Test mode - one or more fatal errors encountered\n"},
      {'Y', 'Y', 1, 1, "ERRORLEVEL 1 Process mode - no fatal errors encuntered\n"},
      {'N', 'N', 2, 0, ""},
      {'Y', 'N', 254, 254, "ERRORLEVEL 254 - Critial stop - I/O problem\n"},
      {'N', 'Y', 254, 254, "ERRORLEVEL 254 - Critial stop - I/O problem\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    platform.console.clear();
    ctx.settings.SwitchProcess = c.process;
    ctx.settings.SwitchTest = c.test;
    EXPECT_EQ(FinalStatus(ctx, c.level), c.status);
    EXPECT_EQ(platform.console, c.line);
  }
}

// A run started where the net's files are not (/, $HOME) leaves nothing
// there: no log, no lock, and no temporary file is removed. The stop says
// where it looked, on the console and, led by the program's name, on
// standard error.
TEST_F(DriverTest, MissingConfigurationFilesStopBeforeAnyFileIsWritten) {
  // The message names the directory searched, and the scratch path is known only at run time.
  std::string here = platform.CurrentDirectory();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> files;
    std::vector<std::string> lines;
  };
  // In the second case the control file lies in net/, yet the line about COMPRESS.CTL names the
  // current directory: a control file's path does not move the run.
  const Case cases[] = {
      {"no TALVEN.CTL",
       {"talven", "/T"},
       {},
       {"Config File Not found assuming TALVEN.CTL", "TALVEN.CTL Config File Not found",
        "No TALVEN.CTL in " + here + ". Run TALVEN in the net's directory, or name that with -C DIR",
        "ABORT -- Errors in Command line"}},
      {"no COMPRESS.CTL beside the named control file",
       {"talven", "net/TALVEN.CTL", "/P"},
       {"net/TALVEN.CTL"},
       {"COMPRESS.CTL Archiver Config File Not found",
        "No COMPRESS.CTL in " + here + ". Run TALVEN in the net's directory, or name that with -C DIR",
        "ABORT -- Errors in configuration file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The control file has its MAKE and DATA statements, so the stop can not come from a missing
    // MAKE.
    for (const std::string& file : c.files) WriteFile(file, "MAKE NETWORK 250\r\nDATA\r\n,1,A,B,C,1-2-3-4,300,CM\r\n");
    for (const char* name : {"DATA.TMP", "OUTFILE.TMP", "MSGTEXT.TMP"}) WriteFile(name, "old");
    platform.console.clear();
    platform.errorConsole.clear();
    RunContext run(platform, kDosBuild);
    EXPECT_EQ(RunWithContext(run, c.args), 255);
    // The banner belongs to the console alone; standard error gets just the message lines, each
    // led by "talven: ".
    std::string console = banner, errors;
    for (const std::string& line : c.lines) {
      console += line + "\n";
      errors += "talven: " + line + "\n";
    }
    EXPECT_EQ(platform.console, console);
    EXPECT_EQ(platform.errorConsole, errors);
    EXPECT_FALSE(Exists("TALVEN.LOG"));
    EXPECT_FALSE(Exists("TALVEN.LCK"));
    for (const char* name : {"DATA.TMP", "OUTFILE.TMP", "MSGTEXT.TMP"}) EXPECT_EQ(ReadFile(name), "old");
  }
}

TEST_F(DriverTest, UnopenableLogStopsWith254BeforeAnythingElse) {
  // A directory under the log's name makes the open fail. The two configuration files below are
  // needed because their absence would stop the run earlier, with 255.
  MakeDir("TALVEN.LOG");
  WriteFile("TALVEN.CTL", "");
  WriteFile("COMPRESS.CTL", "");
  WriteFile("DATA.TMP", "old");
  EXPECT_EQ(RunWithContext(ctx, {"talven", "/T"}), 254);
  EXPECT_NE(platform.console.find("Critial Error - Can not open TALVEN.LOG <"), std::string::npos);
  EXPECT_NE(platform.console.find("ERRORLEVEL 254 - Critial stop - I/O problem\n"), std::string::npos);
  // The old temporary file is still there, which shows that clearing comes after the log has been
  // opened.
  EXPECT_TRUE(Exists("DATA.TMP"));
}

TEST_F(DriverTest, SecondRunInTheSameDirectoryStopsUntouched) {
  // The test itself plays the other run and holds the lock as long as this pointer lives.
  std::unique_ptr<Lock> other = platform.TryLock("TALVEN.LCK");  // the run already active
  ASSERT_TRUE(other);
  WriteFile("TALVEN.CTL", "");
  WriteFile("COMPRESS.CTL", "");
  WriteFile("TALVEN.LOG", "earlier\r\n");
  WriteFile("DATA.TMP", "theirs");
  WriteFile("OUTFILE.TMP", "theirs");
  WriteFile("MSGTEXT.TMP", "theirs");
  WriteFile("QUICK.LST", "theirs");
  // /COM would remove QUICK.LST if it were handled, so the file's survival shows that the lock is
  // tried before the switches take effect.
  EXPECT_EQ(RunWithContext(ctx, {"talven", "/COM", "/T"}), 254);
  EXPECT_EQ(platform.console,
            "TALVEN V1.10wb(DOS)\n"
            "Copyright (c) The TALVEN developers. Nodelist segment maintenance for coordinators.\n"
            "Another TALVEN run is active in this directory\n"
            "ERRORLEVEL 254 - Critial stop - I/O problem\n");
  // The log is opened before the lock is tried, so the refused run adds its one line after the
  // earlier text and no start-up entry.
  EXPECT_EQ(LogText(), "earlier\r\n! 07-Jan-1999 09:05:03 - Another TALVEN run is active in this directory\r\n");
  for (const char* name : {"DATA.TMP", "OUTFILE.TMP", "MSGTEXT.TMP", "QUICK.LST"}) EXPECT_EQ(ReadFile(name), "theirs");

  // Once the other run has ended the lock is free again.
  other.reset();
  RunContext next(platform, kDosBuild);
  EXPECT_EQ(RunWithContext(next, {"talven", "/T"}), 255);  // on to the empty control file's missing MAKE
  EXPECT_NE(LogText().find("SYSTEM Start-up"), std::string::npos);
}

// A link planted at TALVEN.LCK (a dangling one would make the run create
// its target anywhere, /etc/nologin as root) is not followed, nor is a
// FIFO opened as the lock: the run stops before it writes anything.
TEST_F(DriverTest, LockNameThatIsNoRegularFileStopsTheRun) {
  WriteFile("TALVEN.CTL", "");
  WriteFile("COMPRESS.CTL", "");  // the lock is taken once both are found
  MakeDir("outside");
  WriteFile("outside/kept", "kept");
  // The first target does not exist and must not be created; the second does and must keep its
  // content.
  for (const char* target : {"outside/nologin", "outside/kept"}) {
    SCOPED_TRACE(target);
    ASSERT_EQ(::symlink(target, "TALVEN.LCK"), 0);
    platform.console.clear();
    RunContext run(platform, kDosBuild);
    EXPECT_EQ(RunWithContext(run, {"talven", "/T"}), 254);
    EXPECT_NE(platform.console.find("Critial Error - TALVEN.LCK is not a regular file\n"), std::string::npos);
    EXPECT_FALSE(Exists("outside/nologin"));
    EXPECT_EQ(ReadFile("outside/kept"), "kept");
    // The link has to go before the next round, since symlink fails when the name is already
    // there.
    ASSERT_EQ(::unlink("TALVEN.LCK"), 0);
  }
  // Opening a FIFO can block until its other end is opened, so a run that opened this one might
  // hang instead of returning 254.
  ASSERT_EQ(::mkfifo("TALVEN.LCK", 0644), 0);
  RunContext run(platform, kDosBuild);
  EXPECT_EQ(RunWithContext(run, {"talven", "/T"}), 254);
  EXPECT_NE(LogText().find("! 07-Jan-1999 09:05:03 - Critial Error - TALVEN.LCK is not a regular file\r\n"),
            std::string::npos);
}

// What a killed run left under temporary names in the directories the
// program writes is removed at start-up, links as links; nothing else is.
TEST_F(DriverTest, TemporaryLeftoversOfAKilledRunAreRemoved) {
  // The directories named here are the ones searched for leftovers, along with the current one;
  // each gets one below.
  WriteFile("TALVEN.CTL",
            "MAKE NETWORK 250\r\nNETADDRESS 2:250/0\r\nMASTER master\r\nUPDATE update\r\nOUTPATH out\r\n"
            "MESSAGES netmail\r\nOUTFILE NET250\r\nDATA\r\nHost,250,Net,City,Op,49-40-555-0001,9600,CM\r\n");
  WriteFile("COMPRESS.CTL", "");
  WriteFile("outside", "precious");
  // What marks a leftover is the leading dot together with the ending ".talven-tmp"; the part
  // between varies from row to row.
  const char* leftovers[] = {"out/.NET250.359.Ab12Cd.talven-tmp", "master/.HUB100.359.talven-tmp",
                             "update/.HUB200.359.x0x0x0.talven-tmp", ".QUICK.LST.zzzzzz.talven-tmp"};
  for (const char* path : leftovers) WriteFile(path, "half");
  // Needed before the link is made, because symlink creates no directories.
  MakeDir("netmail");
  // The target is relative to netmail/ and so leads to the file "outside". Removing the link must
  // leave that file's content alone.
  ASSERT_EQ(::symlink("../outside", "netmail/.2.msg.talven-tmp"), 0);
  // Has the leading dot but not the ending, so it must stay; the numbered segment file below has
  // neither.
  WriteFile("master/.hidden", "theirs");
  WriteFile("master/HUB100.359", "kept");
  // Level 0 in test mode, raised by 3.
  EXPECT_EQ(RunWithContext(ctx, {"talven", "TALVEN.CTL", "/T"}), 3);
  for (const char* dir : {".", "out", "master", "update", "netmail"}) EXPECT_TRUE(TemporariesIn(dir).empty()) << dir;
  EXPECT_EQ(ReadFile("outside"), "precious");
  EXPECT_EQ(ReadFile("master/.hidden"), "theirs");
  EXPECT_EQ(ReadFile("master/HUB100.359"), "kept");
}

// SIGTERM arriving while the edition is being written: the run ends at
// its next step with 2 and "Stopped by signal 15" (in the log and on
// standard error), the edition never takes its name, its temporary file
// is gone, and the next run publishes as if the stopped one had not been.
TEST_F(DriverTest, StopSignalDuringCompilationPublishesNothing) {
  // Raises the stop by what is on disk rather than by time, so the signal comes at the same point
  // in every run: the first poll that finds a temporary file in out/.
  class SignalledWhileWriting : public testing::TestPlatform {
   public:
    // The signal counts as arrived once a temporary file stands in out/.
    int StopSignal() override {
      // Once set, the flag stays set, so the signal still counts after the temporary file has been
      // removed.
      if (!arrived)
        for (const KindedEntry& e : ListDirectory("out"))
          if (e.name.find(".talven-tmp") != std::string::npos) arrived = true;
      // Clearing `enabled` silences the signal for the second run even though `arrived` remains
      // true.
      return arrived && enabled ? 15 : 0;
    }
    bool enabled = true;
    bool arrived = false;
  } signalled;
  // This platform is separate from the fixture's and needs the same date; its console texts are
  // also its own.
  signalled.now = platform.now;
  WriteFile("TALVEN.CTL",
            "MAKE NETWORK 250\r\nNETADDRESS 2:250/0\r\nMASTER master\r\nUPDATE update\r\nOUTPATH out\r\n"
            "OUTFILE NET250\r\nDATA\r\nHost,250,Net,City,Op,49-40-555-0001,9600,CM\r\n");
  WriteFile("COMPRESS.CTL", "");
  MakeDir("master");
  MakeDir("update");
  MakeDir("out");
  {
    // The inner block ends the first context before the log is read and the second run begins.
    RunContext sctx(signalled, kDosBuild);
    EXPECT_EQ(RunWithContext(sctx, {"talven", "TALVEN.CTL", "/P"}), 2);
  }
  // Makes sure that the stop came while the edition was being written, as the poll had to see its
  // temporary file.
  EXPECT_TRUE(signalled.arrived);
  EXPECT_NE(LogText().find("Stopped by signal 15"), std::string::npos);
  EXPECT_NE(signalled.errorConsole.find("talven: Stopped by signal 15\n"), std::string::npos);
  for (const KindedEntry& e : signalled.ListDirectory("out")) ADD_FAILURE() << "left in out/: " << e.name;
  EXPECT_TRUE(TemporariesIn(".").empty());

  signalled.enabled = false;
  RunContext again(signalled, kDosBuild);
  // Levels 0 and 1 both publish, so either is accepted; what counts is that out/ is no longer
  // empty.
  EXPECT_LE(RunWithContext(again, {"talven", "TALVEN.CTL", "/P"}), 1);
  EXPECT_FALSE(signalled.ListDirectory("out").empty());
}

// A lock file that can not be made is let pass, unlike a lock that is held or a name that is no
// regular file, which both end in 254.
TEST_F(DriverTest, LockFileThatCannotBeMadeDoesNotStopTheRun) {
  testing::FaultPlatform faulty(platform);
  RunContext fctx(faulty, kDosBuild);
  WriteFile("TALVEN.CTL", "");
  WriteFile("COMPRESS.CTL", "");
  // Fails the first lock request with "permission denied"; all else goes through to the fixture's
  // platform.
  faulty.FailNth(testing::FaultOp::kLock, 1, EACCES);
  EXPECT_EQ(RunWithContext(fctx, {"talven", "/T"}), 255);  // on to the empty control file's missing MAKE
  EXPECT_NE(LogText().find("Make Directive does not indicate a number"), std::string::npos);
}

// Compares the two constants without a run. The banner expected above rests on the DOS line given
// here.
TEST_F(DriverTest, BothBuildsDifferOnlyInVersionAndTableSize) {
  EXPECT_STREQ(kDosBuild.versionLine, "TALVEN V1.10wb(DOS)");
  EXPECT_STREQ(kOs2Build.versionLine, "TALVEN V1.10wb(OS/2)");
  EXPECT_EQ(kDosBuild.duplicateCapacity, 5000);
  EXPECT_EQ(kOs2Build.duplicateCapacity, 30000);
}

}  // namespace
}  // namespace talven
