// Checking (and correcting) the flags field of nodelist lines against the
// lookup data compiled from FLAGS.CTL, and reporting the findings.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "run/run_context.h"

namespace talven {

// The findings of the last checked line.
struct FlagFindings {
  std::string Unknown;
  std::string CaseErrors;
  std::string Duplicates;
  std::string Redundant;
  std::string Changes;
  std::string Corrected;  // the corrected field, beginning with ","
};

// One pass's flag checker: loads the lookup data when made, releases it when
// destroyed. Passes that check flags make one before their first line.
class FlagChecker {
 public:
  explicit FlagChecker(RunContext& ctx);
  ~FlagChecker();
  FlagChecker(const FlagChecker&) = delete;
  FlagChecker& operator=(const FlagChecker&) = delete;

  // Checks a flags field (every flag led by ","). 1 when the line has
  // findings (unknown, case errors, duplicates, redundant, changes).
  int CheckFlags(std::string_view field);
  const FlagFindings& findings() const { return findings_; }

  // Reports the last line's findings: to the log always, to the pending
  // message when messageMode is 1 or 'Y', to the statistics file when
  // statsMode is 'Y'.
  void ReportFlagFindings(int messageMode, int statsMode);

 private:
  RunContext& ctx_;
  FlagFindings findings_;
  struct Lookup;
  std::unique_ptr<Lookup> lookup_;
};

// The statistics file of a test of all segments (kept in the run context
// while open).
int OpenStatsFile(RunContext& ctx, const std::string& path);
void WriteStatsLine(RunContext& ctx, std::string_view text);
void CloseStatsFile(RunContext& ctx);

}  // namespace talven
