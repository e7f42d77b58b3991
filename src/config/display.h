// Lists the settings on the console (/Display).
#pragma once

#include <string>

#include "run/run_context.h"

namespace talven {

void DisplayConfiguration(RunContext& ctx);

}  // namespace talven
