// A flags field through the flag check. The input is a flags field checked
// against the example network's FLAGS.CTL; when it holds a 0xFF byte, the
// part before it is a FLAGS.CTL of its own and the field follows the byte.
#include <string>
#include <string_view>

#include "core/run_stop.h"
#include "flags/flag_check.h"
#include "flags/flag_lookup.h"
#include "fuzz_flag_oracle.h"
#include "fuzz_support.h"

namespace {

void CheckFindings(const talven::FlagFindings& f) {
  using talven::fuzz::Require;
  for (const std::string* list : {&f.Unknown, &f.CaseErrors, &f.Duplicates, &f.Redundant, &f.Corrected}) {
    Require(list->size() <= talven::kFlagListCapacity);
    Require(list->empty() || (*list)[0] == ',');
  }
  Require(f.Changes.size() <= talven::kFlagChangesCapacity);
  Require(f.Changes.empty() || f.Changes[0] == ',');
  // The corrected field goes back into a nodelist line: no line end in it.
  Require(f.Corrected.find_first_of("\r\n") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  talven::fuzz::Session session;
  talven::RunContext& ctx = session.ctx;
  auto [control, field] = talven::fuzz::SplitInput(data, size, '\xff');
  const bool ownList = control.size() < size;
  if (ownList) {
    talven::fuzz::WriteInput("FLAGS.CTL", control);
    talven::CompileFlagList(ctx, "FLAGS.CTL");
  } else {
    field = control;
    talven::fuzz::InstallExampleQuickList(ctx);
  }
  ctx.settings.Flags = 'Y';
  ctx.settings.AutoFlag = 'Y';
  try {
    talven::FlagChecker checker(ctx);
    checker.CheckFlags(field);
    CheckFindings(checker.findings());
    checker.ReportFlagFindings(0, 'N');
    // The corrected field checked again stays as it is (under a list whose
    // replacements name known flags, as the example's do).
    std::string corrected = checker.findings().Corrected;
    checker.CheckFlags(corrected);
    CheckFindings(checker.findings());
    if (!ownList) talven::fuzz::Require(checker.findings().Corrected == corrected);
  } catch (const talven::RunStop&) {
  }
  return 0;
}
