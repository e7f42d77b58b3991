#include "archive/archiver_run.h"

#include <csignal>
#include <vector>

#include "archive/archiver_config.h"
#include "base/text.h"
#include "core/log.h"
#include "core/signal_stop.h"
#include "files/file_ops.h"

namespace talven {

namespace {

// The position of the file name's extension in `path`, or npos. The
// extension is taken from the file name, so that a '.' in a directory name
// (./out/, fido.net/) never decides what the archive is called.
std::size_t ExtensionStart(std::string_view path) {
  // PathFileName yields the tail of the path, so the difference in length is where the name
  // starts. In "./fido.net/NET200.123" that is 11, the dot is found at 17 and the result is 18.
  std::size_t nameStart = path.size() - PathFileName(path).size();
  std::size_t dot = path.find('.', nameStart);
  // For a name ending in a dot the result equals path.size(), so callers must check it before
  // indexing.
  return dot == std::string_view::npos ? dot : dot + 1;
}

const char* FailureText(SpawnFailure failure) {
  switch (failure) {
    case SpawnFailure::kNotFound: return "Archiver not found - Check PATH.";
    case SpawnFailure::kArgumentsTooLong: return "Archiver command line too long. - Check COMPRESS.CTL!";
    case SpawnFailure::kNoMemory: return "Not enough memory to activate archiver.";
    default: return "Unknown Archiver error.";
  }
}

}  // namespace

std::string ArchiveNameFor(const std::string& path, char letter) {
  std::size_t ext = ExtensionStart(path);
  if (ext == std::string::npos) return path + "." + std::string(1, letter);
  std::string archive = path;
  if (ext == archive.size()) {
    // A name ending in a dot has an empty extension: "NET200." becomes "NET200.Z".
    archive.push_back(letter);
  } else if (archive[ext] == 'D') {
    // The D moves to the second place and overwrites the digit there, so D23 becomes ZD3. An
    // extension of just "D" grows to "ZD". A small d does not count as a difference file and takes
    // the branch below.
    archive[ext] = letter;
    if (ext + 1 < archive.size())
      archive[ext + 1] = 'D';
    else
      archive.push_back('D');
  } else {
    archive[ext] = letter;
  }
  return archive;
}

void SplitArchiverCommand(ArchiverInvocation& invocation, const std::string& file, const std::string& archive) {
  // The first empty slot ends the list, so words left from an earlier, longer template would
  // otherwise be passed as arguments.
  for (std::string& slot : invocation.arguments) slot.clear();
  invocation.tooManyWords = false;
  std::string_view rest = invocation.commandLine.view();
  // Takes the next word off the front of `rest`, or returns an empty view when only blanks are
  // left. Only the space character separates words; quotes and tabs have no meaning here.
  auto nextWord = [&rest]() {
    std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) {
      rest = std::string_view();
      return std::string_view();
    }
    rest.remove_prefix(start);
    std::size_t end = rest.find(' ');
    std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return word;
  };
  std::string_view program = nextWord();
  invocation.arguments[0] = std::string(program);
  invocation.arguments[1] = std::string(program);
  if (program.empty()) return;
  for (int n = 2;; ++n) {
    std::string_view word = nextWord();
    if (word.empty()) return;
    // n is both the slot index and the number of the word, the program being word 1. Word 16 goes
    // into slot 16, and slot 17 stays empty to end the list.
    if (n > kMaxTemplateWords) {
      // No room for this word and the end of the list: refuse the template.
      invocation.tooManyWords = true;
      return;
    }
    std::string& slot = invocation.arguments[static_cast<std::size_t>(n)];
    slot = std::string(word);
    // The whole word is replaced, so "%archive" works like "%a" while "x%a" stays as it is. Paths
    // are put in after the split, so one containing blanks remains a single argument.
    if (StartsWithNoCase(slot, "%a")) slot = archive;
    if (StartsWithNoCase(slot, "%f")) slot = file;
  }
}

ArchiverLimits PackingLimits(const RunContext& ctx) {
  ArchiverLimits limits;
  limits.seconds = ctx.settings.UnpackTime;
  return limits;
}

