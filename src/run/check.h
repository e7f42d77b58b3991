// --check (--dry-run): reads and completes the configuration as a run would,
// shows what /Display shows, and names what would stop or surprise a run,
// each problem as `FILE:LINE: STATEMENT: problem`. It writes nothing: the
// run is made on a platform that refuses every change to the file system
// (no log, lock, DATA.TMP, QUICK.LST, directory) and runs no program.
#pragma once

#include <string>
#include <vector>

#include "core/run_context.h"
#include "run/command_line.h"

namespace talven {

// Gives 255 for what would stop a run with 254 or 255 (a configuration
// error, a directory that is missing or not writable), 2 for what would
// make a process run end 2 (a segment without an edition, an archiver
// program not found) and 0 otherwise; warnings (no SUBMIT, no NETADDRESS)
// are shown and leave it 0. The problems that raise the status are kept in
// ctx.mustSeeLines, as are the lines of a configuration stop.
int RunCheck(RunContext& ctx, const CommandLine& line);

// The number of the last line of a control file whose statement is
// `statementCode` (0 when no line is).
int StatementLine(RunContext& ctx, const std::string& controlFile, int statementCode);

}  // namespace talven
