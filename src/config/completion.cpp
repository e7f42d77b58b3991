// Stand-in until this step is built: does nothing.
#include "config/completion.h"

namespace talven {

void CompleteConfiguration(RunContext&) {}

}  // namespace talven
