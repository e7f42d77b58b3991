// Moving waiting updates into MASTER and telling the coordinator.
#pragma once

#include <string>

#include "run/run_context.h"

namespace talven {

void NotifyReceivedFiles(RunContext& ctx);

}  // namespace talven
