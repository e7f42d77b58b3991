#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "run/log.h"

namespace talven::fuzz {

void EnterScratchDirectory() {
  static bool entered = false;
  if (entered) return;
  std::string templ = (std::filesystem::temp_directory_path() / "talven-fuzz-XXXXXX").string();
  if (!mkdtemp(templ.data())) std::abort();
  std::filesystem::current_path(templ);
  entered = true;
}

void WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

Session::Session() : ctx(platform, kDosBuild) {
  EnterScratchDirectory();
  std::remove("TALVEN.LOG");
  ResetSettings(ctx.settings, ctx.segments);
  ctx.settings.LogLevel = 5;
  OpenLog(ctx);
}

Session::~Session() { CloseLog(ctx); }

}  // namespace talven::fuzz
