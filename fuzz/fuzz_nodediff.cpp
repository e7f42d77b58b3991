// A received nodediff applied to the example's MASTER edition of hub 100
// (day 352), with every check, log line and move of the applier.
#include <filesystem>
#include <string>
#include <system_error>

#include "core/run_stop.h"
#include "diff/nodediff_applier.h"
#include "fuzz_support.h"
#include "nodelist/crc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talven;
  fuzz::Session session;
  RunContext& ctx = session.ctx;
  static bool prepared = false;
  if (!prepared) {
    for (const char* dir : {"m", "u", "b", "in"}) std::filesystem::create_directory(dir);
    fuzz::InstallSourceFile("examples/net250/master/HUB100.352", "m/HUB100.352");
    prepared = true;
  }
  for (const char* dir : {"u", "b", "in"}) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
      std::filesystem::remove(entry.path(), error);
  }
  fuzz::WriteInput("in/HUB100.D59", data, size);
  ControlSettings& s = ctx.settings;
  s.Master = "m/";
  s.Update = "u/";
  s.BadFiles = "b/";
  ctx.segments[1].FileName = "HUB100";
  ctx.segments[1].Level = kLevelHub;
  ctx.segments[1].Zone = 2;
  ctx.segments[1].Net = 250;
  ctx.segments[1].Node = 100;
  static const std::string master = fuzz::ReadWhole("m/HUB100.352");
  int result = 1;
  try {
    result = ApplyNodediffFile(ctx, "in/HUB100.D59", 1);
  } catch (const RunStop&) {
  }
  // The MASTER edition is never touched; a nodediff that did not apply is
  // kept (where it was or in BADFILES); a new edition has a CRC that holds.
  fuzz::Require(fuzz::ReadWhole("m/HUB100.352") == master);
  std::error_code error;
  if (result != 0)
    fuzz::Require(std::filesystem::exists("in/HUB100.D59", error) || std::filesystem::exists("b/HUB100.D59", error));
  for (const auto& entry : std::filesystem::directory_iterator("u", error)) {
    fuzz::Require(CheckHeaderCrc(ctx, entry.path().string()).matches());
  }
  return 0;
}
