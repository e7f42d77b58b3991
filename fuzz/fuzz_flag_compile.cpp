// FLAGS.CTL compiled into QUICK.LST; what was written must load, and the
// loaded lookup must answer like a search of its lists.
#include <cstdio>
#include <string_view>

#include "core/run_stop.h"
#include "flags/flag_lookup.h"
#include "fuzz_flag_oracle.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  talven::fuzz::Session session;
  std::remove(talven::kQuickListFile);
  talven::fuzz::WriteInput("FLAGS.CTL", data, size);
  talven::CompileFlagList(session.ctx, "FLAGS.CTL");
  auto lookup = talven::LoadFlagLookup(session.ctx);
  talven::fuzz::Require(lookup != nullptr);
  talven::fuzz::CheckTokensOf(*lookup, std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
