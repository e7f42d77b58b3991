/*
 * Checks how CompleteConfiguration turns the settings read from a control file into the ones a run
 * works with, and how EnsureDirectory reacts when a directory can't be made. The usual path is
 * Configure, which writes TALVEN.CTL and passes it to ReadControlFile, then CompleteConfiguration,
 * then assertions on ctx.settings, ctx.segments and the log text. The log is opened before the
 * code under test and closed by Log(), so a test that needs more log output afterwards has to open
 * it again. Configurations that must fail go through CompleteStopping, which expects a RunStop
 * instead of a return.
 */
#include "config/completion.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/text.h"
#include "config/control_file.h"
#include "core/log.h"
#include "core/run_stop.h"
#include "test_platform.h"

namespace talven {
namespace {

// Holds a context with an open log and settings for network 250. A test can complete these
// directly, as the defaults test does, or replace them through Configure.
class CompletionTest : public testing::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    ASSERT_EQ(OpenLog(ctx), 0);
    // Many of the checked lines are logged at level 5, the highest level, so a lower setting could
    // hide them from the tests.
    ctx.settings.LogLevel = 5;
    // Thursday 7 January 1999: this week's publishing day (Friday) is day 8.
    ctx.settings.MakeLevel = kLevelNetwork;
    ctx.settings.MakeNumber = 250;
    ctx.settings.OutFile = "NET250";
  }

  // Reads a control file into a fresh configuration (the log stays open).
  void Configure(const std::string& text) {
    // Handlers such as HandleMerge and HandleNetAddress keep a value that is already set, so a
    // second Configure in the same test needs a reset or the earlier value would win.
    ResetSettings(ctx.settings, ctx.segments);
    // Set after the reset, so that level 5 holds while the control file is read, whatever the
    // reset leaves here. A LOGLEVEL statement in the text would still change it.
    ctx.settings.LogLevel = 5;
    WriteFile("TALVEN.CTL", text);
    ctx.settings.ControlFile = "TALVEN.CTL";
    // A failed ASSERT leaves Configure but not the test that called it, so later failures in the
    // same test may just follow from this one.
    ASSERT_EQ(ReadControlFile(ctx), 0);
    --ctx.settings.SegmentCount;
  }

  // Closes the log before reading it back, so further log checks need a new OpenLog. Carriage
  // returns are dropped so that the expected texts can end in a plain newline.
  std::string Log() {
    CloseLog(ctx);
    std::string out;
    for (char c : LogText())
      if (c != '\r') out.push_back(c);
    return out;
  }

  // Completes a configuration that must stop; gives the log.
  std::string CompleteStopping() {
    // ADD_FAILURE doesn't leave the function, so a configuration that wrongly completes still gets
    // its log checked and returned. Status 255 marks a configuration stop, unlike the 254
    // ReadControlFile returns when it can't open a file.
    try {
      CompleteConfiguration(ctx);
      ADD_FAILURE() << "no configuration stop";
    } catch (const RunStop& stop) {
      EXPECT_EQ(stop.status, 255);
    }
    std::string log = Log();
    EXPECT_NE(log.find("ABORT -- Errors in configuration file"), std::string::npos) << log;
    return log;
  }

  // Ends in "/" because completed directory settings do, so a file name can be appended directly.
  std::string Cwd() { return platform.CurrentDirectory() + "/"; }

  // Builds a whole log line for the test clock: Stamped('#', "x") gives "# 07-Jan-1999 09:05:03 -
  // x" and a newline. The newline matters, since without it a search would also accept a line that
  // goes on after the expected text.
  static std::string Stamped(char letter, const std::string& text) {
    return std::string(1, letter) + " 07-Jan-1999 09:05:03 - " + text + "\n";
  }
};

