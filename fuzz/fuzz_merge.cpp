// A complete nodelist through the merge of the own segment (the example's
// net 250 edition), once as the net's coordinator and once as a hub's.
#include <cstdio>

#include "diff/merge.h"
#include "fuzz_support.h"
#include "run/run_stop.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talven;
  static bool prepared = false;
  for (int level : {kLevelNetwork, kLevelHub}) {
    fuzz::Session session;
    RunContext& ctx = session.ctx;
    if (!prepared) {
      fuzz::InstallSourceFile("examples/net250/out/NET250.352", "NET250.352");
      prepared = true;
    }
    fuzz::WriteInput("NODELIST.123", data, size);
    std::remove("NODELIST.999");
    ControlSettings& s = ctx.settings;
    s.OutFile = "NET250.352";
    s.OwnZone = 2;
    s.OwnNet = 250;
    s.OwnNode = level == kLevelHub ? 100 : 0;
    s.MakeLevel = static_cast<std::uint8_t>(level);
    s.MakeNumber = level == kLevelHub ? 100 : 250;
    try {
      MergeSegmentIntoNodelist(ctx, "NODELIST.123");
    } catch (const RunStop&) {
    }
  }
  return 0;
}
