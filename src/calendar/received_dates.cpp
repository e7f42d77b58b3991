// Stand-in until this step is built: does nothing.
#include "calendar/received_dates.h"

namespace talven {

void WriteReceivedDatesReport(RunContext&, const std::string&) {}

}  // namespace talven
