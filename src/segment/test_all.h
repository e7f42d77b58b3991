// Test of all segments, statistics and notices.
#pragma once

#include <string>

#include "core/run_context.h"

namespace talven {

class PassOutput;

// Tests every configured segment in its current form (UPDATE first, then
// MASTER) without changing it; with /STAts writes the statistics file, with
// /ERRors a notice to every submitter. The ErrorLevel: 0 no errors, 1 lines
// with errors, 2 a segment missing or of the wrong type or number.
int TestAllSegments(RunContext& ctx);

// The same, with notices and statistics lines going to `output`.
int TestAllSegments(RunContext& ctx, PassOutput& output);

// The statistics file's name: the control file's name up to its first '.'
// with ".ERR".
std::string StatsFileName(const std::string& controlFile);

}  // namespace talven
