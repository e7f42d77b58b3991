// QUICK.LST as found on disk through the loader. An input of at least the
// file's size is written as it is; a shorter one holds the three list texts
// separated by NUL bytes, each written into its block. A loaded lookup must
// answer like a search of its lists.
#include <string>
#include <string_view>

#include "flags/flag_lookup.h"
#include "fuzz_flag_oracle.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  talven::fuzz::Session session;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (size >= talven::kFlagFileSize) {
    talven::fuzz::WriteInput(talven::kQuickListFile, input);
  } else {
    std::string file;
    std::string_view rest = input;
    for (int block = 0; block < 3; ++block) {
      std::size_t end = rest.find('\0');
      std::string_view text = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      std::string bytes(text.substr(0, talven::kFlagBlockSize));
      bytes.resize(talven::kFlagBlockSize, '\0');
      file += bytes;
    }
    talven::fuzz::WriteInput(talven::kQuickListFile, file);
  }
  auto lookup = talven::LoadFlagLookup(session.ctx);
  if (lookup) {
    talven::fuzz::CheckTokensOf(*lookup, lookup->KnownFlags());
    talven::fuzz::CheckTokensOf(*lookup, lookup->RedundancyRules());
    talven::fuzz::CheckTokensOf(*lookup, lookup->Replacements());
  }
  return 0;
}
