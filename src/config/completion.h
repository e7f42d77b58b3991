// Completes the configuration: defaults, directories, dated output names.
#pragma once

#include <string>

#include "run/run_context.h"

namespace talven {

void CompleteConfiguration(RunContext& ctx);

}  // namespace talven
