#include "segment/segment_addresses.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "base/text.h"
#include "calendar/numbered_files.h"
#include "files/file_ops.h"
#include "nodelist/nodelist_format.h"
#include "segment/nodelist_entry.h"

namespace talven {

namespace {

constexpr std::uint64_t kReceivedLast = std::numeric_limits<std::uint64_t>::max();

bool HasExtension(std::string_view name) { return name.find('.') != std::string_view::npos; }

// The number a segment's first line carries: its net for the levels from
// Host up, its node below.
int IdentityNumber(const SegmentFileEntry& entry) { return entry.Level >= kLevelHost ? entry.Net : entry.Node; }

// A local time in seconds from 1 March of year 0, for ordering stamps.
std::int64_t Seconds(const LocalTime& t) {
  std::int64_t y = t.year - (t.month <= 2 ? 1 : 0);
  std::int64_t m = t.month <= 2 ? t.month + 9 : t.month - 3;
  std::int64_t days = 365 * y + y / 4 - y / 100 + y / 400 + (153 * m + 2) / 5 + t.day - 1;
  return ((days * 24 + t.hour) * 60 + t.minute) * 60 + t.second;
}

// When a file arrived, as a number that orders arrivals: its stamp, or now
// for a stamp more than a day ahead of the clock (a clock set wrong once
// must not rank a file before every other for months).
std::uint64_t ArrivalOrder(DosStamp stamp, const LocalTime& now) {
  std::int64_t when = Seconds(FromDosStamp(stamp));
  const std::int64_t latest = Seconds(now) + 24 * 60 * 60;
  if (when > latest) when = Seconds(now);
  return static_cast<std::uint64_t>(when) + 1;
}

// Opens `path` without a word in the log (the pass that reads the file
// reports what is wrong with it) and splits each of its data lines into
// `lines` as far as its address, calling `take` after each until it
// returns false.
template <typename Take>
void ForEachAddressLine(RunContext& ctx, const std::string& path, LineContext& lines, Take take) {
  std::unique_ptr<File> in = ctx.platform.Open(path, OpenMode::kRead, FileForm::kText);
  if (!in) return;
  lines.StartFile(path);
  std::string line;
  while (in->ReadLine(line, kNodelistLineCapacity)) {
    CutAtNul(line);
    if (!IsDataLine(line)) continue;
    SplitNodelistLine(ctx.settings, lines, line, nullptr, true);
    if (!take()) break;
  }
  in->Close();
}

}  // namespace

std::string SegmentAddresses::EntryPath(RunContext& ctx, int index, Held held) {
  const ControlSettings& s = ctx.settings;
  const SegmentFileEntry& entry = ctx.segments[static_cast<std::size_t>(index)];
  if (index == 0 && s.MakeSource.empty()) return entry.FileName.str();
  auto in = [&](const std::string& directory) {
    std::string path = directory + entry.FileName.str();
    if (!HasExtension(entry.FileName.view())) FindNewestNumberedFile(ctx, path);
    return path;
  };
  if (held == Held::kUpdateThenMaster && !s.Update.empty()) {
    std::string path = in(s.Update.str());
    if (!FileIsMissing(ctx, path)) return path;
  }
  return in(s.Master.str());
}

std::string SegmentAddresses::PreviousEditionPath(RunContext& ctx) {
  std::string path = ctx.settings.OutFile.str();
  if (EditionNumber(PathExtension(path)) == 0) return path;
  CutExtension(path);
  FindNewestNumberedFile(ctx, path);
  return path;
}

SegmentAddresses::SegmentAddresses(RunContext& ctx, Held held)
    : held_(held), last_(std::min<int>(ctx.settings.SegmentCount, kMaxSegmentEntry)) {
  const auto entries = static_cast<std::size_t>(last_) + 1;
  keys_.resize(entries);
  carry_.resize(entries);
  received_.assign(entries, kReceivedLast);
  // The hierarchy context carries from file to file as in the passes.
  LineContext lines(ctx, false);
  for (int index = 0; index <= last_; ++index) {
    carry_[static_cast<std::size_t>(index)] = lines.Save();
    ReadEntry(ctx, lines, index, EntryPath(ctx, index, held));
  }
}

void SegmentAddresses::Receiving(int index) { receiving_ = index; }

void SegmentAddresses::Reread(RunContext& ctx, int index) {
  if (index < 0 || index > last_) return;
  if (receiving_ == index) receiving_ = -1;
  Forget(index);
  LineContext lines(ctx, false);
  lines.Restore(carry_[static_cast<std::size_t>(index)]);
  ReadEntry(ctx, lines, index, EntryPath(ctx, index, held_));
}

// `a` has the better claim to `key` than `b`: it listed the address in the
// previous edition, or (when neither did) its file arrived first. The file
// arriving now arrived last.
bool SegmentAddresses::Better(int a, int b, std::int32_t key) const {
  auto was = previous_.find(key);
  if (was != previous_.end()) {
    if (was->second == a) return true;
    if (was->second == b) return false;
  }
  std::uint64_t ra = a == receiving_ ? kReceivedLast : received_[static_cast<std::size_t>(a)];
  std::uint64_t rb = b == receiving_ ? kReceivedLast : received_[static_cast<std::size_t>(b)];
  return ra != rb ? ra < rb : a < b;
}

int SegmentAddresses::KeptBy(RunContext& ctx, std::int32_t key, int index) {
  auto first = first_.find(key);
  if (first == first_.end()) return -1;
  // What the arriving file's held edition lists stands for nothing: the
  // arriving file replaces it.
  auto counts = [&](int entry) { return entry != index && entry != receiving_; };
  auto more = more_.find(key);
  if (!counts(first->second) && more == more_.end()) return -1;
  // Another file lists the address: which file listed it last edition may
  // decide between them.
  if (!previousRead_) ReadPreviousEdition(ctx);
  int best = counts(first->second) ? first->second : -1;
  if (more != more_.end())
    for (int other : more->second)
      if (counts(other) && (best < 0 || Better(other, best, key))) best = other;
  if (best < 0 || Better(index, best, key)) return -1;
  return best;
}

void SegmentAddresses::Claim(std::int32_t key, int index) {
  auto [first, added] = first_.try_emplace(key, index);
  if (!added) {
    if (first->second == index) return;
    std::vector<int>& others = more_[key];
    if (std::find(others.begin(), others.end(), index) != others.end()) return;
    others.push_back(index);
  }
  keys_[static_cast<std::size_t>(index)].push_back(key);
}

void SegmentAddresses::Forget(int index) {
  std::vector<std::int32_t>& keys = keys_[static_cast<std::size_t>(index)];
  for (std::int32_t key : keys) {
    auto first = first_.find(key);
    if (first == first_.end()) continue;
    auto more = more_.find(key);
    if (first->second == index) {
      if (more == more_.end()) {
        first_.erase(first);
        continue;
      }
      first->second = more->second.front();
      more->second.erase(more->second.begin());
    } else if (more != more_.end()) {
      std::erase(more->second, index);
    }
    if (more != more_.end() && more->second.empty()) more_.erase(more);
  }
  keys.clear();
}

// The addresses of one entry's file, as a pass keys them: every data line
// after a first line that is what the entry is configured as, but for
// lines of the file's own level or above, which are refused.
void SegmentAddresses::ReadEntry(RunContext& ctx, LineContext& lines, int index, const std::string& path) {
  const SegmentFileEntry& entry = ctx.segments[static_cast<std::size_t>(index)];
  // The coordinator's own lines count as received before every file.
  DosStamp stamp;
  if (index == 0)
    received_[0] = 0;
  else
    received_[static_cast<std::size_t>(index)] =
        ctx.platform.GetStamp(path, stamp) ? ArrivalOrder(stamp, ctx.platform.Now()) : kReceivedLast;
  const LineContext::Carry before = lines.Save();
  bool first = true;
  ForEachAddressLine(ctx, path, lines, [&]() {
    const int level = LineLevel(lines.LineRow);
    if (first) {
      first = false;
      if (level != entry.Level || lines.LineNumberField != IdentityNumber(entry)) {
        lines.Restore(before);  // the passes leave such a file out
        return false;
      }
      lines.SegmentLevelOfFile = static_cast<std::int16_t>(level);
    } else if (level >= lines.SegmentLevelOfFile) {
      if (lines.LineChangedCarry) lines.Restore(lines.BeforeLine);
      return true;
    }
    Claim(SegmentKey(ctx.settings, lines, lines.Entry.LineNumberValue), index);
    return true;
  });
}

// Which entry listed each address of the previous edition. The edition
// holds the entries' lines in table order, each entry's beginning with its
// own first line (its Hub, Host, Region or Zone line, or its node): the
// lines from one such line to the next belong to that entry, those before
// the first to the coordinator's own lines. Commented-out lines list
// nothing.
void SegmentAddresses::ReadPreviousEdition(RunContext& ctx) {
  previousRead_ = true;
  LineContext lines(ctx, false);
  int owner = 0;
  ForEachAddressLine(ctx, PreviousEditionPath(ctx), lines, [&]() {
    const int level = LineLevel(lines.LineRow);
    for (int k = owner + 1; k <= last_; ++k) {
      const SegmentFileEntry& entry = ctx.segments[static_cast<std::size_t>(k)];
      if (entry.Level != level || lines.LineNumberField != IdentityNumber(entry)) continue;
      if (entry.Level < kLevelHost && entry.Net != lines.CurrentNet) continue;
      owner = k;
      break;
    }
    previous_.try_emplace(SegmentKey(ctx.settings, lines, lines.Entry.LineNumberValue), owner);
    return true;
  });
}

void CheckSegmentDuplicate(RunContext& ctx, SegmentAddresses& addresses, const LineContext& lines, int index,
                           LineFindings& found) {
  if (found.Identity != IdentityError::kNone || found.LevelError || index < 0) return;
  int other = addresses.KeptBy(ctx, lines.LineKey, index);
  if (other < 0) return;
  const ControlSettings& s = ctx.settings;
  std::string_view name =
      other == 0 && s.MakeSource.empty() ? "DATA" : ctx.segments[static_cast<std::size_t>(other)].FileName.view();
  ++found.ErrorCount;
  found.Text.Append("<Duplicate NodeNumber in ");
  found.Text.Append(name);
  found.Text.Append("> ");
  found.Fields.push_back(FieldFinding{"<Duplicate NodeNumber in " + std::string(name) + "> ", "number",
                                      std::string(lines.Entry.Number), true});
}

}  // namespace talven
