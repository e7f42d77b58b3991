// Process runs under injected faults: for every kind of fault, the 1st, 2nd,
// ... operation of that kind fails, until a run no longer reaches it. After
// each run the previous edition, every segment and every waiting update are
// still there, whole, and a run that lost an output says so in its status
// and its log.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "base/sha256.h"
#include "base/text.h"
#include "diff/nodediff_applier.h"
#include "nodelist/crc.h"
#include "run/driver.h"
#include "run_sweep.h"
#include "test_platform.h"

namespace talven::testing {
namespace {

const char* const kControlFile =
    "MAKE NETWORK 250\r\n"
    "NAME Net250\r\n"
    "PUBLISH FRIDAY\r\n"
    "PROCESS FRIDAY\r\n"
    "NETADDRESS 2:250/0\r\n"
    "MASTER master\r\n"
    "UPDATE update\r\n"
    "MAILFILES mail\r\n"
    "BADFILES bad\r\n"
    "OUTPATH out\r\n"
    "MESSAGES netmail\r\n"
    "OUTFILE NET250\r\n"
    "OUTDIFF NETDIFF\r\n"
    "THRESHOLD 60000 60000\r\n"
    "CLEANUP\r\n"
    "SUBMIT 2:25/0 CRASH\r\n"
    "NOTIFY SELF HOLD\r\n"
    "BAUDRATE 300,1200,2400,9600\r\n"
    "DATA\r\n"
    "Host,250,Net250_Coordination,Berlin,Net_Coordinator,49-30-555-0250,9600,CM\r\n"
    "FILES\r\n"
    "HUB 100 HUB100 2:250/100\r\n"
    "HUB 200 HUB200 2:250/200\r\n";

const char* const kHub100 =
    ";A Hub 100\r\n"
    "Hub,100,North_Hub,Kiel,Anna_Berg,49-431-555-1000,9600,CM\r\n"
    ",101,Fjord_BBS,Kiel,Bernd_Holm,49-431-555-1010,9600,CM\r\n";
const char* const kHub100Update =
    ";A Hub 100, new edition\r\n"
    "Hub,100,North_Hub,Kiel,Anna_Berg,49-431-555-1000,9600,CM\r\n"
    ",101,Fjord_BBS,Kiel,Bernd_Holm,49-431-555-1010,9600,CM\r\n"
    ",102,Harbour_Point,Kiel,Carla_Voss,49-431-555-1020,2400,CM\r\n";
const char* const kHub200 =
    ";A Hub 200\r\n"
    "Hub,200,South_Hub,Hamburg,Gerd_Kamp,49-40-555-2000,9600,CM\r\n"
    ",201,Elbe_Line,Hamburg,Heike_Lund,49-40-555-2010,9600,CM\r\n";
const char* const kHub200Update =
    ";A Hub 200, new edition\r\n"
    "Hub,200,South_Hub,Hamburg,Gerd_Kamp,49-40-555-2000,9600,CM\r\n"
    ",202,Alster_Mail,Hamburg,Ida_Krug,49-40-555-2020,9600,CM\r\n";

const char* const kLastWeek = "out/NET250.352";
const char* const kThisWeek = "out/NET250.359";

class ProcessFaultTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    platform.SetDate(2026, 12, 25, 9, 0, 0);
    WriteFile("TALVEN.CTL", kControlFile);
    WriteFile("COMPRESS.CTL", "ZIP\r\n");
    WriteFile("master/HUB100.352", kHub100);
    WriteFile("master/HUB200.352", kHub200);
    WriteFile("update/HUB100.359", kHub100Update);
    MakeDir("mail");
    MakeDir("bad");
    MakeDir("netmail");
    // Last week's edition, complete with its CRC.
    WriteFile(kLastWeek,
              ";A Net250 Nodelist for Friday, December 18, 2026 -- Day number 352 : 00000\r\n"
              "Host,250,Net250_Coordination,Berlin,Net_Coordinator,49-30-555-0250,9600,CM\r\n"
              "Hub,100,North_Hub,Kiel,Anna_Berg,49-431-555-1000,9600,CM\r\n"
              ",101,Fjord_BBS,Kiel,Bernd_Holm,49-431-555-1010,9600,CM\r\n"
              "Hub,200,South_Hub,Hamburg,Gerd_Kamp,49-40-555-2000,9600,CM\r\n"
              ",201,Elbe_Line,Hamburg,Heike_Lund,49-40-555-2010,9600,CM\r\n"
              "\x1A");
    RunContext ctx(platform, kDosBuild);
    WriteHeaderCrc(ctx, ComputeNodelistCrc(ctx, kLastWeek, HeaderLength(ctx, kLastWeek)).value(), kLastWeek);
  }

