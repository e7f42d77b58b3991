// Finding the newest numbered edition of a file.
#pragma once

#include <string>

#include "run/run_context.h"

namespace talven {

// Appends the extension of the newest numbered edition to `name`.
void FindNewestNumberedFile(RunContext& ctx, std::string& name);

}  // namespace talven
