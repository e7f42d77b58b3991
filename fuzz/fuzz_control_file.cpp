// A control file through the reader of its statements.
#include "config/control_file.h"
#include "core/run_stop.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  talven::fuzz::Session session;
  talven::fuzz::WriteInput("TALVEN.CTL", data, size);
  session.ctx.settings.ControlFile = "TALVEN.CTL";
  try {
    talven::ReadControlFile(session.ctx);
  } catch (const talven::RunStop&) {
  }
  return 0;
}
