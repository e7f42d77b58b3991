// Stand-in until this step is built: does nothing.
#include "segment/receive.h"

namespace talven {

int ReceiveSegments(RunContext&) { return 0; }

}  // namespace talven
