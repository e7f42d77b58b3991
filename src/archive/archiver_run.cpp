// Stand-in until archiver invocation is built: nothing is packed.
#include "archive/archiver_run.h"

namespace talven {

int CreateArchive(RunContext&, std::string&) { return 1; }
int ExtractArchive(RunContext&, const std::string&) { return 0; }

}  // namespace talven
