// A stop asked for from outside: Ctrl-C, `timeout`, a closed terminal or
// systemd ending the run. The signal only records itself (the platform
// holds that); the run looks at it between its steps and unwinds from
// there, so that every file it was writing is put back or left as after a
// kill, and no archiver it started runs on without it.
#pragma once

#include "core/run_context.h"

namespace talven {

// Ends the run when a stop signal has arrived: logs "Stopped by signal N"
// at level 0 and throws RunStop with status 2, or 5 in a test run.
void StopWhenSignalled(RunContext& ctx);

// The same for a signal known to have arrived.
[[noreturn]] void SignalStop(RunContext& ctx, int signal);

}  // namespace talven
