// Two editions (split at the first 0xFF byte) through the nodediff producer,
// and the nodediff applied to the first: the result must read as the second.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "core/run_stop.h"
#include "diff/nodediff_applier.h"
#include "diff/nodediff_producer.h"
#include "fuzz_support.h"

namespace {

using namespace talven;

bool ReadEdition(RunContext& ctx, const char* path, EditionLines& lines) {
  std::unique_ptr<File> file = ctx.platform.Open(path, OpenMode::kRead, FileForm::kBinary);
  if (!file) return false;
  lines.ReadFrom(*file);
  return true;
}

// Drops one LF at most, so a last line without its line end equals the same line with one; a CR
// before it still counts as a difference.
std::string_view WithoutLineFeed(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Session session;
  RunContext& ctx = session.ctx;
  auto [previous, current] = fuzz::SplitInput(data, size, '\xff');
  fuzz::WriteInput("PREV.001", previous);
  fuzz::WriteInput("CUR.008", current);
  // The scratch directory serves every input of the process, so a result left by an earlier one
  // could otherwise be read as this one's.
  std::remove("NEW.008");
  try {
    if (!WriteNodediff(ctx, "PREV.001", "CUR.008", "DIFF.008")) return 0;
    PatchOutcome outcome = PatchEdition(ctx, "DIFF.008", "PREV.001", "NEW.008");
    EditionLines want, got;
    fuzz::Require(ReadEdition(ctx, "CUR.008", want));
    // An empty second edition leaves before the outcome is judged, so the patch has to succeed
    // only when there are lines to rebuild.
    if (want.size() == 0) return 0;
    fuzz::Require(outcome == PatchOutcome::kDone);
    fuzz::Require(ReadEdition(ctx, "NEW.008", got));
    // Equal sizes are required first, which keeps got[i] in range below.
    fuzz::Require(got.size() == want.size());
    for (std::size_t i = 0; i < want.size(); ++i) fuzz::Require(WithoutLineFeed(got[i]) == WithoutLineFeed(want[i]));
  } catch (const RunStop&) {
  }
  return 0;
}
