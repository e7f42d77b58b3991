// Nodediffs: producing one between last week's and this week's edition, and
// applying a received one to the MASTER copy of a segment.
//
// A nodediff is a text file: the first line of the edition it starts from,
// then commands, each alone on a line: "A" n (the next n lines of the
// nodediff are new lines), "C" n (copy the next n lines of the old edition),
// "D" n (drop the next n lines of the old edition).
#pragma once

#include "nodelist/nodelist_format.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "core/run_context.h"

namespace talven {


// Writes the nodediff from last week's edition of ControlSettings.OutFile to
// this week's into `diffPath`. 0 when written, 1 when it cannot be produced.
int ProduceNodediff(RunContext& ctx, const std::string& diffPath);

// Applies a received nodediff for the segment `name` (a base name) of entry
// `entryIndex`. 0 when a new edition was written and passed its CRC check.
int ApplyNodediff(RunContext& ctx, const std::string& name, int entryIndex);

// ---- The producer's parts ----

// The lines of one edition, held in one block of text. Every line keeps its
// line feed (the last one may have none); the CR before a line feed is gone.
class EditionLines {
 public:
  // Reads a file opened in binary form by the rules of text reading, in
  // large blocks: up to its end or its first 0x1A, every CR before a line
  // feed dropped, lines cut into pieces of at most 511 characters.
  void ReadFrom(File& file);
  void Add(std::string_view line);

  std::size_t size() const { return starts_.size(); }
  std::string_view operator[](std::size_t i) const {
    std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] : size_;
    return std::string_view(text_.get() + starts_[i], end - starts_[i]);
  }

 private:
  // Room for `more` further bytes of text, keeping what is there.
  void Reserve(std::size_t more);

  std::unique_ptr<char[]> text_;  // not zeroed: every byte up to size_ is written before use
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::vector<std::size_t> starts_;
};

// Reads a file opened in binary form by the rules of EditionLines::ReadFrom,
// a block at a time, and hands each line to `sink` as soon as it is cut (the
// view lasts for the call only). The file is read to its end even after a
// 0x1A, so that a check fed from the reads sees every byte.
void ReadEditionLines(File& file, const std::function<void(std::string_view)>& sink);

// Builds the nodediff that turns a previous edition into `current` from the
// previous edition's lines given one at a time, so that the previous
// edition never needs to be held whole. BuildNodediff gives the rule.
class NodediffBuilder {
 public:
  explicit NodediffBuilder(const EditionLines& current);
  ~NodediffBuilder();
  NodediffBuilder(const NodediffBuilder&) = delete;
  NodediffBuilder& operator=(const NodediffBuilder&) = delete;

  // The next line of the previous edition.
  void Add(std::string_view line);
  // The nodediff, once every previous line has been added.
  std::string Finish();

 private:
  class Index;
  void StartBody();

  const EditionLines& current_;
  std::unique_ptr<Index> index_;
  std::string out_;
  enum class Phase { kFirstLine, kHeaders, kBody } phase_ = Phase::kFirstLine;
  std::size_t dropped_ = 0;  // pending D (at first: the previous edition's header lines)
  std::size_t copied_ = 0;   // pending C
  std::size_t j_ = 0;        // next line of the current edition
};

// The nodediff that turns `previous` into `current`, with "\n" line ends:
// each old line is matched with the nearest following equal line of the
// current edition, the new lines skipped on the way are added, and an old
// line without an equal line ahead is dropped.
std::string BuildNodediff(const EditionLines& previous, const EditionLines& current);

// Reads both editions and writes the nodediff to `diffPath` (CR LF line
// ends), replacing it only once complete. False when an edition cannot be
// read or the nodediff cannot be stored.
bool WriteNodediff(RunContext& ctx, const std::string& previousPath, const std::string& currentPath,
                   const std::string& diffPath);

// The path of last week's edition of ControlSettings.OutFile: its extension
// replaced by the edition number seven days earlier.
std::string LastWeekEditionPath(RunContext& ctx);

// ---- The applier's parts ----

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
