// COMPRESS.CTL through the archiver configuration reader.
#include "archive/archiver_config.h"
#include "core/run_stop.h"
#include "fuzz_support.h"

// The session comes first because it enters the scratch directory that COMPRESS.CTL is written to;
// a RunStop counts as a normal end.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  talven::fuzz::Session session;
  talven::fuzz::WriteInput("COMPRESS.CTL", data, size);
  try {
    talven::ReadArchiverConfig(session.ctx);
  } catch (const talven::RunStop&) {
  }
  return 0;
}
