// Configuration slips: a value of the control file read as something other
// than what was written, a directory made because it was missing, a
// statement the run goes without. They are said where the user looks.
#pragma once

#include <string_view>

#include "core/run_context.h"

namespace talven {

// Logs the slip at `level` (stamped), shows it on the console (a level-0
// line is shown by the log itself) and keeps it in the run record's
// notices.
void NoteSlip(RunContext& ctx, std::string_view text, int level = 1);

// The control-file line the statement `keyword` (as the statement table
// writes it, "MASTER") was last read on; 0 when it was not read.
int StatementLine(const RunContext& ctx, std::string_view keyword);

}  // namespace talven
