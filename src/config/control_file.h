// Reads the control file TALVEN.CTL into the settings and the segment table.
#pragma once

#include <string>

#include "run/run_context.h"

namespace talven {

// 0, or 254 when DATA.TMP or the control file cannot be opened; statement
// errors stop the run with 255.
int ReadControlFile(RunContext& ctx);

}  // namespace talven