// Calls no Configure: it completes the bare settings of SetUp, so what it finds beyond level,
// number and output file is a default.
TEST_F(CompletionTest, DefaultsForAMinimalControlFile) {
  CompleteConfiguration(ctx);
  const ControlSettings& s = ctx.settings;
  EXPECT_EQ(s.Master.str(), Cwd());
  EXPECT_EQ(s.Update.str(), Cwd());
  EXPECT_EQ(s.OutPath.str(), Cwd());
  // The extension is the day of the year of the publishing day in three digits: Friday 8 January
  // is day 8, hence 008.
  EXPECT_EQ(s.OutFile.str(), Cwd() + "NET250.008");
  EXPECT_EQ(s.OutFileCleanup, 'N');
  EXPECT_TRUE(s.Uploads.empty());
  EXPECT_TRUE(s.MailFiles.empty());
  EXPECT_TRUE(s.BadFiles.empty());
  EXPECT_TRUE(s.Messages.empty());
  EXPECT_TRUE(s.OutDiff.empty());
  EXPECT_EQ(s.Name.view(), "Network");
  EXPECT_EQ(s.Publish.view(), "Friday");
  // The leading comma belongs to the stored form; HandleBaudRate writes the same shape for a list
  // the user gives.
  EXPECT_EQ(s.BaudRate.view(), ",300,1200,2400,4800,9600");
  EXPECT_EQ(s.BaudRates[4], 9600);
  // Five default rates fill entries 0 to 4. A zero marks the entries after the last rate.
  EXPECT_EQ(s.BaudRates[5], 0);
  EXPECT_EQ(s.CopyRight.str(), Cwd() + "CPRRIGHT.TXT");
  EXPECT_EQ(s.PvtLevel, kLevelNetwork);
  // Entry 0 is the run's own segment. With no NETADDRESS the zone is 1, and for a network the make
  // number 250 becomes the net, with node 0.
  const SegmentFileEntry& own = ctx.segments[0];
  EXPECT_EQ(own.FileName.view(), "DATA.TMP");
  EXPECT_EQ(own.Level, kLevelNetwork);
  EXPECT_EQ(own.Zone, 1);
  EXPECT_EQ(own.Net, 250);
  EXPECT_EQ(own.Node, 0);

  std::string log = Log();
  // Each line is searched for on its own, so the order of the notices isn't checked here.
  for (const std::string& line : {
           Stamped('#', "No Publish statement - Publish default : Friday"),
           Stamped('#', "No Process statement - Processing day not set"),
           Stamped('#', "No Merge statement - Merging not done"),
           Stamped('#', "No BaudRates statement - Def 300,1200,2400,4800,9600"),
           Stamped(':', "No Master statement Assuming Current Directory"),
           Stamped(':', "No Uploads statement NotScanned"),
           Stamped('*', "No MailFiles statement Can not receive segments"),
           Stamped('+', "No Update statement Assuming Current Directory"),
           Stamped('+', "No BadFiles statement - Files will be deleted"),
           Stamped('#', "No OutPath statement Assuming Master Directory"),
           Stamped('#', "No OutDiff statement - Diff not produced"),
           Stamped('*', "No Messages will be send including Attached segments"),
           Stamped('#', "CopyRight File not found - None appended"),
           Stamped('#', "Prolog File not found - None appended"),
           Stamped('#', "Epilog File not found - None appended"),
           Stamped(' ', "No Comments statement - Nothing done."),
           Stamped(' ', "Make Directive does not contain a source file"),
           Stamped(' ', "Default - Private nodes are restricted to NETWORK/HUB level."),
       })
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
}

// The inputs cover three spellings: "new\" with a trailing backslash, "have" with no separator and
// "have/" with one. They must come out as "new/", "have/" and "have/", with the separator neither
// missing nor doubled.
TEST_F(CompletionTest, DirectoriesAreCreatedAndEndInASeparator) {
  MakeDir("have");
  Configure(
      "MAKE HUB 100\nNETADDRESS 2:250/0\nOUTFILE HUB100\nCLEANUP\nOUTDIFF HUBDIFF\n"
      "MASTER new\\\nUPDATE have\nOUTPATH have/\nUPLOADS up\nMAILFILES in\nBADFILES bad\nMESSAGES mail\n");
  CompleteConfiguration(ctx);
  const ControlSettings& s = ctx.settings;
  EXPECT_EQ(s.Master.view(), "new/");
  EXPECT_EQ(s.Update.view(), "have/");
  EXPECT_EQ(s.OutPath.view(), "have/");
  EXPECT_EQ(s.Messages.view(), "mail/");
  for (const char* dir : {"new", "up", "in", "bad", "mail"}) EXPECT_TRUE(platform.IsDirectory(dir)) << dir;
  EXPECT_EQ(s.OutFile.view(), "have/HUB100.008");
  EXPECT_EQ(s.OutFileCleanup, 'Y');
  EXPECT_EQ(s.OutDiff.view(), "have/HUBDIFF.008");
  // For a hub the make number 100 is the node, and the net comes from NETADDRESS 2:250/0.
  EXPECT_EQ(ctx.segments[0].Net, 250);
  EXPECT_EQ(ctx.segments[0].Node, 100);
  EXPECT_EQ(ctx.segments[0].NotifyAddress.view(), "2:250/0");
  std::string log = Log();
  EXPECT_NE(log.find(Stamped('*', "Master Directory not found - Creating")), std::string::npos) << log;
  EXPECT_EQ(log.find("Update Directory not found"), std::string::npos) << log;
  EXPECT_EQ(log.find("OutPath Directory not found"), std::string::npos) << log;
}

