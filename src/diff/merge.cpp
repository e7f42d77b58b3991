// Stand-in until this step is built: does nothing.
#include "diff/merge.h"

namespace talven {

int MergeSegmentIntoNodelist(RunContext&, const std::string&) { return 0; }

}  // namespace talven
