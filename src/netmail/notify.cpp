// Stand-in until this step is built: does nothing.
#include "netmail/notify.h"

namespace talven {

void NotifyReceivedFiles(RunContext&) {}

}  // namespace talven
