// Stand-in until this step is built: does nothing.
#include "flags/flag_lookup.h"

namespace talven {

void RefreshFlagLookup(RunContext&) {}

}  // namespace talven