ArchiverLimits UnpackingLimits(const RunContext& ctx, const std::string& directory) {
  ArchiverLimits limits = PackingLimits(ctx);
  // An empty name would mean that no directory is watched, so the current directory is named
  // explicitly.
  limits.watchedDirectory = directory.empty() ? std::string(".") : directory;
  // Widened before multiplying: 4096 MB is 4294967296 bytes, which does not fit in 32 bits.
  limits.byteLimit = static_cast<std::int64_t>(ctx.settings.SizeLimit) * 1024 * 1024;
  return limits;
}

namespace {

// RunArchiver, also handing back what the platform said.
int RunLogged(RunContext& ctx, const ArchiverInvocation& invocation, const ArchiverLimits& limits,
              SpawnResult& result) {
  const auto& args = invocation.arguments;
  std::size_t count = 0;
  while (count < args.size() && !args[count].empty()) ++count;

  result = SpawnResult{};
  if (invocation.tooManyWords) {
    result.failure = SpawnFailure::kArgumentsTooLong;
  } else if (count == 0) {
    result.failure = SpawnFailure::kNotFound;
  } else {
    std::vector<std::string> argv(args.begin() + 1, args.begin() + static_cast<std::ptrdiff_t>(count));
    // The log is whole up to here should the archiver hang or the run be
    // killed while it works.
    FlushLog(ctx);
    SpawnLimits bounds;
    bounds.seconds = limits.seconds;
    bounds.watchedDirectory = limits.watchedDirectory;
    bounds.byteLimit = limits.byteLimit;
    result = ctx.platform.RunLimited(argv, bounds);
  }

  LogMessage(ctx, Format("spawned compressor %s", args[0].c_str()), 4, Stamp::kYes);
  std::string parameters = "PRMS : ";
  for (std::size_t i = 2; i < count; ++i) parameters.append(args[i]).push_back(' ');
  LogMessage(ctx, parameters, 5, Stamp::kYes);
  bool failed = result.failure != SpawnFailure::kNone;
  LogMessage(ctx, Format("archiver return value %d", failed ? -1 : result.exitStatus), 5, Stamp::kYes);
  // The run was asked to stop: the archiver and its group are gone (or it
  // never started), and the run unwinds from here.
  if (result.stopped == SpawnStop::kStopSignal) {
    LogMessage(ctx, Format("Archiver %s stopped with the run", args[0].c_str()), 1, Stamp::kYes);
    SignalStop(ctx, ctx.platform.StopSignal());
  }
  if (failed) {
    // An empty line follows the reason, in the log and on the console.
    LogMessage(ctx, FailureText(result.failure), 0, Stamp::kYes);
    LogMessage(ctx, "", 0, Stamp::kNo);
    return 1;
  }
  if (result.stopped == SpawnStop::kTime) {
    LogMessage(ctx, Format("Archiver %s stopped after %d seconds - UNPACKTIME", args[0].c_str(), limits.seconds), 0,
               Stamp::kYes);
    return 1;
  }
  if (result.stopped == SpawnStop::kSize) {
    LogMessage(ctx,
               Format("Archiver %s stopped: %s grew past SIZELIMIT %lld MB", args[0].c_str(),
                      limits.watchedDirectory.c_str(), static_cast<long long>(limits.byteLimit >> 20)),
               0, Stamp::kYes);
    return 1;
  }
  return 0;
}

// Signals that stop a run from outside: the operator or the system ending
// processes, not the archiver failing on what it read.
bool StopsRuns(int signal) {
  return signal == SIGHUP || signal == SIGINT || signal == SIGQUIT || signal == SIGTERM || signal == SIGKILL;
}

}  // namespace

int RunArchiver(RunContext& ctx, const ArchiverInvocation& invocation, const ArchiverLimits& limits) {
  SpawnResult result;
  return RunLogged(ctx, invocation, limits, result);
}

