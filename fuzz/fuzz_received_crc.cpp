// A received segment through the header CRC check.
#include <string>

#include "fuzz_support.h"
#include "core/run_stop.h"
#include "nodelist/crc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  talven::fuzz::Session session;
  talven::fuzz::WriteInput("NET250.001", data, size);
  std::string message;
  try {
    talven::CheckHeaderCrc(session.ctx, "NET250.001", message);
  } catch (const talven::RunStop&) {
  }
  return 0;
}
