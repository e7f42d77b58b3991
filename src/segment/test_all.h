// Test of all segments, statistics and notices.
#pragma once

#include <string>

#include "run/run_context.h"

namespace talven {

// The ErrorLevel of the test: 0, 1 or 2.
int TestAllSegments(RunContext& ctx);

}  // namespace talven
