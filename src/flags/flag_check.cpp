// Stand-in until flag checking is built: every field passes unchanged.
#include "flags/flag_check.h"

namespace talven {

struct FlagChecker::Lookup {};

FlagChecker::FlagChecker(RunContext& ctx) : ctx_(ctx) {}
FlagChecker::~FlagChecker() = default;

int FlagChecker::CheckFlags(std::string_view field) {
  findings_ = FlagFindings{};
  findings_.Corrected = std::string(field);
  return 0;
}

void FlagChecker::ReportFlagFindings(int, int) {}

int OpenStatsFile(RunContext&, const std::string&) { return 1; }
void WriteStatsLine(RunContext&, std::string_view) {}
void CloseStatsFile(RunContext&) {}

}  // namespace talven