int CreateArchive(RunContext& ctx, std::string& path) {
  int slotIndex = ctx.settings.Compress;
  // An index outside the table gives no letter and so ends in the same refusal as a slot that has
  // none.
  char letter = slotIndex >= 0 && slotIndex < kArchiverSlots
                    ? ctx.archivers[static_cast<std::size_t>(slotIndex)].ExtensionLetter
                    : '\0';
  std::string archive = letter ? ArchiveNameFor(path, letter) : std::string();
  if (archive.empty() || EqualsNoCase(archive, path)) {
    // Without a letter of its own the archive would take the file's name,
    // and the stale-archive removal below would delete the file itself.
    LogMessage(ctx, "Archiver extension letter missing - Check COMPRESS.CTL", 0, Stamp::kYes);
    return 1;
  }
  const ArchiverSlot& slot = ctx.archivers[static_cast<std::size_t>(slotIndex)];

  ArchiverInvocation invocation;
  invocation.commandLine = slot.AddCommand;
  SplitArchiverCommand(invocation, path, archive);
  LogMessage(ctx, Format("Creating Archive %s", archive.c_str()), 1, Stamp::kYes);
  LogMessage(ctx, Format("Containing %s", path.c_str()), 1, Stamp::kYes);
  // A stale archive must never pass for the new one.
  if (!FileIsMissing(ctx, archive)) RemoveFile(ctx, archive);
  // An archiver stopped at UNPACKTIME may have left half an archive.
  if (RunArchiver(ctx, invocation, PackingLimits(ctx)) != 0 && !FileIsMissing(ctx, archive)) RemoveFile(ctx, archive);
  // The path names the archive from here on even when packing failed, so a caller that still needs
  // the original name must keep its own copy.
  path = archive;
  return FileIsMissing(ctx, archive);
}

int ExtractArchive(RunContext& ctx, const std::string& path) {
  std::string target(PathDirectory(path));
  // The target must end in a separator, because the mask or the archiver appends names directly to
  // it.
  if (target.empty()) target = std::string(".") + kPathSeparator;
  return ExtractArchive(ctx, path, target);
}

int ExtractArchive(RunContext& ctx, const std::string& path, const std::string& directory) {
  return UnpackArchive(ctx, path, directory).outcome == UnpackResult::Outcome::kRan ? 0 : 1;
}

UnpackResult UnpackArchive(RunContext& ctx, const std::string& path, const std::string& directory) {
  using Outcome = UnpackResult::Outcome;
  UnpackResult unpack;
  std::string target = directory;
  std::size_t ext = ExtensionStart(path);
  char letter = ext != std::string::npos && ext < path.size() ? path[ext] : '\0';
  const ArchiverSlot* slot = ExtractorFor(ctx, letter);
  if (!slot) {
    LogMessage(ctx, Format("No archiver for %s - Check COMPRESS.CTL", path.c_str()), 1, Stamp::kYes);
    return unpack;
  }
  if (slot->ExtractToMask == 1) target += "*.*";

  ArchiverInvocation invocation;
  invocation.commandLine = slot->ExtractCommand;
  SplitArchiverCommand(invocation, target, path);
  LogMessage(ctx, Format("Extracting Archive %s", path.c_str()), 1, Stamp::kYes);
  // The directory unpacked into is watched: the archiver is stopped once
  // it has grown past SIZELIMIT.
  SpawnResult result;
  RunLogged(ctx, invocation, UnpackingLimits(ctx, directory), result);
  unpack.exitStatus = result.exitStatus;
  unpack.signal = result.signal;
  if (result.failure != SpawnFailure::kNone) {
    unpack.outcome = Outcome::kNotStarted;
  } else if (result.stopped == SpawnStop::kTime) {
    unpack.outcome = Outcome::kStoppedAtTime;
  } else if (result.stopped == SpawnStop::kSize) {
    unpack.outcome = Outcome::kStoppedAtSize;
  } else if (StopsRuns(result.signal)) {
    unpack.outcome = Outcome::kStoppedFromOutside;
    LogMessage(ctx, Format("Archiver %s was stopped by signal %d", invocation.arguments[0].c_str(), result.signal), 0,
               Stamp::kYes);
  } else {
    unpack.outcome = Outcome::kRan;
  }
  return unpack;
}

}  // namespace talven
