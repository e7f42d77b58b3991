// The received-dates report LASTIN.TXT and file time stamps.
#pragma once

#include <string>

#include "run/run_context.h"

namespace talven {

void WriteReceivedDatesReport(RunContext& ctx, const std::string& path);

}  // namespace talven