// A directory made because it was missing is said on the console too, with
// its statement and control-file line, after the log's own line; one the
// segments arrive in is a must-see warning naming the path. A run without
// NETADDRESS says so.
TEST_F(CompletionTest, DirectoriesMadeAndAMissingNetAddressAreSaid) {
  MakeDir("have");
  Configure("MAKE HUB 100\nOUTFILE HUB100\nMASTER new\nUPDATE have\nMAILFILES mailfles\nUPLOADS have\n");
  CompleteConfiguration(ctx);
  // MASTER stands on the third line of the control file. That number comes from
  // ctx.statementLines, which is filled while the file is read.
  const std::string made = "MASTER directory new did not exist and was made (TALVEN.CTL Line #3)";
  const std::string warning =
      "Warning MAILFILES directory mailfles did not exist and was made empty (TALVEN.CTL Line #5) - no file can "
      "have arrived there; check the path";
  const std::string noAddress = "No NetAddress statement - every message goes from 0:0/0";
  std::string log = Log();
  // Searching for the two stamped lines joined together proves that the second follows the first
  // directly.
  EXPECT_NE(log.find(Stamped('*', "Master Directory not found - Creating") + Stamped('*', made)), std::string::npos)
      << log;
  EXPECT_NE(log.find(Stamped('*', "MailFiles Directory not found - Creating") + Stamped('!', warning)),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(Stamped('*', noAddress)), std::string::npos) << log;
  for (const std::string& text : {made, warning, noAddress}) {
    EXPECT_NE(platform.console.find(text + "\n"), std::string::npos) << text << "\n" << platform.console;
    EXPECT_NE(std::find(ctx.record.notices.begin(), ctx.record.notices.end(), text), ctx.record.notices.end()) << text;
  }
  // UPDATE names the directory made at the start of the test, so nothing may be said about it.
  EXPECT_EQ(platform.console.find("UPDATE directory"), std::string::npos);
}

// Runs one faulty control file per case. The message is compared up to the line end, so the blank
// after "number" in the first case counts.
TEST_F(CompletionTest, FatalFindingsStopTheRun) {
  struct Case {
    const char* control;
    const char* message;
  } cases[] = {
      {"MAKE HUB\nOUTFILE X\n", "Make Directive does not indicate a number "},
      {"MAKE NETWORK 250\n", "No OutFile statement critical error"},
      {"MAKE NETWORK 250\nOUTFILE NET250.TXT\nTHRESHOLD 100\n",
       "Can not create Diff - Outfile has an Explicit extension"},
      {"MAKE NETWORK 250\nOUTFILE NET250\nOUTDIFF NETDIFF.TXT\n", "OutDiff can not have an extension"},
      // A second line names the directory.
      {"MAKE NETWORK 250\nOUTFILE NET250\nMASTER nosuch\\net\n",
       "Critcal error can not create requested directory\n! 07-Jan-1999 09:05:03 - Directory not created: nosuch/net"},
      {"MAKE NETWORK 250\nOUTFILE NET250\nUPDATE afile\n",
       "Critcal error can not create requested directory\n! 07-Jan-1999 09:05:03 - Directory not created: afile"},
  };
  for (const Case& c : cases) {
    // Each case starts with a new log file, otherwise a message from an earlier case could satisfy
    // the search.
    CloseLog(ctx);
    platform.RemoveFile("TALVEN.LOG");
    ASSERT_EQ(OpenLog(ctx), 0);
    // A plain file occupies the name that the last case gives as its UPDATE directory, so that
    // directory can't be created.
    WriteFile("afile", "not a directory");
    Configure(c.control);
    std::string log = CompleteStopping();
    EXPECT_NE(log.find(Stamped('!', c.message)), std::string::npos) << c.control << log;
  }
}

