// Reads COMPRESS.CTL into the archiver table.
#pragma once

#include <string>

#include "run/run_context.h"

namespace talven {

// 1 when COMPRESS.CTL cannot be opened, else 0.
int ReadArchiverConfig(RunContext& ctx);

}  // namespace talven
