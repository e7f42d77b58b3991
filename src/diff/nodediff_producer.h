// The nodediff producer: the nodediff from last week's edition to this
// week's (the form nodediff_applier.h describes), each old line matched
// with the nearest equal line ahead in the new edition, or, where that
// walk loses its way, the common lines of the two found by a search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/run_context.h"
#include "diff/edition_lines.h"

namespace talven {

// Writes the nodediff from last week's edition of ControlSettings.OutFile to
// this week's into `diffPath`. 0 when written, 1 when it cannot be produced.
// Both editions are read here; the form below takes this week's lines from
// the caller.
int ProduceNodediff(RunContext& ctx, const std::string& diffPath);

// The same from the edition at `previousPath` to the one at `currentPath`,
// both read from disk, with the same messages.
int ProduceNodediffBetween(RunContext& ctx, const std::string& previousPath, const std::string& currentPath,
                           const std::string& diffPath);

// Writes into `diffPath` (CR LF line ends, replaced only once complete) the
// nodediff that turns the edition at `previousPath` into `current`: the
// lines of the new edition as ReadEditionChecked gave them when it verified
// the written file's CRC (the caller acts on that check; these lines are
// taken as they are). The previous edition is read once, line by line, its
// CRC checked on the same bytes; only where the greedy walk loses its way
// (BuildNodediff) is it read a second time, whole. 0 when written. 1 when
// it cannot be produced, after the level 1 log lines "Can not produce diff
// file " and then "file %s not found" or "CRC error file %s" and the
// check's message (the previous edition's path), or "file %s not written"
// (`diffPath`); an existing file at `diffPath` is then left as it was.
int ProduceNodediff(RunContext& ctx, const EditionLines& current, const std::string& previousPath,
                    const std::string& diffPath);

// Logs why the edition at `path` cannot be a side of a nodediff, with the
// same lines as ProduceNodediff: 0 (nothing logged) when `check` is a match,
// else 1.
int ReportNodediffEdition(RunContext& ctx, const std::string& path, const CrcCheck& check);

// Builds the greedy nodediff that turns a previous edition into `current`
// from the previous edition's lines given one at a time. GreedyNodediff
// gives the rule.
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
  // After Finish: whether the walk lost its way, adding more bytes of
  // lines that the previous edition also holds than of lines it does not
  // (lines that stand in several places matched too far ahead). While it
  // does not, the nodediff adds at most twice the text that any
  // comparison line by line must show as new.
  bool LostItsWay();

 private:
  class Index;
  void StartBody();
  // Adds the current edition's lines up to `to` (not included).
  void AddLines(std::size_t to);

  const EditionLines& current_;
  std::unique_ptr<Index> index_;
  std::string out_;
  enum class Phase { kFirstLine, kHeaders, kBody } phase_ = Phase::kFirstLine;
  std::size_t dropped_ = 0;  // pending D (at first: the previous edition's header lines)
  std::size_t copied_ = 0;   // pending C
  std::size_t j_ = 0;        // next line of the current edition
  std::vector<std::pair<std::size_t, std::size_t>> addedRuns_;  // body lines added, [from, to)
};

// The greedy nodediff that turns `previous` into `current`, with "\n" line
// ends: each old line is matched with the nearest following equal line of
// the current edition, the new lines skipped on the way are added, and an
// old line without an equal line ahead is dropped.
std::string GreedyNodediff(const EditionLines& previous, const EditionLines& current);

// The bounds of the search for the common lines: the edits one search for
// a middle point may spend before it settles for a shorter common
// sequence, and the steps of the whole search, per line and in all (a few
// nanoseconds each), past which the greedy nodediff stands.
struct NodediffSearchBounds {
  std::size_t costLimit = 4096;
  std::uint64_t stepsPerLine = 256;
  std::uint64_t steps = std::uint64_t{1} << 24;
};

// The nodediff that turns `previous` into `current`: the greedy one, unless
// the greedy walk lost its way and a search for a longest common
// subsequence of the bodies, within `bounds`, gives a smaller one (the same
// header block, then C, D and A runs, the drops before the adds where both
// meet, no D for old lines left over at the end).
std::string BuildNodediff(const EditionLines& previous, const EditionLines& current,
                          const NodediffSearchBounds& bounds = {});

// Reads both editions and writes the nodediff to `diffPath` (CR LF line
// ends), replacing it only once complete. False when an edition cannot be
// read or the nodediff cannot be stored.
bool WriteNodediff(RunContext& ctx, const std::string& previousPath, const std::string& currentPath,
                   const std::string& diffPath);

// The path of last week's edition of ControlSettings.OutFile: its extension
// replaced by the edition number seven days earlier.
std::string LastWeekEditionPath(RunContext& ctx);

}  // namespace talven
