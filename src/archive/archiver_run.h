// Running the external archivers named in COMPRESS.CTL.
#pragma once

#include <string>

#include "run/run_context.h"

namespace talven {

// Packs the file with the outbound archiver. 0 when the archive exists
// afterwards, with `path` then naming the archive; 1 otherwise.
int CreateArchive(RunContext& ctx, std::string& path);

// Unpacks a received archive with the archiver of its extension letter.
int ExtractArchive(RunContext& ctx, const std::string& path);

}  // namespace talven
