// Stand-in until this step is built: does nothing.
#include "archive/archiver_config.h"

namespace talven {

int ReadArchiverConfig(RunContext&) { return 0; }

}  // namespace talven
