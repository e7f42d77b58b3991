// Compilation of the output segment (process run).
#pragma once

#include <string>

#include "run/run_context.h"

namespace talven {

// The ErrorLevel of the process run: 0, 1, 2 or 254.
int CompileSegment(RunContext& ctx);

}  // namespace talven
