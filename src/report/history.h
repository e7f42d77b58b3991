// TALVEN.HISTORY: one line per run, each a JSON object with the fields of
// HistoryEntry, oldest first, kept for the last kHistoryWeeks weeks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_context.h"
#include "report/status.h"

namespace talven {

// The most lines the history keeps whatever their times say (a run every
// hour for 53 weeks), so that a clock set back cannot make it grow without
// bound.
inline constexpr std::size_t kHistoryMaxLines = kHistoryWeeks * 7 * 24;
// A longer line is not one we wrote; it is passed over like a damaged one.
inline constexpr std::size_t kHistoryMaxLineBytes = 4096;

std::string HistoryLine(const HistoryEntry& entry);
// The entry a line holds; nullopt for a damaged one (not JSON, a field of
// the wrong type, or an end time that is not ISO 8601).
std::optional<HistoryEntry> ParseHistoryLine(std::string_view line);

// The entries to keep once `added` is appended to `entries`: `added` last,
// and before it those whose end lies at most kHistoryWeeks weeks before
// the end of `added` (a later end, from a clock set back since, is kept),
// at most kHistoryMaxLines in all, the newest lines kept.
std::vector<HistoryEntry> BoundedHistory(std::vector<HistoryEntry> entries, const HistoryEntry& added);

// The line of a run: its end, mode and status, and the edition it published
// (name, day, node count) when it published one.
HistoryEntry HistoryEntryOf(const RunRecord& run);

// The entries of TALVEN.HISTORY in its order, the last kHistoryMaxLines of
// the first kHistoryMaxLines * kHistoryMaxLineBytes bytes; damaged lines
// are passed over.
// Empty when there is none or it cannot be read (said in the log).
std::vector<HistoryEntry> ReadHistory(RunContext& ctx);

// Appends the run's entry: the file is written anew, bounded as
// BoundedHistory says, whole or not at all. False (said in the log) when it
// could not be read or written; the old file then stays as it was.
bool AppendHistory(RunContext& ctx, const HistoryEntry& entry);

}  // namespace talven
