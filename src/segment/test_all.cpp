// Stand-in until this step is built: does nothing.
#include "segment/test_all.h"

namespace talven {

int TestAllSegments(RunContext&) { return 0; }

}  // namespace talven
