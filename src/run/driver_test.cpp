#include "run/driver.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

#include "fault_platform.h"
#include "run/build_variant.h"
#include "run/log.h"
#include "test_platform.h"

namespace talven {
namespace {

using testing::ContextTest;

TEST(SwitchTableTest, PrefixMatchingInTableOrder) {
  struct Case {
    const char* argument;
    int code;
  };
  const Case cases[] = {
      {"/P", kSwitchProcess},     {"/p", kSwitchProcess},      {"/PROCESS", kSwitchProcess},
      {"/process", kSwitchProcess}, {"/PXYZ", kSwitchProcess}, {"/T", kSwitchTest},
      {"/TESTALL", kSwitchTest},  // the /T row comes first
      {"/M=nodelist", kSwitchMerge}, {"/Merge", kSwitchMerge}, {"/N=MyNet", kSwitchName},
      {"/D", kSwitchDisplay},     {"/F", kSwitchForce},        {"/?", kSwitchHelp},
      {"/H", kSwitchHelp},        {"/help", kSwitchHelp},      {"/COM", kSwitchCompile},
      {"/compile", kSwitchCompile}, {"/CO", kSwitchNone},      {"/ALL", kSwitchTestAll},
      {"/allsegments", kSwitchTestAll}, {"/AL", kSwitchNone},  {"/STA", kSwitchStats},
      {"/STATS", kSwitchStats},   {"/LAS", kSwitchLast},       {"/LAT", kSwitchLate},
      {"/LA", kSwitchNone},       {"/ERR", kSwitchErrors},     {"/errors", kSwitchErrors},
      {"/X", kSwitchNone},        {"/", kSwitchNone},          {"", kSwitchNone},
      {"TALVEN.CTL", kSwitchNone}, {"P", kSwitchNone},
      // '-' leads a switch as well as '/'.
      {"-P", kSwitchProcess},     {"-t", kSwitchTest},         {"-ALL", kSwitchTestAll},
      {"-M=nodelist", kSwitchMerge}, {"-?", kSwitchHelp},      {"-", kSwitchNone},
      // An argument with a further '/' before any '=' is a path.
      {"/home/fido/talven.ctl", kSwitchNone}, {"/tmp/x", kSwitchNone}, {"/P/", kSwitchNone},
      {"/M=/home/fido/nodelist", kSwitchMerge}, {"/N=a/b", kSwitchName},
      {"ctl/talven.ctl", kSwitchNone},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchSwitch(c.argument), c.code) << "'" << c.argument << "'";
}

class DriverTest : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    platform.SetDate(1999, 1, 7, 9, 5, 3);
  }
  bool Handle(const std::string& argument) { return HandleArgument(ctx, argument); }
};