// An explicit extension is kept as written, with no day number added. It also leaves
// OutFileCleanup at 'N' although CLEANUP is given; the extensionless HUB100 above gets 'Y'.
TEST_F(CompletionTest, ExplicitOutFileExtensionWithoutThresholdIsAccepted) {
  Configure("MAKE NETWORK 250\nOUTFILE NET250.TXT\nOUTPATH out\nCLEANUP\nMAKE COMPOSITE\n");
  CompleteConfiguration(ctx);
  EXPECT_EQ(ctx.settings.OutFile.view(), "out/NET250.TXT");
  EXPECT_EQ(ctx.settings.OutFileCleanup, 'N');
}

TEST_F(CompletionTest, ThresholdAndOutDiffStopsLogTheirEntries) {
  Configure("MAKE NETWORK 250\nOUTFILE NET250.TXT\nTHRESHOLD 100\n");
  std::string log = CompleteStopping();
  // The entry text is padded or cut to 45 characters, so the expected text goes through the same
  // format.
  EXPECT_NE(log.find(Format("%-45.45s\n", LogEntryText(LogEntry::kThresholdError))), std::string::npos) << log;

  CloseLog(ctx);
  platform.RemoveFile("TALVEN.LOG");
  ASSERT_EQ(OpenLog(ctx), 0);
  Configure("MAKE NETWORK 250\nOUTFILE NET250\nOUTDIFF NETDIFF.TXT\n");
  log = CompleteStopping();
  EXPECT_NE(log.find(Stamped('!', "OutDiff statement critical error")), std::string::npos) << log;
}

// Answers each directory creation with a preset result, so that causes such as a full disk can be
// tested without producing them. The rest behaves as in TestPlatform.
class FailingDirectoryPlatform : public testing::TestPlatform {
 public:
  MakeDirResult MakeDirectory(const std::string&) override { return result; }
  MakeDirResult result = MakeDirResult::kOther;
};

TEST_F(CompletionTest, DirectoryFailuresByCause) {
  struct Case {
    MakeDirResult result;
    const char* message;  // nullptr: the run goes on
    char letter;
  } cases[] = {
      {MakeDirResult::kParentMissing,
       "Critcal error can not create requested directory\r\n! 07-Jan-1999 09:05:03 - Directory not created: m", '!'},
      {MakeDirResult::kNoMemory, "Memory Problem.", ' '},
      {MakeDirResult::kNoSpace, "No Space left on DISK.", '!'},
  };
  for (const Case& c : cases) {
    FailingDirectoryPlatform failing;
    failing.result = c.result;
    // Uses a context of its own because the platform is fixed when the context is built; the
    // fixture's ctx would not see the failures.
    RunContext run(failing, kDosBuild);
    ResetSettings(run.settings, run.segments);
    run.settings.LogLevel = 5;
    ASSERT_EQ(OpenLog(run), 0);
    run.settings.Master = "m";
    EXPECT_THROW(EnsureDirectory(run, run.settings.Master, "Master Directory not found - Creating"), RunStop);
    // Reads the file directly instead of through Log(), so carriage returns are still there and
    // the first message has to contain "\r\n". It also relies on the entries being in the file
    // once RunStop is thrown.
    std::string log = ReadFile("TALVEN.LOG");
    EXPECT_NE(log.find(std::string(1, c.letter) + " 07-Jan-1999 09:05:03 - " + c.message), std::string::npos) << log;
    platform.RemoveFile("TALVEN.LOG");
  }
  // An existing directory: creation fails, the run goes on.
  FailingDirectoryPlatform failing;
  RunContext run(failing, kDosBuild);
  MakeDir("exists");
  run.settings.Master = "exists";
  EnsureDirectory(run, run.settings.Master, "Master Directory not found - Creating");
  EXPECT_EQ(run.settings.Master.view(), "exists/");
}

