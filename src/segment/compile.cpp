// Stand-in until this step is built: does nothing.
#include "segment/compile.h"

namespace talven {

int CompileSegment(RunContext&) { return 0; }

}  // namespace talven
