// Receipt of inbound segments, archives and nodediffs.
#pragma once

#include <string>

#include "run/run_context.h"

namespace talven {

// The ErrorLevel of the receipt: 0, 1 or 2.
int ReceiveSegments(RunContext& ctx);

}  // namespace talven