  int CleanRun(const std::vector<std::string>& args = kProcess) {
    RunContext ctx(platform, kDosBuild);
    return RunWithContext(ctx, args);
  }

  // The last line that is not empty, its digits dropped.
  static std::string LastLineShape(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    std::string line = text.substr(text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n') + 1);
    std::erase_if(line, [](char c) { return c >= '0' && c <= '9'; });
    return line;
  }

  static inline const std::vector<std::string> kProcess = {"talven", "TALVEN.CTL", "/P"};

  // Runs the process run from `before` with every fault of every kind, one
  // fault per run, and checks each outcome. `cleanStatus` is the status of
  // the run without faults. Each of `reports` is, after a run, either not
  // there or ends with the line the clean run's ends with (dates aside): a
  // report cut short lacks its end.
  void Sweep(const Tree& before, int cleanStatus, const std::vector<std::string>& args = kProcess,
             const std::vector<std::string>& reports = {}) {
    // The status of a run in which all went well.
    const int allWell = args.back() == "/T" ? 3 : 0;
    Restore(before);
    ASSERT_EQ(CleanRun(args), cleanStatus);
    const std::set<std::string> cleanLog = LinesOf(LogText());
    std::map<std::string, std::string> cleanReportEnd;
    for (const std::string& report : reports) {
      ASSERT_TRUE(Exists(report)) << report << " not made by the clean run";
      cleanReportEnd[report] = LastLineShape(ReadFile(report));
    }
    auto run = [&](FaultPlatform& faulty) {
      RunContext ctx(faulty, kDosBuild);
      return RunWithContext(ctx, args);
    };
    SweepFaults(platform, before, run, [&](const FaultCase& fault, int nth, FaultPlatform& faulty, int status) {
      SCOPED_TRACE(Format("%s: call %d, on %s, status %d", fault.name, nth, faulty.FaultPath().c_str(), status));
      Check(fault, faulty.FaultChangedFiles() ? faulty.FaultPath() : "", status, cleanStatus, allWell, before,
            cleanLog);
      if (args == kProcess && cleanStatus < 2) CheckPublication(before);
      for (const auto& [report, last] : cleanReportEnd) {
        if (!Exists(report)) continue;
        ASSERT_EQ(LastLineShape(ReadFile(report)), last) << report << " is not complete";
      }
    });
  }

  // The messages in netmail/ of a tree, each with the file its subject
  // attaches.
  static std::map<std::string, std::string> Submissions(const Tree& tree) {
    std::map<std::string, std::string> found;
    for (const auto& [path, bytes] : tree)
      if (path.rfind("netmail/", 0) == 0 && bytes.size() > 144 && bytes[72] == '/')  // a file attach
        found[path] = bytes.substr(72, 72).c_str();
    return found;
  }

  static std::string RecordValue(const Tree& tree, const std::string& key) {
    auto it = tree.find("SUBMIT.DAT");
    if (it == tree.end()) return std::string();
    std::size_t at = it->second.find("\n" + key + " ");
    if (at == std::string::npos) return std::string();
    at += key.size() + 2;
    return it->second.substr(at, it->second.find('\n', at) - at);
  }

  // After a faulted process run one of these holds: (a) a new message
  // whose attached file is on disk and named by SUBMIT.DAT; (b) no new
  // message, and either this week's edition as before the run or a complete
  // new one that SUBMIT.DAT names as due; (c) a new message that SUBMIT.DAT
  // does not name (a failure between the two), which the next run sends
  // again. Then a clean run leaves this week's edition submitted.
  void CheckPublication(const Tree& before) {
    const Tree after = Snapshot();
    std::map<std::string, std::string> was = Submissions(before), now = Submissions(after);
    std::vector<std::string> fresh;
    for (const auto& [path, attached] : now)
      if (!was.count(path)) fresh.push_back(attached);
    ASSERT_LE(fresh.size(), 1u) << "more than one submission in one run";
    const std::string cwd = std::filesystem::current_path().string() + "/";
    if (fresh.size() == 1) {
      ASSERT_EQ(fresh[0].rfind(cwd, 0), 0u) << fresh[0];
      ASSERT_TRUE(after.count(fresh[0].substr(cwd.size()))) << "the attached file is not there: " << fresh[0];
      if (RecordValue(after, "submitted.file") != fresh[0]) {
        ASSERT_EQ(RecordValue(after, "due.edition"), kThisWeek) << "(c) without the submission still due";
      }
    } else if (after.count(kThisWeek) && (!before.count(kThisWeek) || after.at(kThisWeek) != before.at(kThisWeek))) {
      RunContext ctx(platform, kDosBuild);
      ASSERT_EQ(EditionProblem(ctx, kThisWeek, after.at(kThisWeek)), "");
      ASSERT_EQ(RecordValue(after, "due.edition"), kThisWeek) << "a new edition kept, but not due";
    }
    // The next clean run sends what is due; afterwards this week's edition
    // is the one recorded as submitted.
    ASSERT_LE(CleanRun(), 1);
    const Tree settled = Snapshot();
    ASSERT_TRUE(settled.count(kThisWeek));
    ASSERT_EQ(RecordValue(settled, "submitted.edition"), kThisWeek);
    ASSERT_EQ(RecordValue(settled, "due.edition"), "");
    ASSERT_EQ(RecordValue(settled, "submitted.sha256"),
              Sha256Hex(settled.at(kThisWeek).substr(settled.at(kThisWeek).find('\n') + 1)));
  }

  void Check(const FaultCase& fault, const std::string& faultPath, int status, int cleanStatus, int allWell,
             const Tree& before, const std::set<std::string>& cleanLog) {
    const Tree after = Snapshot();
    auto bytes = [&](const Tree& tree, const std::string& path) -> const std::string* {
      auto it = tree.find(path);
      return it == tree.end() ? nullptr : &it->second;
    };
    // Last week's edition and the MASTER segments are never touched.
    for (const std::string& path : NamesWith(before, "master/")) {
      if (path.back() == '/') continue;
      const std::string* now = bytes(after, path);
      ASSERT_TRUE(now && *now == before.at(path)) << path << " lost or changed";
    }
    ASSERT_TRUE(bytes(after, kLastWeek) && *bytes(after, kLastWeek) == before.at(kLastWeek));
    // Every waiting update is in UPDATE or has reached MASTER, whole.
    for (const std::string& path : NamesWith(before, "update/")) {
      if (path.back() == '/') continue;
      std::string inMaster = "master/" + path.substr(std::string("update/").size());
      const std::string* waiting = bytes(after, path);
      const std::string* moved = bytes(after, inMaster);
      ASSERT_TRUE((waiting && *waiting == before.at(path)) || (moved && *moved == before.at(path))) << path << " lost";
    }
    // Every received segment waits where it arrived, or has been filed in
    // UPDATE (or BADFILES), whole.
    for (const std::string& path : NamesWith(before, "mail/")) {
      if (path.back() == '/' || path.rfind("mail/", 0) != 0) continue;
      std::string name = path.substr(std::string("mail/").size());
      bool kept = false;
      for (const char* dir : {"mail/", "update/", "bad/", "master/"}) {
        const std::string* now = bytes(after, dir + name);
        kept = kept || (now && *now == before.at(path));
      }
      ASSERT_TRUE(kept) << path << " lost";
    }
    const bool testRun = allWell == 3;
    // This week's edition: the previous one after a failed compilation,
    // else the previous one or a complete new one (a run that failed only
    // later, sending it, keeps the edition it wrote whole).
    const std::string* previous = bytes(before, kThisWeek);
    const std::string* edition = bytes(after, kThisWeek);
    RunContext ctx(platform, kDosBuild);
    const bool compilationFailed = LogText().find("Can not write OUTFILE") != std::string::npos;
    if ((compilationFailed || cleanStatus >= 2) && previous) {
      ASSERT_TRUE(edition && *edition == *previous) << "previous edition not kept";
    } else if (edition && *edition != before.at(kLastWeek) && !(previous && *edition == *previous)) {
      ASSERT_EQ(EditionProblem(ctx, kThisWeek, *edition), "");
    }
    if (status < 2) {
      ASSERT_TRUE(edition) << "no edition after a run that did not fail";
    }
    if (testRun) {
      ASSERT_TRUE(!previous || (edition && *edition == *previous)) << "a test run changed the edition";
    }
    // A nodediff of a run that did not fail turns the edition it starts
    // from into this week's: OUTDIFF starts from last week's edition, the
    // submitted nodediff from the edition last submitted (SUBMIT.DAT before
    // the run), or last week's before the first submission.
    if (status < 2) {
      std::string submittedBase = kLastWeek;
      if (const std::string* record = bytes(before, "SUBMIT.DAT")) {
        std::size_t at = record->find("submitted.edition ");
        if (at != std::string::npos) {
          at += std::string("submitted.edition ").size();
          submittedBase = record->substr(at, record->find('\n', at) - at);
        }
      }
      for (const std::string& diff : {std::string("out/NET250.D59"), std::string("out/NETDIFF.359")}) {
        if (!bytes(after, diff) || (bytes(before, diff) && *bytes(after, diff) == *bytes(before, diff))) continue;
        const std::string base = diff == "out/NET250.D59" ? submittedBase : std::string(kLastWeek);
        ASSERT_TRUE(bytes(before, base)) << base;
        WriteFile("base.chk", *bytes(before, base));
        ASSERT_EQ(PatchEdition(ctx, diff, "base.chk", "patched.chk"), PatchOutcome::kDone) << diff;
        std::string expected = *edition;
        expected.pop_back();  // the end mark
        ASSERT_EQ(ReadFile("patched.chk"), expected) << diff << " does not give this week's edition";
      }
    }
    // Nothing half written is left behind under a temporary name.
    if (fault.op != FaultOp::kRemove) {
      ASSERT_TRUE(NamesWith(after, ".talven-tmp").empty()) << NamesWith(after, ".talven-tmp").front() << LogText();
    }

    bool logFault = faultPath == "TALVEN.LOG";
    // A file of ours that could not be written is no finding in the data:
    // the run ends with its fatal status (or stops).
    if (LosesOutput(fault) && !faultPath.empty() && !logFault) {
      EXPECT_TRUE(status == allWell + 2 || status == 254) << "an output was lost, yet the run ended " << status;
    }
    // A run that lost an output and ended otherwise than the clean run says
    // why in its log. (A file that cannot be opened for reading counts as
    // absent and waits for the next run.)
    if (LosesOutput(fault) && !faultPath.empty() && status != cleanStatus && !logFault) {
      bool newLine = false;
      for (const std::string& line : LinesOf(LogText())) newLine = newLine || !cleanLog.count(line);
      EXPECT_TRUE(newLine) << "the log does not say what failed";
    }
  }
};

// The first process run of the week: last week's edition is the previous one.
TEST_F(ProcessFaultTest, FirstRunOfTheWeek) { Sweep(Snapshot(), 0); }

// A previous edition that cannot be saved as OUTFILE.TMP (here a directory
// stands in its way) could not be put back after a failed compile: the run
// stops with the status of a temporary file that cannot be made, before it
// compiles or submits anything.
TEST_F(ProcessFaultTest, PreviousEditionThatCannotBeSavedStopsTheRun) {
  MakeDir("OUTFILE.TMP");
  const Tree before = Snapshot();
  EXPECT_EQ(CleanRun(), 254);
  EXPECT_NE(LogText().find("Critial Error - Can not save previous edition out/NET250.352 to OUTFILE.TMP"),
            std::string::npos)
      << LogText();
  EXPECT_NE(platform.console.find("ERRORLEVEL 254"), std::string::npos) << platform.console;
  EXPECT_EQ(LogText().find("restore"), std::string::npos) << LogText();
  Tree after = Snapshot();
  // Its reports say what happened; nothing else is touched.
  for (const char* report : {"TALVEN.LOG", "TALVEN.LCK", "TALVEN.JSON", "TALVEN.HISTORY"}) after.erase(report);
  EXPECT_EQ(after, before) << "a run that could not save the previous edition changed files";
}

// A second process run in the same week rewrites this week's edition.
TEST_F(ProcessFaultTest, RerunInTheSameWeek) {
  ASSERT_EQ(CleanRun(), 0);
  std::filesystem::remove("TALVEN.LOG");
  WriteFile("update/HUB200.359", kHub200Update);
  Sweep(Snapshot(), 0);
}

// A rerun that fails on its own (a segment is missing): the previous
// edition is restored from the copy the run made of it.
TEST_F(ProcessFaultTest, FailingRerunRestoresThePreviousEdition) {
  ASSERT_EQ(CleanRun(), 0);
  std::filesystem::remove("TALVEN.LOG");
  std::filesystem::remove("master/HUB200.352");
  Sweep(Snapshot(), 2);
}

// A submission that cannot be stored is an error of the run (2), yet the
// edition written whole stays: only a failed compilation brings back the
// previous one.
TEST_F(ProcessFaultTest, FailedSubmissionKeepsTheEditionWrittenWhole) {
  ASSERT_EQ(CleanRun(), 0);
  std::filesystem::remove("TALVEN.LOG");
  WriteFile("update/HUB200.359", kHub200Update);
  const Tree before = Snapshot();
  ASSERT_EQ(CleanRun(), 0);
  const std::string fresh = ReadFile(kThisWeek);
  ASSERT_NE(fresh, before.at(kThisWeek));
  bool reached = false;
  for (int nth = 1; nth < 20 && !reached; ++nth) {
    Restore(before);
    FaultPlatform faulty(platform);
    faulty.FailNth(FaultOp::kRename, nth, ENOSPC);
    RunContext ctx(faulty, kDosBuild);
    int status = RunWithContext(ctx, kProcess);
    if (faulty.FaultPath().find("netmail") == std::string::npos) continue;
    reached = true;
    EXPECT_EQ(status, 2);
    EXPECT_EQ(ReadFile(kThisWeek), fresh);
    EXPECT_NE(LogText().find("Can not write message netmail/"), std::string::npos);
  }
  EXPECT_TRUE(reached);
}

// Friday's submission cannot be stored (the netmail directory is gone);
// the edition stays and the submission is due. Saturday's test run, with
// the directory back, sends it; a rerun on the Friday after that sends
// nothing and ends 0.
TEST_F(ProcessFaultTest, ASubmissionThatFailedIsSentByTheNextRun) {
  {
    // The netmail directory goes away just as the message is stored.
    FaultPlatform faulty(platform);
    faulty.BeforeOpen([this](const std::string& path, OpenMode mode) {
      if (path.rfind("netmail/", 0) != 0 || mode == OpenMode::kRead || mode == OpenMode::kReadAny) return;
      std::filesystem::remove_all("netmail");
      WriteFile("netmail", "");
    });
    RunContext ctx(faulty, kDosBuild);
    EXPECT_EQ(RunWithContext(ctx, kProcess), 2);
  }
  const std::string edition = ReadFile(kThisWeek);
  EXPECT_NE(LogText().find("Submission of out/NET250.359 pending since 25-Dec-2026: "), std::string::npos) << LogText();
  std::filesystem::remove("netmail");
  MakeDir("netmail");
  std::filesystem::remove("TALVEN.LOG");

  platform.SetDate(2026, 12, 26, 9, 0, 0);
  EXPECT_EQ(CleanRun({"talven", "TALVEN.CTL", "/T"}), 3) << LogText();
  EXPECT_NE(LogText().find("Segment Diff file sent\r\n"), std::string::npos) << LogText();
  EXPECT_NE(LogText().find("Submission of out/NET250.359 was due since 25-Dec-2026\r\n"), std::string::npos);
  std::map<std::string, std::string> sent = Submissions(Snapshot());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent.begin()->second.ends_with("/out/NET250.D59")) << sent.begin()->second;
  EXPECT_EQ(ReadFile(kThisWeek), edition);

