/*
 * Keeps a bounded history of runs, one JSON object a line. A run record becomes an entry, and an
 * append reads the old entries, drops those too old or too many, adds the new one and replaces the
 * whole file. Reading goes block by block with limits on line length, entries held and bytes read,
 * so a damaged or huge file costs bounded work. Lines that do not parse are passed over, and since
 * an append writes back only parsed entries, they are gone after the next one.
 */
#include "report/history.h"

#include <climits>
#include <deque>
#include <memory>

#include "base/text.h"
#include "core/log.h"
#include "files/file_ops.h"
#include "report/iso_time.h"
#include "report/json.h"

namespace talven {

namespace {

constexpr std::int64_t kHistorySeconds = static_cast<std::int64_t>(kHistoryWeeks) * 7 * 86400;

}  // namespace

// Strings go through JsonString, which escapes line feeds, so an entry stays on one line whatever
// its text holds.
std::string HistoryLine(const HistoryEntry& e) {
  return Concat({"{\"end\": ", JsonString(e.end), ", \"mode\": ", JsonString(e.mode),
                 ", \"status\": ", std::to_string(e.status), ", \"edition\": ", JsonString(e.edition),
                 ", \"day\": ", std::to_string(e.day), ", \"nodes\": ", std::to_string(e.nodes), "}"});
}

HistoryEntry HistoryEntryOf(const RunRecord& run) {
  HistoryEntry e;
  e.end = run.end;
  e.mode = run.mode;
  e.status = run.status;
  // Any other state leaves the edition fields at their defaults, so a failed edition is not
  // recorded as published.
  if (run.edition && run.edition->state == "published") {
    e.edition = run.edition->name;
    e.day = run.edition->day;
    e.nodes = run.edition->nodes;
  }
  return e;
}

std::optional<HistoryEntry> ParseHistoryLine(std::string_view line) {
  if (line.size() > kHistoryMaxLineBytes) return std::nullopt;
  std::optional<JsonValue> value = ParseJson(line);
  if (!value || value->kind != JsonValue::Kind::kObject) return std::nullopt;
  HistoryEntry e;
  // An absent field is no error and keeps its default; only a wrong type fails, such as "nodes"
  // given as the string "19" in the helper below.
  auto text = [&value](std::string_view name, std::string& out) {
    const JsonValue* v = value->Find(name);
    if (!v) return true;
    if (v->kind != JsonValue::Kind::kString) return false;
    out = v->text;
    return true;
  };
  auto number = [&value](std::string_view name, int& out) {
    const JsonValue* v = value->Find(name);
    if (!v) return true;
    long long n = 0;
    // The range is checked here, so the cast to int below loses nothing.
    if (!JsonInteger(*v, INT_MIN, INT_MAX, n)) return false;
    out = static_cast<int>(n);
    return true;
  };
  if (!text("end", e.end) || !text("mode", e.mode) || !number("status", e.status) || !text("edition", e.edition) ||
      !number("day", e.day) || !number("nodes", e.nodes))
    return std::nullopt;
  // This also refuses a line without an end, which left the field empty. BoundedHistory needs the
  // time to judge an entry's age.
  if (!IsoTimeSeconds(e.end)) return std::nullopt;
  return e;
}

std::vector<HistoryEntry> BoundedHistory(std::vector<HistoryEntry> entries, const HistoryEntry& added) {
  std::vector<HistoryEntry> kept;
  std::optional<std::int64_t> newest = IsoTimeSeconds(added.end);
  // One place is kept for the added entry. With 8904 lines allowed and 8914 old ones, the room is
  // 8903 and the first 11 are skipped.
  std::size_t room = kHistoryMaxLines - 1;
  std::size_t first = entries.size() > room ? entries.size() - room : 0;
  for (std::size_t i = first; i < entries.size(); ++i) {
    std::optional<std::int64_t> end = IsoTimeSeconds(entries[i].end);
    if (!end) continue;
    // An entry exactly at the limit stays: for a run in week 60, the one from week 7 is kept, and
    // one second more drops it. If the added end has no valid time, only the cap on lines applies.
    if (newest && *end < *newest - kHistorySeconds) continue;
    kept.push_back(std::move(entries[i]));
  }
  kept.push_back(added);
  return kept;
}

namespace {

// The entries, or nullopt when the file is there but cannot be read.
std::optional<std::vector<HistoryEntry>> ReadEntries(RunContext& ctx) {
  if (ctx.platform.KindOf(kHistoryFile) == EntryKind::kMissing) return std::vector<HistoryEntry>();
  std::unique_ptr<File> in = ctx.platform.Open(kHistoryFile, OpenMode::kRead, FileForm::kBinary);
  if (!in) {
    LogMessage(
        ctx,
        Format("Error Can not read %s <%s>", kHistoryFile, ctx.platform.ErrorText(ctx.platform.LastError()).c_str()), 1,
        Stamp::kYes);
    return std::nullopt;
  }
  // Read in blocks and cut into lines; a line longer than any we write is
  // skipped to its end without being held, so the memory stays bounded.
  std::deque<HistoryEntry> entries;
  // Holds the part of a line seen so far, since a line may run over several blocks.
  std::string line;
  bool overlong = false;
  auto finish = [&]() {
    if (!overlong) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (std::optional<HistoryEntry> entry = ParseHistoryLine(line)) {
        entries.push_back(std::move(*entry));
        // Dropping from the front while reading keeps the last entries without ever holding more
        // than one above the cap.
        if (entries.size() > kHistoryMaxLines) entries.pop_front();
      }
    }
    line.clear();
    overlong = false;
  };
  // No history of ours comes near this; a file that does is read no
  // further, so a huge one never keeps the run busy.
  constexpr std::int64_t kMostBytes = static_cast<std::int64_t>(kHistoryMaxLines) * kHistoryMaxLineBytes;
  std::int64_t total = 0;
  char buffer[1 << 14];
  // The total is tested before each read, so it can pass the limit by less than one block.
  for (std::size_t got; total < kMostBytes && (got = in->Read(buffer, sizeof buffer)) > 0;) {
    total += static_cast<std::int64_t>(got);
    std::string_view block(buffer, got);
    while (!block.empty()) {
      std::size_t lf = block.find('\n');
      std::string_view piece = block.substr(0, lf);
      if (!overlong) {
        // The extra byte leaves room for a CR, which finish removes before the line's length is
        // checked again.
        if (line.size() + piece.size() > kHistoryMaxLineBytes + 1) {
          overlong = true;
          line.clear();
        } else {
          line.append(piece);
        }
      }
      // The line goes on in the next block; what was read of it is already in line, or overlong is
      // set.
      if (lf == std::string_view::npos) break;
      finish();
      block.remove_prefix(lf + 1);
    }
  }
  // The last line may lack its line feed. If it is whole it counts; if it was cut short, it fails
  // to parse and is passed over.
  if (!line.empty() || overlong) finish();
  in->Close();
  return std::vector<HistoryEntry>(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
}

}  // namespace

std::vector<HistoryEntry> ReadHistory(RunContext& ctx) {
  // Here an unreadable file looks like an empty one. AppendHistory calls ReadEntries itself
  // because it must tell them apart before replacing anything.
  return ReadEntries(ctx).value_or(std::vector<HistoryEntry>());
}

bool AppendHistory(RunContext& ctx, const HistoryEntry& entry) {
  // A history that is there but cannot be read is left as it is rather
  // than replaced by this run's line alone.
  std::optional<std::vector<HistoryEntry>> old = ReadEntries(ctx);
  if (!old) return false;
  std::vector<HistoryEntry> entries = BoundedHistory(std::move(*old), entry);
  std::string text;
  for (const HistoryEntry& e : entries) {
    text += HistoryLine(e);
    text.push_back('\n');
  }
  ReplacingFile out(ctx.platform, kHistoryFile, FileForm::kBinary);
  if (out.is_open()) {
    out.file().Write(text);
    if (out.Commit()) return true;
  }
  LogMessage(ctx,
             Format("Critial Error - Can not write %s <%s>", kHistoryFile, ctx.platform.ErrorText(out.error()).c_str()),
             0, Stamp::kYes);
  return false;
}

}  // namespace talven
