// Completes the configuration after the control file and COMPRESS.CTL were
// read: defaults with a log line each, the configured directories made to
// exist and to end in the separator, the dated OUTFILE and OUTDIFF names, the
// COPYRIGHT, PROLOG and EPILOG files looked up in MASTER, entry 0 of the
// segment table and the level private nodes are restricted to. The fatal
// findings stop the run with status 255.
#pragma once

#include <string>

#include "base/fixed_text.h"
#include "core/run_context.h"
#include "platform/platform.h"

namespace talven {

void CompleteConfiguration(RunContext& ctx);

// Makes the directory named by `field` exist (one level: a missing parent is
// not created) and leaves `field` ending in the separator. `message` is logged
// at level 1 when the directory had to be created.
void EnsureDirectory(RunContext& ctx, FixedText<249>& field, const char* message);

// Judges a failed directory creation of `path`: a missing parent, no memory
// or no space stop the run; any other failure counts as present when `path`
// is a directory, and stops the run when it is not.
void CheckDirectoryError(RunContext& ctx, MakeDirResult result, const std::string& path);

}  // namespace talven
