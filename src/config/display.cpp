// Stand-in until this step is built: does nothing.
#include "config/display.h"

namespace talven {

void DisplayConfiguration(RunContext&) {}

}  // namespace talven
