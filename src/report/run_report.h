// The end of every run that read the configuration: the run record
// completed (mode, times, status, each segment's age), the late and
// missing segments named on a publishing run, TALVEN.HISTORY, the week's
// page (REPORT) and TALVEN.JSON written, and the summary logged at level 0
// (so shown on the console too, before the final status line).
#pragma once

#include <string>
#include <vector>

#include "core/run_context.h"
#include "report/status.h"

namespace talven {

// The mode of the run in words: "process", "test", "test of all segments"
// or "reports".
std::string RunModeName(const ControlSettings& s);

// Each segment entry's newest edition (UPDATE, then MASTER), its arrival
// and its age in days against MAXAGE.
std::vector<SegmentAgeRecord> SegmentAges(RunContext& ctx);

// The few lines of the summary: mode and status; the files taken and
// rejected (at most `listed` of them named); the messages written; the
// edition published ("NET3417.078, 19 nodes, +1 -1 ~1, sent as NET3417.Z78
// to 1:17/0 in 11.msg"), pending or failed; the segments over MAXAGE or
// never received, with their ages.
std::vector<std::string> SummaryLines(const RunRecord& record, const NetStatus& status, std::size_t listed = 12);

// Completes the record for a run that ends with `status`, writes the
// reports and logs the summary. False when a report could not be written:
// the run has then failed (the caller raises its status, which the summary
// and TALVEN.JSON already show).
bool FinishRunReports(RunContext& ctx, int& status);

}  // namespace talven
