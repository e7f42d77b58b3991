// Finding the newest numbered edition of a file, and the received nodediff
// or archive of a segment, by a wildcard search in the name's directory.
#pragma once

#include <string>

#include "run/run_context.h"

namespace talven {

// Cuts `name` before the first '.' of its file name part (a '.' in a
// directory name does not count).
void CutExtension(std::string& name);

// Appends the extension of the newest numbered edition to `name`: among the
// files name.NNN whose extension is exactly three digits giving a day number
// 1 to 366, the one last written (date, then time of day) wins, and among
// equal stamps the highest number. With none the name ends in .000.
void FindNewestNumberedFile(RunContext& ctx, std::string& name);

// 0 when a file name.D* exists, `name` then ending in its extension; 1 when
// none, `name` then without any extension.
int FindDiffExtension(RunContext& ctx, std::string& name);

// 0 when an archived edition of `name` exists (an extension whose first
// letter is a configured archiver's), `name` then ending in its extension;
// 1 when none, `name` then without any extension.
int FindArchivedExtension(RunContext& ctx, std::string& name);

}  // namespace talven
