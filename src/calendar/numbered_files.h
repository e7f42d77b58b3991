// Finding the newest numbered edition of a file.
#pragma once

#include <string>

#include "run/run_context.h"

namespace talven {

// Appends the extension of the newest numbered edition to `name`.
void FindNewestNumberedFile(RunContext& ctx, std::string& name);

// 0 when a file name.D* exists, `name` then ending in its extension; 1 when
// none, `name` then without any extension.
int FindDiffExtension(RunContext& ctx, std::string& name);

// 0 when an archived edition of `name` exists (an extension whose first
// letter is a configured archiver's), `name` then ending in its extension;
// 1 when none, `name` then without any extension.
int FindArchivedExtension(RunContext& ctx, std::string& name);

}  // namespace talven
