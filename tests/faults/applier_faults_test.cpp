// The nodediff applier under injected faults: the received nodediff and
// the MASTER edition it applies to are never lost, and the new edition in
// UPDATE is either complete or not there.
#include <gtest/gtest.h>

#include "base/text.h"
#include "core/log.h"
#include "diff/nodediff_applier.h"
#include "diff/nodediff_producer.h"
#include "diff/nodediff_test_support.h"
#include "run_sweep.h"
#include "test_platform.h"

namespace talven::testing {
namespace {

// Each run gets its own context, built by Apply, so no context state carries over from one
// injected fault to the next.
class ApplierFaultTest : public ScratchDirTest {
 protected:
  void Configure(RunContext& ctx) {
    ctx.settings.Master = "master/";
    ctx.settings.Update = "update/";
    ctx.settings.MailFiles = "mail/";
    ctx.settings.BadFiles = "bad/";
    ctx.settings.Messages = "netmail/";
    ctx.settings.NetAddress = "2:200/0";
    ctx.settings.OwnZone = 2;
    ctx.settings.OwnNet = 200;
    ctx.settings.NotifyErrors.on = 'Y';
    ctx.segments[3] = {"NET200", kLevelNetwork, 2, 200, 0, "2:200/0", "Ann"};
  }

  // `on` is the plain platform for the clean run and the faulty one in the sweep. The context dies
  // on return, so its failure flag is copied out first.
  int Apply(Platform& on, bool& fileOperationFailed) {
    RunContext ctx(on, kDosBuild);
    Configure(ctx);
    OpenLog(ctx);
    // Index 3 is the NET200 entry that Configure filled in.
    int result = ApplyNodediffFile(ctx, "mail/NET200.D23", 3);
    CloseLog(ctx);
    fileOperationFailed = ctx.fileOperationFailed;
    return result;
  }
};

TEST_F(ApplierFaultTest, NodediffAndMasterEditionSurviveEveryFault) {
  // The editions differ in one body line, node 2 against node 3, so the nodediff has both kept and
  // replaced text.
  const std::vector<std::string> oldBody = {"Host,200,Net,Place,Op,1-555-1212,9600,CM",
                                            ",1,One,Place,Op,-Unpublished-,300", ",2,Two,Place,Op,-Unpublished-,300"};
  const std::vector<std::string> newBody = {"Host,200,Net,Place,Op,1-555-1212,9600,CM",
                                            ",1,One,Place,Op,-Unpublished-,300", ",3,Three,Place,Op,-Unpublished-,300"};
  const std::string oldEdition = Edition(SegmentHeader(116), oldBody);
  const std::string newEdition = Edition(SegmentHeader(123), newBody);
  WriteFile("master/NET200.116", oldEdition);
  // The nodediff is made from these copies in out/, while the sweep watches the edition in
  // master/.
  WriteFile("out/NET200.116", oldEdition);
  WriteFile("out/NET200.123", newEdition);
  for (const char* dir : {"update", "mail", "bad", "netmail"}) MakeDir(dir);
  {
    RunContext ctx(platform, kDosBuild);
    // Made on the plain platform, before any fault is injected.
    ASSERT_TRUE(WriteNodediff(ctx, "out/NET200.116", "out/NET200.123", "mail/NET200.D23"));
  }
  // Taken before the clean run, so the sweep starts from a waiting nodediff and an empty update/.
  const Tree before = Snapshot();
  const std::string diff = before.at("mail/NET200.D23");
  const std::string applied = newEdition.substr(0, newEdition.size() - 1);  // without its end mark

  bool failed = false;
  ASSERT_EQ(Apply(platform, failed), 0);
  ASSERT_EQ(ReadFile("update/NET200.123"), applied);
  // The clean run's lines are the yardstick: a faulty run has reported something if its log holds
  // a line that is not among them.
  const std::set<std::string> cleanLog = LinesOf(LogText());

  bool fileOperationFailed = false;
  auto run = [&](FaultPlatform& faulty) {
    fileOperationFailed = false;
    return Apply(faulty, fileOperationFailed);
  };
  SweepFaults(platform, before, run, [&](const FaultCase& fault, int nth, FaultPlatform& faulty, int result) {
    SCOPED_TRACE(Format("%s: call %d, on %s, result %d", fault.name, nth, faulty.FaultPath().c_str(), result));
    const Tree after = Snapshot();
    ASSERT_TRUE(after.count("master/NET200.116") && after.at("master/NET200.116") == oldEdition);
    if (result == 0) {
      ASSERT_TRUE(after.count("update/NET200.123") && after.at("update/NET200.123") == applied);
    } else {
      ASSERT_FALSE(after.count("update/NET200.123")) << "an edition from a failed nodediff";
      // Kept means whole, byte for byte, either where it arrived or in bad/.
      bool kept = (after.count("mail/NET200.D23") && after.at("mail/NET200.D23") == diff) ||
                  (after.count("bad/NET200.D23") && after.at("bad/NET200.D23") == diff);
      ASSERT_TRUE(kept) << "the nodediff was lost";
    }
    // When a remove is what fails, a temporary file may be left over, so that case is exempt.
    if (fault.op != FaultOp::kRemove) {
      ASSERT_TRUE(NamesWith(after, ".talven-tmp").empty());
    }
    bool logFault = faulty.FaultPath() == "TALVEN.LOG";
    // A fault on the log itself is left out, since the log could not then be expected to tell of
    // it.
    if (faulty.FaultChangedFiles() && LosesOutput(fault) && !logFault) {
      // A write of ours that failed fails the run, whatever became of the nodediff.
      EXPECT_TRUE(fileOperationFailed) << "a lost output went unreported";
      bool newLine = false;
      for (const std::string& line : LinesOf(LogText())) newLine = newLine || !cleanLog.count(line);
      EXPECT_TRUE(newLine) << "the log does not say what failed";
    }
    // A result that could not be stored (a full disk) is not the sender's
    // fault: the nodediff waits where it arrived for another run, and no
    // one is told its CRC is wrong.
    if (result != 0 && faulty.FaultChangedFiles() && LosesOutput(fault) && !logFault) {
      EXPECT_TRUE(after.count("mail/NET200.D23")) << "a nodediff was taken away for a local write failure";
      EXPECT_FALSE(after.count("bad/NET200.D23")) << "a nodediff was moved to BADFILES for a local write failure";
      EXPECT_EQ(LogText().find("CRC invalid"), std::string::npos) << "a local write failure was told as a bad CRC";
      // The list names the directory itself, so a lone "netmail/" means that no message was
      // written.
      EXPECT_EQ(NamesWith(after, "netmail/"), std::vector<std::string>{"netmail/"})
          << "a message was written about a local write failure";
    }
  });
}

}  // namespace
}  // namespace talven::testing
