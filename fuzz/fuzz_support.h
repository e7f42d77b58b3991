// Shared set-up of the fuzz harnesses: a scratch directory as the current
// directory, a platform with a fixed clock and quiet console, and a fresh
// run context per input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/run_context.h"
#include "platform/posix_platform.h"

namespace talven::fuzz {

class QuietPlatform : public PosixPlatform {
 public:
  LocalTime Now() override { return LocalTime{2026, 12, 25, 5, 9, 0, 0}; }
  // Kept, not shown, so that a harness can look at the lines written.
  void Console(std::string_view text) override { console.append(text); }
  std::string console;
};

// Every line of `text` (lines ending in `lineEnd`) is one that the program
// wrote as one line: no control byte stands inside a line, so no name or
// line from outside started a line of its own or reached a terminal raw.
void RequireWholeLines(std::string_view text, std::string_view lineEnd);

// TALVEN.LOG (CR LF line ends) and the console kept by `platform` (LF).
void RequireWholeLogAndConsoleLines(const QuietPlatform& platform);

// Every stored message in `directory` starts its body with the writer's
// MSGID line, perhaps an INTL line, and holds no other 0x01 byte: no line
// of its text is a kludge the writer did not write.
void RequireOnlyOurKludges(const std::string& directory);

// Enters a private scratch directory once per process.
void EnterScratchDirectory();

// Writes the bytes to a file (binary).
void WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size);
void WriteInput(const std::string& path, std::string_view bytes);

// The whole content of a file (empty when it cannot be read).
std::string ReadWhole(const std::string& path);

// Aborts (a finding) when the condition does not hold.
void Require(bool condition);

// The input split at its first `separator` byte: the part before and the
// part after (empty when the byte does not occur).
std::pair<std::string_view, std::string_view> SplitInput(const std::uint8_t* data, std::size_t size, char separator);

// The path of a file of the source tree (for example the example network's
// FLAGS.CTL), given relative to the project root.
std::string SourcePath(const std::string& relative);

// Copies a file of the source tree into the scratch directory once per
// process (as `name`), then gives it back as `target` for every input.
void InstallSourceFile(const std::string& relative, const std::string& target);

// Makes QUICK.LST the compiled form of the example network's FLAGS.CTL (the
// compile runs once per process; every call copies its result into place).
void InstallExampleQuickList(RunContext& ctx);

// A context after ResetSettings with a log level that writes everything
// (the log goes to TALVEN.LOG in the scratch directory, truncated per input).
struct Session {
  Session();
  ~Session();
  QuietPlatform platform;
  RunContext ctx;
};

}  // namespace talven::fuzz
