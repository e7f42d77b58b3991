// Stand-in until this step is built: does nothing.
#include "config/control_file.h"

namespace talven {

int ReadControlFile(RunContext&) { return 0; }

}  // namespace talven
