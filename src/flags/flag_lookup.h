// The flag lookup file QUICK.LST compiled from FLAGS.CTL.
#pragma once

#include <string>

#include "run/run_context.h"

namespace talven {

// Recompiles QUICK.LST when it is missing or older than FLAGS.CTL.
void RefreshFlagLookup(RunContext& ctx);

}  // namespace talven