// A bare name is looked for in MASTER, so "none" becomes "m/none" because such a file exists
// there. A name that carries a directory, as the epilog does, stays as given. NONE in capitals
// switches the file off.
TEST_F(CompletionTest, TextFilesAreLookedForInMaster) {
  WriteFile("m/CPRRIGHT.TXT", "(c)");
  WriteFile("m/none", "x");
  WriteFile("elsewhere/EPI.TXT", "x");
  Configure("MAKE NETWORK 250\nOUTFILE NET250\nMASTER m\nPROLOG none\nEPILOG elsewhere\\EPI.TXT\nCOMMENTS NONE\n");
  CompleteConfiguration(ctx);
  EXPECT_EQ(ctx.settings.CopyRight.view(), "m/CPRRIGHT.TXT");
  EXPECT_EQ(ctx.settings.Prolog.view(), "m/none");
  EXPECT_EQ(ctx.settings.Epilog.view(), "elsewhere/EPI.TXT");
  EXPECT_EQ(ctx.settings.Comments.view(), "NONE");
  std::string log = Log();
  EXPECT_EQ(log.find("File not found"), std::string::npos) << log;
  EXPECT_NE(log.find(Stamped(' ', "No Comments statement - Nothing done.")), std::string::npos) << log;

  // Log() closed the log above, so it has to be opened again before the second configuration.
  ASSERT_EQ(OpenLog(ctx), 0);
  Configure("MAKE NETWORK 250\nOUTFILE NET250\nMASTER m\nCOPYRIGHT NONE\nPROLOG nothere\n");
  CompleteConfiguration(ctx);
  EXPECT_EQ(ctx.settings.CopyRight.view(), "NONE");
  log = Log();
  EXPECT_NE(log.find(Stamped(' ', "No CopyRight statement - None appended")), std::string::npos) << log;
  EXPECT_NE(log.find(Stamped('#', "Prolog File not found - None appended")), std::string::npos) << log;
}

// A NAME statement beats the name derived from the make level, and a zone gets no name. For
// PVTLEVEL, COMPOSITE and NODE settle at network level, while hub, region and zone keep their own.
TEST_F(CompletionTest, NamesAndPrivateLevels) {
  struct Case {
    const char* make;
    const char* name;
  } names[] = {{"MAKE ZONE 2", ""},
               {"MAKE NETWORK 250", "Network"},
               {"MAKE COMPOSITE", "Composite"},
               {"MAKE HUB 5\nNAME Mine", "Mine"}};
  for (const Case& c : names) {
    Configure(std::string(c.make) + "\nOUTFILE X\n");
    CompleteConfiguration(ctx);
    EXPECT_EQ(ctx.settings.Name.view(), c.name) << c.make;
  }
  struct Level {
    const char* value;
    int settled;
  } levels[] = {{"HUB", kLevelHub},       {"HOST", kLevelNetwork}, {"NETWORK", kLevelNetwork},
                {"REGION", kLevelRegion}, {"ZONE", kLevelZone},    {"COMPOSITE", kLevelNetwork},
                {"NODE", kLevelNetwork}};
  for (const Level& l : levels) {
    Configure(std::string("MAKE COMPOSITE\nOUTFILE X\nPVTLEVEL ") + l.value + "\n");
    CompleteConfiguration(ctx);
    EXPECT_EQ(ctx.settings.PvtLevel, l.settled) << l.value;
  }
}

// The file is found although its case differs, and the result keeps the statement's spelling with
// the found extension: "lists/nodelist" plus ".350". Without a matching file the setting is
// emptied, which switches merging off.
TEST_F(CompletionTest, MergeTakesTheNewestEditionOrIsSwitchedOff) {
  WriteFile("lists/NODELIST.350", "x");
  Configure("MAKE COMPOSITE\nOUTFILE X\nMERGE lists\\nodelist\n");
  CompleteConfiguration(ctx);
  EXPECT_EQ(ctx.settings.Merge.view(), "lists/nodelist.350");

  Configure("MAKE COMPOSITE\nOUTFILE X\nMERGE lists\\other\n");
  CompleteConfiguration(ctx);
  EXPECT_TRUE(ctx.settings.Merge.empty());
  EXPECT_NE(Log().find(Stamped('+', "Merge File not found - Merging not done lists/other")), std::string::npos);
}

// The own entry is put together from two statements: zone 2, net 250 and the bracketed name come
// from NETADDRESS, node 100 and the file name from MAKE.
TEST_F(CompletionTest, MakeSourceBecomesTheOwnEntry) {
  Configure("NETADDRESS 2:250/0 <Joe Host>\nMAKE HUB 100 OWN.TXT\nOUTFILE X\n");
  CompleteConfiguration(ctx);
  const SegmentFileEntry& own = ctx.segments[0];
  EXPECT_EQ(own.FileName.view(), "OWN.TXT");
  EXPECT_EQ(own.Zone, 2);
  EXPECT_EQ(own.Net, 250);
  EXPECT_EQ(own.Node, 100);
  EXPECT_EQ(own.SubmitterName.view(), "Joe Host");
  EXPECT_NE(Log().find(Stamped(' ', "Using Make Directive source file")), std::string::npos);
}

}  // namespace
}  // namespace talven
