// Stand-in until the nodediff producer and applier are built.
#include "diff/nodediff.h"

namespace talven {

int ProduceNodediff(RunContext&, const std::string&) { return 1; }
int ApplyNodediff(RunContext&, const std::string&, int) { return 1; }

}  // namespace talven
