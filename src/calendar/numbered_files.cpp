// Stand-in until this step is built: does nothing.
#include "calendar/numbered_files.h"

namespace talven {

void FindNewestNumberedFile(RunContext&, std::string& name) { name += ".000"; }
int FindDiffExtension(RunContext&, std::string&) { return 1; }
int FindArchivedExtension(RunContext&, std::string&) { return 1; }

}  // namespace talven
