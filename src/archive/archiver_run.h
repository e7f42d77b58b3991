// Running the external archivers named in COMPRESS.CTL.
#pragma once

#include <array>
#include <string>

#include "base/fixed_text.h"
#include "core/run_context.h"

namespace talven {

// Packs the file with the outbound archiver. 0 when the archive exists
// afterwards, with `path` then naming the archive; 1 otherwise.
int CreateArchive(RunContext& ctx, std::string& path);

// Unpacks a received archive with the archiver of its extension letter
// (matched without regard to case) into `target`, a directory path ending in
// a separator, which is watched while the archiver works. 1 when no
// archiver serves it, it could not be started or it was stopped at a limit
// (the archive then counts as not unpacked), else 0; what the archiver
// left is judged by the caller.
int ExtractArchive(RunContext& ctx, const std::string& path, const std::string& target);

// The same into the directory that holds the archive.
int ExtractArchive(RunContext& ctx, const std::string& path);

// How the unpacking of a received archive ended.
struct UnpackResult {
  enum class Outcome {
    kRan,                 // the archiver ended by itself: `exitStatus` says how
    kNoArchiver,          // no archiver serves the archive's letter
    kNotStarted,          // the archiver could not be started
    kStoppedAtTime,       // stopped at UNPACKTIME
    kStoppedAtSize,       // stopped when what it unpacked grew past SIZELIMIT
    kStoppedFromOutside,  // ended by a signal that stops runs (hang-up, interrupt,
                          // quit, termination, kill) which this program did not send
  };
  Outcome outcome = Outcome::kNoArchiver;
  int exitStatus = 0;  // for kRan; 128 + the signal when one ended it
  int signal = 0;      // the signal that ended it, 0 when none
};

// ExtractArchive telling how the archiver ended (logged as ExtractArchive
// logs it, and a stop from outside at level 0).
UnpackResult UnpackArchive(RunContext& ctx, const std::string& path, const std::string& target);

// A template holds the program name and at most 15 arguments.
inline constexpr int kMaxTemplateWords = 16;
inline constexpr int kArchiverArgumentSlots = 18;

// The working storage of one archiver start: the template being run and the
// argument vector split from it. Slot 0 is the program to start, slot 1 the
// same name again (the program's own argument 0), slots 2 on its arguments;
// the first empty slot ends the list.
struct ArchiverInvocation {
  FixedText<253> commandLine;
  std::array<std::string, kArchiverArgumentSlots> arguments;
  // Set when the template has more words than the vector holds; such a
  // template is refused rather than run with arguments missing.
  bool tooManyWords = false;
};

// The archive name for `path` with the archiver's extension letter: the
// first character of the file's extension replaced by the letter, or, for a
// difference file (extension starting with D), the letter followed by D
// (NET200.123 -> NET200.Z23, NET200.D23 -> NET200.ZD3).
std::string ArchiveNameFor(const std::string& path, char letter);

// Splits `invocation.commandLine` into the argument vector; words starting
// with %a (any case) become `archive`, then words starting with %f become
// `file`.
void SplitArchiverCommand(ArchiverInvocation& invocation, const std::string& file, const std::string& archive);

// How long an archiver may work and, while it unpacks, which directory is
// watched and how much it may grow.
struct ArchiverLimits {
  int seconds = 0;               // 0: no bound
  std::string watchedDirectory;  // empty: none watched
  std::int64_t byteLimit = 0;
};

// UNPACKTIME for packing; UNPACKTIME and SIZELIMIT over `directory` for
// unpacking into it.
ArchiverLimits PackingLimits(const RunContext& ctx);
ArchiverLimits UnpackingLimits(const RunContext& ctx, const std::string& directory);

// Starts the program of the argument vector and waits for it within the
// limits; logs the start, its arguments and its exit status. 1 when it
// could not be started or was stopped at a limit (logged at level 0), 0
// otherwise whatever its exit status.
int RunArchiver(RunContext& ctx, const ArchiverInvocation& invocation, const ArchiverLimits& limits);

}  // namespace talven
