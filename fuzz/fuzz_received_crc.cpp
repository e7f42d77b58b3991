// A received segment through the header CRC check.
#include <string>

#include "fuzz_support.h"
#include "nodelist/crc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  talven::fuzz::Session session;
  talven::fuzz::WriteInput("NET250.001", data, size);
  talven::CheckHeaderCrc(session.ctx, "NET250.001");
  return 0;
}
