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

void WriteInput(const std::string& path, std::string_view bytes) {
  WriteInput(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::pair<std::string_view, std::string_view> SplitInput(const std::uint8_t* data, std::size_t size,
                                                         char separator) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::size_t at = all.find(separator);
  if (at == std::string_view::npos) return {all, std::string_view()};
  return {all.substr(0, at), all.substr(at + 1)};
}

std::string SourcePath(const std::string& relative) { return std::string(TALVEN_SOURCE_DIR) + "/" + relative; }

Session::Session() : ctx(platform, kDosBuild) {
  EnterScratchDirectory();
  std::remove("TALVEN.LOG");
  ResetSettings(ctx.settings, ctx.segments);
  ctx.settings.LogLevel = 5;
  OpenLog(ctx);
}

Session::~Session() { CloseLog(ctx); }

}  // namespace talven::fuzz
