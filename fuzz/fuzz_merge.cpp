// A complete nodelist through the merge of the own segment (the example's
// net 250 edition), once as the net's coordinator and once as a hub's.
#include <cstdio>
#include <string>
#include <vector>

#include "core/run_stop.h"
#include "diff/merge.h"
#include "fuzz_support.h"
#include "nodelist/crc.h"

namespace {

// The data lines of the example edition (comments left out).
const std::vector<std::string>& SegmentLines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    std::string text = talven::fuzz::ReadWhole(talven::fuzz::SourcePath("examples/net250/out/NET250.352"));
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line[0] != ';' && line[0] != '\x1a') out.push_back(line);
      at = end + 1;
    }
    return out;
  }();
  return lines;
}

}  // namespace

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
      if (MergeSegmentIntoNodelist(ctx, "NODELIST.123") == 0) {
        // A merged list carries a header CRC that holds, and every data line
        // of the own segment.
        fuzz::Require(CheckHeaderCrc(ctx, "NODELIST.999").matches());
        std::string merged = fuzz::ReadWhole("NODELIST.999");
        for (const std::string& line : SegmentLines()) fuzz::Require(merged.find(line) != std::string::npos);
      }
    } catch (const RunStop&) {
    }
  }
  return 0;
}