  platform.SetDate(2026, 12, 25, 18, 0, 0);
  std::filesystem::remove("TALVEN.LOG");
  EXPECT_EQ(CleanRun(), 0);
  EXPECT_NE(LogText().find("No Changes Segment Diff not sent\r\n"), std::string::npos) << LogText();
  EXPECT_EQ(Submissions(Snapshot()).size(), 1u);
}

// A rerun in the week whose OUTDIFF fails (last week's edition damaged)
// submits nothing and leaves this week's edition as it was: what went up
// is what stays.
TEST_F(ProcessFaultTest, ARerunThatFailsBeforeItsMessagePutsEverythingBack) {
  std::string control = kControlFile;
  control.erase(control.find("THRESHOLD 60000 60000\r\n"), 23);  // the edition goes up plain
  WriteFile("TALVEN.CTL", control);
  ASSERT_EQ(CleanRun(), 0);
  const Tree first = Snapshot();
  std::string lastWeek = ReadFile(kLastWeek);
  lastWeek[lastWeek.find("Berlin")] = 'b';  // its CRC no longer matches
  WriteFile(kLastWeek, lastWeek);
  WriteFile("update/HUB200.359", kHub200Update);
  EXPECT_EQ(CleanRun(), 2);
  const Tree after = Snapshot();
  EXPECT_EQ(Submissions(after), Submissions(first));
  EXPECT_EQ(after.at(kThisWeek), first.at(kThisWeek));
  EXPECT_EQ(after.count("SUBMIT.DAT") ? after.at("SUBMIT.DAT") : "",
            first.count("SUBMIT.DAT") ? first.at("SUBMIT.DAT") : "");
}