TEST_F(DriverTest, SwitchActions) {
  Handle("/p");
  Handle("/ALL");
  Handle("/F");
  Handle("/D");
  EXPECT_EQ(ctx.settings.SwitchProcess, 'Y');
  EXPECT_EQ(ctx.settings.SwitchTestAll, 'Y');
  EXPECT_EQ(ctx.settings.SwitchForce, 'Y');
  EXPECT_EQ(ctx.settings.SwitchDisplay, 'Y');
  EXPECT_EQ(ctx.settings.SwitchTest, 'N');
  Handle("/LATE");
  EXPECT_EQ(ctx.settings.SwitchLate, 'Y');
  EXPECT_EQ(ctx.settings.SwitchTest, 'Y');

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

TEST_F(DriverTest, MergeAndNameTakeTheTextAfterTheFirstEquals) {
  Handle("/M");
  Handle("/N");
  EXPECT_TRUE(ctx.settings.Merge.empty());
  EXPECT_TRUE(ctx.settings.Name.empty());
  Handle("/M=nodelist");
  Handle("/N=MyNet=2");
  EXPECT_EQ(ctx.settings.Merge, "NODELIST");
  EXPECT_EQ(ctx.settings.Name, "MyNet=2");
  Handle("/N=" + std::string(30, 'n'));
  EXPECT_EQ(ctx.settings.Name, std::string(20, 'n'));
  Handle("-M=/home/fido/nodelist");
  EXPECT_EQ(ctx.settings.Merge, "/HOME/FIDO/NODELIST");
}

TEST_F(DriverTest, CompileRemovesTheLookupFile) {
  WriteFile("QUICK.LST", "x");
  Handle("/COM");
  EXPECT_FALSE(Exists("QUICK.LST"));
}

TEST_F(DriverTest, ControlFileArgument) {
  WriteFile("MYNET.CTL", "");
  MakeDir("NET.DIR");
  WriteFile("NET.DIR/MYNET", "");
  // /X.CTL does not exist: dropped silently; MYNET becomes MYNET.CTL.
  Handle("/X");
  EXPECT_TRUE(ctx.settings.ControlFile.empty());
  Handle("mynet");
  EXPECT_EQ(ctx.settings.ControlFile, "mynet.CTL");
  // Once chosen, further non-switches are reported on the console only.
  Handle("other");
  EXPECT_EQ(platform.console, "Ignoring bad command in connand line <other>\n");
  EXPECT_EQ(ctx.settings.ControlFile, "mynet.CTL");

  ResetSettings(ctx.settings, ctx.segments);
  Handle("NET.DIR\\MYNET");  // the '.' in the directory name: no ".CTL"
  EXPECT_EQ(ctx.settings.ControlFile, "NET.DIR\\MYNET");

  ResetSettings(ctx.settings, ctx.segments);
  Handle(scratch + "/MYNET.CTL");  // an absolute POSIX path is no switch
  EXPECT_EQ(ctx.settings.ControlFile, scratch + "/MYNET.CTL");
}

TEST_F(DriverTest, OverLongArguments) {
  // 49 characters for the control file name.
  std::string longName(60, 'A');
  WriteFile(longName.substr(0, 45) + ".CTL", "");
  Handle(longName.substr(0, 45));
  EXPECT_EQ(ctx.settings.ControlFile.size(), 49u);
  // A longer name is not cut into the name of another file: it is not
  // taken, and the console says why.
  for (const std::string& name : {longName + ".CTL", longName.substr(0, 46)}) {
    ResetSettings(ctx.settings, ctx.segments);
    platform.console.clear();
    WriteFile(name.substr(0, 49), "");
    Handle(name);
    EXPECT_TRUE(ctx.settings.ControlFile.empty()) << name;
    EXPECT_EQ(platform.console, "Control file name too long <" + name + ">\n");
  }
  // 511 characters of command-line text.
  std::vector<std::string> args{"talven"};
  for (int i = 0; i < 100; ++i) args.push_back("/P1234567");
  std::string text = CommandLineText(args);
  EXPECT_EQ(text.size(), 511u);
  EXPECT_EQ(text.substr(0, 17), "talven /P1234567 ");
  EXPECT_EQ(CommandLineText({"talven", "/P", "MY.CTL"}), "talven /P MY.CTL ");
}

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

TEST_F(DriverTest, HelpEndsTheRunWithStatusZero) {
  WriteFile("TALVEN.CTL", "");
  EXPECT_EQ(RunWithContext(ctx, {"talven", "TALVEN.CTL", "/P", "/?", "/X"}), 0);
  std::string expected = "TALVEN V1.10wb(DOS)\n";
  EXPECT_EQ(platform.console.substr(0, expected.size()), expected);
  std::string help;
  for (const char* line : kHelpText) help += line;
  EXPECT_NE(platform.console.find(help), std::string::npos);
  EXPECT_EQ(platform.console.find("Ignoring"), std::string::npos);  // /X was not looked at
  EXPECT_TRUE(platform.console.size() > help.size() &&
              platform.console.substr(platform.console.size() - help.size()) == help);
  std::string log = LogText();
  EXPECT_NE(log.find("SYSTEM Start-up"), std::string::npos);
  EXPECT_NE(log.find("SYSTEM Finish"), std::string::npos);
  EXPECT_FALSE(ctx.log);
}

TEST_F(DriverTest, MissingControlFileStopsWith255) {
  WriteFile("DATA.TMP", "old");
  WriteFile("OUTFILE.TMP", "old");
  WriteFile("MSGTEXT.TMP", "old");
  EXPECT_EQ(RunWithContext(ctx, {"talven", "NOSUCH.CTL", "/T"}), 255);
  EXPECT_EQ(platform.console, "TALVEN V1.10wb(DOS)\n"
                              "Copyright (c) The TALVEN developers. Nodelist segment maintenance for coordinators.\n"
                              "Config File Not found assuming TALVEN.CTL\n"
                              "TALVEN.CTL Config File Not found\n"
                              "ABORT -- Errors in Command line               \n");
  const std::string stamp = "! 07-Jan-1999 09:05:03 - ";
  EXPECT_EQ(LogText(), "\r\n" + stamp + "SYSTEM Start-up                              \r\n" +
                           stamp + "Config File Not found assuming TALVEN.CTL\r\n" +
                           stamp + "TALVEN.CTL Config File Not found\r\n" +
                           stamp + "ABORT -- Errors in Command line              \r\n" +
                           stamp + "SYSTEM Finish                                \r\n");
  // The temporary files of an earlier run are gone.
  EXPECT_FALSE(Exists("DATA.TMP"));
  EXPECT_FALSE(Exists("OUTFILE.TMP"));
  EXPECT_FALSE(Exists("MSGTEXT.TMP"));
}

TEST_F(DriverTest, UnopenableLogStopsWith254BeforeAnythingElse) {
  MakeDir("TALVEN.LOG");
  WriteFile("DATA.TMP", "old");
  EXPECT_EQ(RunWithContext(ctx, {"talven", "/?"}), 254);
  EXPECT_NE(platform.console.find("Critial Error - Can not open TALVEN.LOG <"), std::string::npos);
  EXPECT_NE(platform.console.find("ERRORLEVEL 254 - Critial stop - I/O problem\n"), std::string::npos);
  EXPECT_EQ(platform.console.find("Nodelist production/testing utility"), std::string::npos);
  EXPECT_TRUE(Exists("DATA.TMP"));
}

TEST_F(DriverTest, SecondRunInTheSameDirectoryStopsUntouched) {
  std::unique_ptr<Lock> other = platform.TryLock("TALVEN.LCK");  // the run already active
  ASSERT_TRUE(other);
  WriteFile("TALVEN.CTL", "");
  WriteFile("TALVEN.LOG", "earlier\r\n");
  WriteFile("DATA.TMP", "theirs");
  WriteFile("OUTFILE.TMP", "theirs");
  WriteFile("MSGTEXT.TMP", "theirs");
  WriteFile("QUICK.LST", "theirs");
  EXPECT_EQ(RunWithContext(ctx, {"talven", "/COM", "/T"}), 254);
  EXPECT_EQ(platform.console, "TALVEN V1.10wb(DOS)\n"
                              "Copyright (c) The TALVEN developers. Nodelist segment maintenance for coordinators.\n"
                              "Another TALVEN run is active in this directory\n"
                              "ERRORLEVEL 254 - Critial stop - I/O problem\n");
  EXPECT_EQ(LogText(), "earlier\r\n! 07-Jan-1999 09:05:03 - Another TALVEN run is active in this directory\r\n");
  for (const char* name : {"DATA.TMP", "OUTFILE.TMP", "MSGTEXT.TMP", "QUICK.LST"}) EXPECT_EQ(ReadFile(name), "theirs");

  // Once the other run has ended the lock is free again.
  other.reset();
  RunContext next(platform, kDosBuild);
  EXPECT_EQ(RunWithContext(next, {"talven", "/?"}), 0);
}

// What a killed run left under temporary names in the directories the
// program writes is removed at start-up, links as links; nothing else is.
TEST_F(DriverTest, TemporaryLeftoversOfAKilledRunAreRemoved) {
  WriteFile("TALVEN.CTL",
            "MAKE NETWORK 250\r\nNETADDRESS 2:250/0\r\nMASTER master\r\nUPDATE update\r\nOUTPATH out\r\n"
            "MESSAGES netmail\r\nOUTFILE NET250\r\nDATA\r\nHost,250,Net,City,Op,49-40-555-0001,9600,CM\r\n");
  WriteFile("COMPRESS.CTL", "");
  WriteFile("outside", "precious");
  const char* leftovers[] = {"out/.NET250.359.Ab12Cd.talven-tmp", "master/.HUB100.359.talven-tmp",
                             "update/.HUB200.359.x0x0x0.talven-tmp", ".QUICK.LST.zzzzzz.talven-tmp"};
  for (const char* path : leftovers) WriteFile(path, "half");
  MakeDir("netmail");
  ASSERT_EQ(::symlink("../outside", "netmail/.2.msg.talven-tmp"), 0);
  WriteFile("master/.hidden", "theirs");
  WriteFile("master/HUB100.359", "kept");
  EXPECT_EQ(RunWithContext(ctx, {"talven", "TALVEN.CTL", "/T"}), 3);
  for (const char* dir : {".", "out", "master", "update", "netmail"}) EXPECT_TRUE(TemporariesIn(dir).empty()) << dir;
  EXPECT_EQ(ReadFile("outside"), "precious");
  EXPECT_EQ(ReadFile("master/.hidden"), "theirs");
  EXPECT_EQ(ReadFile("master/HUB100.359"), "kept");
}

TEST_F(DriverTest, LockFileThatCannotBeMadeDoesNotStopTheRun) {
  testing::FaultPlatform faulty(platform);
  RunContext fctx(faulty, kDosBuild);
  faulty.FailNth(testing::FaultOp::kLock, 1, EACCES);
  EXPECT_EQ(RunWithContext(fctx, {"talven", "/?"}), 0);
  EXPECT_NE(platform.console.find("Nodelist production/testing utility"), std::string::npos);
}

TEST_F(DriverTest, BothBuildsDifferOnlyInVersionAndTableSize) {
  EXPECT_STREQ(kDosBuild.versionLine, "TALVEN V1.10wb(DOS)");
  EXPECT_STREQ(kOs2Build.versionLine, "TALVEN V1.10wb(OS/2)");
  EXPECT_EQ(kDosBuild.duplicateCapacity, 5000);
  EXPECT_EQ(kOs2Build.duplicateCapacity, 30000);
}

}  // namespace
}  // namespace talven
