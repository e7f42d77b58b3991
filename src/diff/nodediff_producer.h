// The nodediff producer: the nodediff from last week's edition to this
// week's (the form nodediff_applier.h describes), each old line matched
// with the nearest equal line ahead in the new edition.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/run_context.h"
#include "diff/edition_lines.h"

namespace talven {

// Writes the nodediff from last week's edition of ControlSettings.OutFile to
// this week's into `diffPath`. 0 when written, 1 when it cannot be produced.
// Both editions are read here; the form below takes this week's lines from
// the caller.
int ProduceNodediff(RunContext& ctx, const std::string& diffPath);

// Writes into `diffPath` (CR LF line ends, replaced only once complete) the
// nodediff that turns the edition at `previousPath` into `current`: the
// lines of the new edition as ReadEditionChecked gave them when it verified
// the written file's CRC (the caller acts on that check; these lines are
// taken as they are). The previous edition is read once, line by line, its
// CRC checked on the same bytes. 0 when written. 1 when it cannot be
// produced, after the level 1 log lines "Can not produce diff file " and
// then "file %s not found" or "CRC error file %s" and the check's message
// (the previous edition's path), or "file %s not written" (`diffPath`); an
// existing file at `diffPath` is then left as it was.
int ProduceNodediff(RunContext& ctx, const EditionLines& current, const std::string& previousPath,
                    const std::string& diffPath);

// Logs why the edition at `path` cannot be a side of a nodediff, with the
// same lines as ProduceNodediff: 0 (nothing logged) when `check` is a match,
// else 1.
int ReportNodediffEdition(RunContext& ctx, const std::string& path, const CrcCheck& check);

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

}  // namespace talven
