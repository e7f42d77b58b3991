// Lists the completed settings on the console (/Display), one labelled line
// each in a fixed order. It only reads.
#pragma once

#include <string>

#include "core/run_context.h"

namespace talven {

void DisplayConfiguration(RunContext& ctx);

}  // namespace talven
