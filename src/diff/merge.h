// Merging the own segment into a complete nodelist.
#pragma once

#include <string>

#include "run/run_context.h"

namespace talven {

int MergeSegmentIntoNodelist(RunContext& ctx, const std::string& nodelistPath);

}  // namespace talven
