/*
 * Gives the fuzz harnesses a scratch directory, input files and a fresh run context, and aborts
 * the process when a required property fails, which the fuzzer reports as a crash. A Session
 * enters the directory, drops the old log and opens a new one, which its destructor closes.
 * Harnesses use relative paths, so the directory must be entered before files are written or read.
 * It serves the whole process: what one input leaves there, the next one finds.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/text.h"
#include "core/log.h"
#include "flags/flag_lookup.h"

namespace talven::fuzz {

void EnterScratchDirectory() {
  static bool entered = false;
  if (entered) return;
  std::string templ = (std::filesystem::temp_directory_path() / "talven-fuzz-XXXXXX").string();
  if (!mkdtemp(templ.data())) std::abort();
  std::filesystem::current_path(templ);
  // The exit handler is a plain function pointer and can capture nothing, so the path has to be
  // static.
  static std::string scratch = templ;
  // Gone again when the harness ends normally (unless TALVEN_FUZZ_KEEP is
  // set); a crash leaves it to look at.
  if (!std::getenv("TALVEN_FUZZ_KEEP"))
    std::atexit([] {
      std::error_code error;
      // Steps out of the directory before it is removed.
      std::filesystem::current_path(std::filesystem::temp_directory_path(), error);
      std::filesystem::remove_all(scratch, error);
    });
  entered = true;
}

void WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void WriteInput(const std::string& path, std::string_view bytes) {
  WriteInput(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Require(bool condition) {
  if (!condition) std::abort();
}

// Cuts the text at each line end and checks what lies between, including a last piece without one.
void RequireWholeLines(std::string_view text, std::string_view lineEnd) {
  while (!text.empty()) {
    std::size_t end = text.find(lineEnd);
    std::string_view line = text.substr(0, end);
    for (char c : line) Require(!IsControlByte(c));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + lineEnd.size());
  }
}

void RequireWholeLogAndConsoleLines(const QuietPlatform& platform) {
  RequireWholeLines(ReadWhole("TALVEN.LOG"), "\r\n");
  RequireWholeLines(platform.console, "\n");
}

void RequireOnlyOurKludges(const std::string& directory) {
  constexpr std::size_t kHeader = 190;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    std::string message = ReadWhole(entry.path().string());
    // A file no longer than the header has no body to check.
    if (message.size() <= kHeader) continue;
    std::string_view body = std::string_view(message).substr(kHeader);
    Require(body.starts_with("\001MSGID: "));
    // Without a CR, find gives npos and npos + 1 is 0: nothing is cut, and the \001 left in front
    // fails the last check.
    body.remove_prefix(body.find('\r') + 1);
    if (body.starts_with("\001INTL ")) body.remove_prefix(body.find('\r') + 1);
    Require(body.find('\001') == std::string_view::npos);
  }
}

std::pair<std::string_view, std::string_view> SplitInput(const std::uint8_t* data, std::size_t size, char separator) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::size_t at = all.find(separator);
  // Without a separator the first part is the whole input, so a caller can tell by its size
  // whether one was found.
  if (at == std::string_view::npos) return {all, std::string_view()};
  return {all.substr(0, at), all.substr(at + 1)};
}

std::string SourcePath(const std::string& relative) { return std::string(TALVEN_SOURCE_DIR) + "/" + relative; }

void InstallSourceFile(const std::string& relative, const std::string& target) {
  EnterScratchDirectory();
  std::error_code error;
  // copy_file fails on an existing target, so the old one goes first.
  std::filesystem::remove(target, error);
  std::filesystem::copy_file(SourcePath(relative), target, error);
  if (error) std::abort();
}

void InstallExampleQuickList(RunContext& ctx) {
  // The list is compiled once per process and copied on later calls, because a harness may have
  // overwritten the working file. The path is fixed on the first call, which must come after the
  // scratch directory is entered.
  static const std::filesystem::path compiled = std::filesystem::current_path() / "EXAMPLE.LST";
  static bool done = false;
  std::error_code error;
  if (!done) {
    CompileFlagList(ctx, SourcePath("examples/net250/FLAGS.CTL"));
    std::filesystem::rename(kQuickListFile, compiled, error);
    if (error) std::abort();
    done = true;
  }
  std::filesystem::remove(kQuickListFile, error);
  std::filesystem::copy_file(compiled, kQuickListFile, error);
  if (error) std::abort();
}

Session::Session() : ctx(platform, kDosBuild) {
  EnterScratchDirectory();
  // The log checks read the whole file, so it must hold this input's lines alone.
  std::remove("TALVEN.LOG");
  ResetSettings(ctx.settings, ctx.segments);
  ctx.settings.LogLevel = 5;
  OpenLog(ctx);
}

Session::~Session() { CloseLog(ctx); }

}  // namespace talven::fuzz
