// The statements that define the coordinator's segment: MAKE (level, number
// and optional source file), the DATA block (own nodelist lines copied into
// DATA.TMP) and the FILES block (the lower-level segments, entries 1 to 98 of
// the segment table). Called by the control file reader for prepared lines.
#pragma once

#include <string_view>

#include "core/run_context.h"
#include "platform/platform.h"

namespace talven {

// MAKE level [number [source]].
void HandleMake(RunContext& ctx, std::string_view line);

// The DATA statement line (opens the block; the rest of the line is ignored).
void HandleDataStatement(RunContext& ctx);
// One line of an open DATA block, written to `dataFile` with its line end;
// its control-file line number is kept for DataLineNumber().
void HandleDataLine(RunContext& ctx, std::string_view line, File& dataFile);
// The control-file line number of line `counter` (from 1) of DATA.TMP, whose
// line 1 is the opening ";"; 0 for a line the reader did not write.
int DataLineNumber(const RunContext& ctx, int counter);

// The FILES statement line (opens the block; the rest of the line is ignored).
void HandleFilesStatement(RunContext& ctx);
// One line of an open FILES block: level number file [address] [<name>].
void HandleFilesLine(RunContext& ctx, std::string_view line);

}  // namespace talven
