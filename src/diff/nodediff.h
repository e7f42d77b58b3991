// Nodediffs: producing one between last week's and this week's edition, and
// applying a received one to the MASTER copy of a segment.
#pragma once

#include <string>

#include "run/run_context.h"

namespace talven {

// Writes the nodediff from last week's edition of ControlSettings.OutFile to
// this week's into `diffPath`. 0 when written, 1 when it cannot be produced.
int ProduceNodediff(RunContext& ctx, const std::string& diffPath);

// Applies a received nodediff for the segment `name` (a base name) of entry
// `entryIndex`. 0 when a new edition was written and passed its CRC check.
int ApplyNodediff(RunContext& ctx, const std::string& name, int entryIndex);

}  // namespace talven
