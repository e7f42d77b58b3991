// The nodediff applier: a received nodediff applied to the MASTER (or
// UPDATE) copy of its segment, the new edition checked and stored.
//
// A nodediff is a text file: the first line of the edition it starts from,
// then commands, each alone on a line: "A" n (the next n lines of the
// nodediff are new lines), "C" n (copy the next n lines of the old edition),
// "D" n (drop the next n lines of the old edition).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/run_context.h"
#include "platform/platform.h"

namespace talven {

// Applies a received nodediff for the segment `name` (a base name) of entry
// `entryIndex`. 0 when a new edition was written and passed its CRC check.
int ApplyNodediff(RunContext& ctx, const std::string& name, int entryIndex);

// The day number a header line ends with: the number that begins 12
// characters before the end of the line (three digits, " : ", five CRC
// digits and the line feed). 0 when the line is too short or the number
// lies outside 1..999.
int HeaderDayNumber(std::string_view line);

enum class PatchOutcome {
  kDone,       // the commands ran to the end of the nodediff
  kRanOut,     // a command needed more lines than the nodediff or the old edition holds
  kNoLines,    // the commands produced no line at all
  kNotStored,  // a file could not be opened, or the result could not be written
};

// Runs the commands from the nodediff's current position to its end: 'A'
// copies lines of the nodediff, 'C' copies lines of `old`, 'D' skips lines
// of `old`; lines beginning with anything else are ignored.
PatchOutcome RunNodediffCommands(File& diff, File& old, File& out);

// Applies the nodediff at `diffPath` (its first line skipped) to `oldPath`
// and stores the result as `newPath` once complete. Checks nothing else.
PatchOutcome PatchEdition(RunContext& ctx, const std::string& diffPath, const std::string& oldPath,
                          const std::string& newPath);

class ReplacingFile;

// What applying a nodediff gave, before anything is moved or sent.
struct NodediffBuild {
  enum class Outcome {
    kBuilt,       // `result` holds the new edition with a right CRC
    kUnreadable,  // the nodediff could not be opened
    kRejected,    // the nodediff's content is at fault: `reason` says how
    kNotStored,   // our side failed (a file could not be written)
  };
  Outcome outcome = Outcome::kUnreadable;
  std::string reason;
  bool crcInvalid = false;
  // Rejected once the commands ran (their count or the CRC): the move into
  // BADFILES is logged too.
  bool ranCommands = false;
  int oldDay = 0;
  int newDay = 0;
  // kBuilt: the new edition in UPDATE, closed under its temporary name;
  // committing it is the caller's.
  std::unique_ptr<ReplacingFile> result;

  NodediffBuild();
  NodediffBuild(NodediffBuild&&) noexcept;
  NodediffBuild& operator=(NodediffBuild&&) noexcept;
  ~NodediffBuild();
};

// The day numbers of a nodediff's old and new editions from its first and
// fourth lines (0 when a line is missing or carries none).
void NodediffDayNumbers(RunContext& ctx, const std::string& diffPath, int& oldDay, int& newDay);

// Applies the nodediff at `diffPath` to its old edition, taken from UPDATE
// when a nodediff before it left it there, else from MASTER, and builds the
// new edition for UPDATE. Logs as ApplyNodediff does; moves nothing, sends
// nothing.
NodediffBuild BuildEditionFromNodediff(RunContext& ctx, const std::string& diffPath);

// Applies the nodediff at `diffPath` to its old edition, writing the new
// edition into UPDATE, with all the checks, log lines, notices and moves
// into BADFILES of ApplyNodediff. 0 on success.
int ApplyNodediffFile(RunContext& ctx, const std::string& diffPath, int entryIndex);

}  // namespace talven
