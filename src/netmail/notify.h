// Moving waiting updates into MASTER and telling the coordinator.
#pragma once

#include <string>

#include "core/run_context.h"

namespace talven {

// Moves each segment's waiting update from UPDATE into MASTER and lists the
// files taken over in a Self message (when NOTIFY SELF is on). With CLEANUP,
// older editions of a segment in MASTER are removed before its update moves
// in (this week's and last week's stay).
void NotifyReceivedFiles(RunContext& ctx);

}  // namespace talven