// A hub entered in FILES before its first segment: the first run of the
// week fails, nothing under this week's name is left (the failed edition
// is kept under a name that is no edition's), and the log names the
// segment as configured and says what to do.
TEST_F(ProcessFaultTest, AHubWithoutASegmentLeavesNothingUnderThisWeeksName) {
  WriteFile("TALVEN.CTL", std::string(kControlFile) + "HUB 300 HUB300 2:250/300\r\n");
  EXPECT_EQ(CleanRun(), 2);
  EXPECT_FALSE(Exists(kThisWeek));
  EXPECT_TRUE(Exists(std::string(kThisWeek) + ".failed"));
  EXPECT_TRUE(Submissions(Snapshot()).empty());
  const std::string log = LogText();
  EXPECT_NE(log.find("Error Segment file not found master/HUB300\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("put the hub's first segment into MASTER, or take its FILES line out"), std::string::npos);
  EXPECT_NE(platform.console.find("put the hub's first segment into MASTER"), std::string::npos);
  EXPECT_EQ(log.find("HUB300.000"), std::string::npos) << log;
}

// A quiet week sends nothing; the next week's nodediff starts from the
// edition last submitted, which the coordinator above holds, and turns it
// into the new edition.
TEST_F(ProcessFaultTest, AfterAQuietWeekTheNodediffStartsFromTheEditionLastSubmitted) {
  ASSERT_EQ(CleanRun(), 0);  // day 359: submitted
  const std::string submitted = ReadFile(kThisWeek);
  platform.SetDate(2027, 1, 1, 9, 0, 0);  // day 1: nothing changed
  ASSERT_EQ(CleanRun(), 0);
  EXPECT_NE(LogText().find("No Changes Segment Diff not sent"), std::string::npos);
  ASSERT_TRUE(Exists(kThisWeek)) << "the clean-up removed the edition last submitted";
  platform.SetDate(2027, 1, 8, 9, 0, 0);  // day 8: hub 200 changed
  WriteFile("update/HUB200.008", kHub200Update);
  std::filesystem::remove("TALVEN.LOG");
  ASSERT_EQ(CleanRun(), 0) << LogText();
  ASSERT_TRUE(Exists("out/NET250.D08")) << LogText();
  const std::string diff = ReadFile("out/NET250.D08");
  EXPECT_EQ(diff.substr(0, diff.find('\n')), submitted.substr(0, submitted.find('\n')));
  WriteFile("base.chk", submitted);
  RunContext ctx(platform, kDosBuild);
  ASSERT_EQ(PatchEdition(ctx, "out/NET250.D08", "base.chk", "patched.chk"), PatchOutcome::kDone);
  std::string expected = ReadFile("out/NET250.008");
  expected.pop_back();  // the end mark
  EXPECT_EQ(ReadFile("patched.chk"), expected);
}

// A merge of this week's edition into a complete nodelist: the nodelist
// and the edition stay as they are, and NODELIST.999 is the one there
// before, none, or a complete new one.
TEST_F(ProcessFaultTest, MergeIntoTheNodelist) {
  ASSERT_EQ(CleanRun(), 0);
  std::filesystem::remove("TALVEN.LOG");
  WriteFile("NODELIST.359",
            ";A Zone 2 Nodelist for Friday, December 25, 2026 -- Day number 359 : 00000\r\n"
            "Zone,2,Europe,Somewhere,Zone_Coordinator,49-1-555-0000,9600,CM\r\n"
            "Host,249,Net_249,Bremen,Host_249,49-421-555-0249,9600,CM\r\n"
            ",1,Weser_BBS,Bremen,Op,49-421-555-0001,9600,CM\r\n"
            "Host,250,Old_Net_250,Berlin,Old_Host,49-30-555-9999,9600,CM\r\n"
            ",1,Old_Node,Berlin,Op,49-30-555-9998,9600,CM\r\n"
            "Host,251,Net_251,Leipzig,Host_251,49-341-555-0251,9600,CM\r\n"
            ",1,Pleisse_BBS,Leipzig,Op,49-341-555-0001,9600,CM\r\n"
            "\x1A");
  WriteFile("NODELIST.999", "the merged list of an earlier run\r\n");
  const Tree before = Snapshot();
  const std::vector<std::string> args = {"talven", "TALVEN.CTL", "/M=NODELIST.359"};
  int cleanStatus;
  {
    RunContext ctx(platform, kDosBuild);
    cleanStatus = RunWithContext(ctx, args);
  }
  const std::string cleanMerge = ReadFile("NODELIST.999");
  ASSERT_NE(cleanMerge.find("Net250_Coordination"), std::string::npos);
  ASSERT_EQ(cleanMerge.find("Old_Net_250"), std::string::npos);
  const std::set<std::string> cleanLog = LinesOf(LogText());
  auto run = [&](FaultPlatform& faulty) {
    RunContext ctx(faulty, kDosBuild);
    return RunWithContext(ctx, args);
  };
  SweepFaults(platform, before, run, [&](const FaultCase& fault, int nth, FaultPlatform& faulty, int status) {
    SCOPED_TRACE(Format("%s: call %d, on %s, status %d", fault.name, nth, faulty.FaultPath().c_str(), status));
    const Tree after = Snapshot();
    for (const char* kept : {"NODELIST.359", kThisWeek, kLastWeek}) {
      ASSERT_TRUE(after.count(kept) && after.at(kept) == before.at(kept)) << kept;
    }
    // A merge that cannot be made may leave no merged list at all, as
    // one that does not fit this week's edition is no use.
    const std::string merged = after.count("NODELIST.999") ? after.at("NODELIST.999") : "";
    if (!merged.empty() && merged != before.at("NODELIST.999")) {
      ASSERT_EQ(merged, cleanMerge) << "an incomplete merged nodelist";
    } else if (faulty.FaultChangedFiles() && LosesOutput(fault) && faulty.FaultPath() != "TALVEN.LOG") {
      bool newLine = false;
      for (const std::string& line : LinesOf(LogText())) newLine = newLine || !cleanLog.count(line);
      EXPECT_TRUE(newLine) << "the log does not say the merge failed";
      EXPECT_NE(status, cleanStatus) << "the merged list was lost, yet the run ended as if all went well";
    }
    if (fault.op != FaultOp::kRemove) {
      ASSERT_TRUE(NamesWith(after, ".talven-tmp").empty()) << NamesWith(after, ".talven-tmp").front();
    }
  });
}

// A test run on the day before publishing that also tests all segments,
// checks flags (compiling FLAGS.CTL into QUICK.LST) and writes the
// statistics file and the list of receipt dates.
TEST_F(ProcessFaultTest, TestRunWithReports) {
  ASSERT_EQ(CleanRun(), 0);
  std::filesystem::remove("TALVEN.LOG");
  WriteFile("TALVEN.CTL", std::string(kControlFile) + "FLAGS\r\n");
  WriteFile("FLAGS.CTL", "FLAGS CM XA\r\n");
  platform.SetDate(2026, 12, 24, 9, 0, 0);
  Sweep(Snapshot(), 3, {"talven", "TALVEN.CTL", "/ALL", "/STA", "/LAS", "/T"},
        {"TALVEN.ERR", "LASTIN.TXT", "QUICK.LST"});
}

// A test run receives segments from MAILFILES: a good one is filed in
// UPDATE, one with a wrong CRC in BADFILES.
TEST_F(ProcessFaultTest, ReceiptOfSegments) {
  ASSERT_EQ(CleanRun(), 0);
  std::filesystem::remove("TALVEN.LOG");
  WriteFile("mail/HUB200.359", kHub200Update);
  WriteFile("mail/HUB100.359",
            ";A Hub 100 Nodelist for Friday, December 25, 2026 -- Day number 359 : 12345\r\n"
            "Hub,100,North_Hub,Kiel,Anna_Berg,49-431-555-1000,9600,CM\r\n");
  Sweep(Snapshot(), 4, {"talven", "TALVEN.CTL", "/T"});
}

}  // namespace
}  // namespace talven::testing
