// The nodediff producer: compares last week's edition with this week's and
// writes the greedy edit script that turns one into the other.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#include "base/dos_text.h"
#include "base/text.h"
#include "calendar/day_number.h"
#include "core/log.h"
#include "diff/common_lines.h"
#include "diff/nodediff_producer.h"
#include "files/file_ops.h"
#include "nodelist/crc.h"
#include "nodelist/nodelist_format.h"

namespace talven {

namespace {

constexpr std::uint32_t kNowhere = std::numeric_limits<std::uint32_t>::max();

bool BeginsHeaderLine(std::string_view line) { return StartsWithNoCase(line, ";A"); }

std::uint64_t Load64(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

std::uint32_t Load32(const char* p) {
  std::uint32_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Two words folded into one by a full 64 x 64 bit product.
std::uint64_t Fold(std::uint64_t a, std::uint64_t b) {
  unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// The hash of an edition line for the line index, sixteen bytes a step (a
// nodelist line is mostly 60 to 100 bytes). It only decides where a line
// is kept; lines are always compared byte for byte.
std::uint64_t LineHash(std::string_view line) {
  constexpr std::uint64_t kA = 0xa0761d6478bd642full, kB = 0xe7037ed1a0b428dbull, kC = 0x8ebc6af09c88c6e3ull;
  const char* p = line.data();
  std::size_t n = line.size();
  std::uint64_t h = kC ^ n;
  for (; n > 16; n -= 16, p += 16) h = Fold(Load64(p) ^ kA ^ h, Load64(p + 8) ^ kB);
  // The last one to sixteen bytes, read as overlapping pieces: with the
  // length mixed in above they fix every byte.
  std::uint64_t a = 0, b = 0;
  if (n > 8) {
    a = Load64(p);
    b = Load64(p + n - 8);
  } else if (n >= 4) {
    a = Load32(p);
    b = Load32(p + n - 4);
  } else if (n > 0) {
    a = static_cast<unsigned char>(p[0]) | static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
        static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16;
  }
  h = Fold(a ^ kA ^ h, b ^ kB);
  return Fold(h ^ kC, kA);
}

// For every distinct line of the current edition (from `from` on), the
// positions where it occurs, walked forward as the comparison moves on. The
// comparison position never goes back, so each chain is walked once and the
// whole search costs about one step per line instead of a scan to the end
// of the edition for every old line. The distinct lines are kept in an
// open-addressing table of line numbers.
class ForwardIndex {
 public:
  ForwardIndex(const ForwardIndex&) = delete;
  ForwardIndex& operator=(const ForwardIndex&) = delete;
  ForwardIndex(const EditionLines& lines, std::size_t from) : lines_(lines), next_(lines.size(), kNowhere) {
    std::size_t slots = 16;
    while (slots < 2 * (lines.size() - from) + 2) slots *= 2;
    slots_.assign(slots, Slot{});
    mask_ = slots - 1;
    for (std::size_t k = lines.size(); k-- > from;) {
      std::string_view line = lines[k];
      std::uint64_t hash = LineHash(line);
      Slot& slot = Locate(line, hash);
      if (slot.cursor == kNowhere) {
        slot.check = Check(hash);
      } else {
        next_[k] = slot.cursor;
      }
      slot.cursor = static_cast<std::uint32_t>(k);
    }
  }

  // The first position at or after `from` that holds `line`, or kNowhere.
  // Calls must come with `from` never decreasing. The line counts as one
  // the previous edition holds.
  std::uint32_t FindFrom(std::string_view line, std::size_t from) {
    Slot& slot = Locate(line, LineHash(line));
    std::uint32_t& at = slot.cursor;
    if (at == kNowhere) return kNowhere;
    slot.check |= kSeen;
    while (at != kNowhere && at < from) {
      // A chain walked to its end keeps its last position, so that the slot
      // still names the line it stands for.
      if (next_[at] == kNowhere) return kNowhere;
      at = next_[at];
    }
    return at;
  }

  // Whether a line of the current edition was looked up by FindFrom.
  bool Seen(std::string_view line) { return (Locate(line, LineHash(line)).check & kSeen) != 0; }

 private:
  // The top bit of a slot's check marks a line looked up.
  static constexpr std::uint32_t kSeen = 0x80000000u;
  static std::uint32_t Check(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 33); }

  struct Slot {
    std::uint32_t check = 0;          // 31 bits of the hash, compared before the bytes, and kSeen
    std::uint32_t cursor = kNowhere;  // the line's first position not yet passed
  };

  // The slot of `line`: its own, or the empty one where it would go.
  Slot& Locate(std::string_view line, std::uint64_t hash) {
    const std::uint32_t check = Check(hash);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.cursor == kNowhere) return slot;
      if ((slot.check & ~kSeen) == check && lines_[slot.cursor] == line) return slot;
    }
  }

  const EditionLines& lines_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::vector<std::uint32_t> next_;  // per position: the next position of the same line
};

void PutCommand(std::string& out, char letter, std::size_t count) {
  out += letter;
  out += std::to_string(count);
  out += '\n';
}

// Writes a pending C or D run, if any, and clears it.
void FlushRun(std::string& out, char letter, std::size_t& pending) {
  if (pending == 0) return;
  PutCommand(out, letter, pending);
  pending = 0;
}

void LogCannotProduce(RunContext& ctx, const std::string& detail) {
  LogMessage(ctx, "Can not produce diff file ", 1, Stamp::kYes);
  LogMessage(ctx, detail, 1, Stamp::kYes);
}

}  // namespace

class NodediffBuilder::Index : public ForwardIndex {
 public:
  using ForwardIndex::ForwardIndex;
};

NodediffBuilder::NodediffBuilder(const EditionLines& current) : current_(current) {}

NodediffBuilder::~NodediffBuilder() = default;

void NodediffBuilder::Add(std::string_view line) {
  switch (phase_) {
    case Phase::kFirstLine:
      // Line 1: the old first line, so that an applier can tell which
      // edition the nodediff starts from. A short first line without a line
      // feed (an edition of one unterminated line) gets one, or the next
      // command would run into it.
      out_.append(line);
      if (out_.back() != '\n' && out_.size() + 1 < kNodelistLineCapacity) out_ += '\n';
      dropped_ = 1;
      phase_ = Phase::kHeaders;
      return;
    case Phase::kHeaders:
      if (BeginsHeaderLine(line)) {
        ++dropped_;
        return;
      }
      StartBody();
      break;
    case Phase::kBody: break;
  }
  std::uint32_t found = index_->FindFrom(line, j_);
  if (found == kNowhere) {
    FlushRun(out_, 'C', copied_);
    ++dropped_;
    return;
  }
  if (found != j_) {
    FlushRun(out_, 'C', copied_);
    FlushRun(out_, 'D', dropped_);
    PutCommand(out_, 'A', found - j_);
    AddLines(found);
    j_ = found;  // the old line now matches at once
  }
  FlushRun(out_, 'D', dropped_);
  ++copied_;
  ++j_;
}

void NodediffBuilder::StartBody() {
  // The old header lines go, the new ones come first.
  PutCommand(out_, 'D', dropped_);
  dropped_ = 0;
  while (j_ < current_.size() && BeginsHeaderLine(current_[j_])) ++j_;
  PutCommand(out_, 'A', j_);
  for (std::size_t k = 0; k < j_; ++k) out_.append(current_[k]);
  index_ = std::make_unique<Index>(current_, j_);
  phase_ = Phase::kBody;
}

std::string NodediffBuilder::Finish() {
  if (phase_ == Phase::kFirstLine) {
    out_ += '\n';
    phase_ = Phase::kHeaders;
  }
  if (phase_ == Phase::kHeaders) StartBody();
  if (j_ < current_.size()) {
    FlushRun(out_, 'C', copied_);
    FlushRun(out_, 'D', dropped_);
    PutCommand(out_, 'A', current_.size() - j_);
    AddLines(current_.size());
  }
  // Old lines left over at the end need no D: the applier drops them.
  FlushRun(out_, 'C', copied_);
  return std::move(out_);
}

void NodediffBuilder::AddLines(std::size_t to) {
  addedRuns_.push_back({j_, to});
  for (std::size_t k = j_; k < to; ++k) out_.append(current_[k]);
}

bool NodediffBuilder::LostItsWay() {
  std::size_t held = 0, fresh = 0;
  for (const auto& [from, to] : addedRuns_) {
    for (std::size_t k = from; k < to; ++k) (index_->Seen(current_[k]) ? held : fresh) += current_[k].size();
  }
  return held > fresh;
}

std::string GreedyNodediff(const EditionLines& previous, const EditionLines& current) {
  NodediffBuilder builder(current);
  for (std::size_t i = 0; i < previous.size(); ++i) builder.Add(previous[i]);
  return builder.Finish();
}

namespace {

// Numbers the lines of both editions from `oldFrom` and `newFrom` on, equal
// lines alike, the numbers dense from 0.
void NumberLines(const EditionLines& previous, std::size_t oldFrom, const EditionLines& current, std::size_t newFrom,
                 std::vector<std::uint32_t>& a, std::vector<std::uint32_t>& b) {
  struct Slot {
    std::uint32_t check = 0;
    std::uint32_t id = kNowhere;
  };
  std::size_t count = previous.size() - oldFrom + current.size() - newFrom;
  std::size_t slots = 16;
  while (slots < 2 * count + 2) slots *= 2;
  std::vector<Slot> table(slots);
  std::vector<std::string_view> numbered;  // per number: its line
  auto number = [&](std::string_view line) {
    std::uint64_t hash = LineHash(line);
    const std::uint32_t check = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t i = hash & (slots - 1);; i = (i + 1) & (slots - 1)) {
      Slot& slot = table[i];
      if (slot.id == kNowhere) {
        slot = {check, static_cast<std::uint32_t>(numbered.size())};
        numbered.push_back(line);
        return slot.id;
      }
      if (slot.check == check && numbered[slot.id] == line) return slot.id;
    }
  };
  a.clear();
  b.clear();
  for (std::size_t i = oldFrom; i < previous.size(); ++i) a.push_back(number(previous[i]));
  for (std::size_t j = newFrom; j < current.size(); ++j) b.push_back(number(current[j]));
}

// The nodediff with the fewest changes the common-lines search finds: the
// same header block as the greedy walk, then copies, drops and adds as the
// search marked the lines, drops before adds where both meet. None when
// the search ran out of its budget.
std::optional<std::string> CommonLinesNodediff(const EditionLines& previous, const EditionLines& current,
                                               const NodediffSearchBounds& limits) {
  std::string out;
  std::size_t i = 0;  // the previous edition's body begins here
  if (previous.size() == 0) {
    out += '\n';
  } else {
    out.append(previous[0]);
    if (out.back() != '\n' && out.size() + 1 < kNodelistLineCapacity) out += '\n';
    for (i = 1; i < previous.size() && BeginsHeaderLine(previous[i]);) ++i;
  }
  PutCommand(out, 'D', i);
  std::size_t j = 0;  // and the current edition's here
  while (j < current.size() && BeginsHeaderLine(current[j])) ++j;
  PutCommand(out, 'A', j);
  for (std::size_t k = 0; k < j; ++k) out.append(current[k]);

  std::vector<std::uint32_t> a, b;
  NumberLines(previous, i, current, j, a, b);
  CommonLinesBounds bounds;
  bounds.costLimit = limits.costLimit;
  bounds.budget = limits.stepsPerLine * (a.size() + b.size()) + limits.steps;
  std::vector<char> drop, add;
  if (!FindCommonLines(a, b, drop, add, bounds)) return std::nullopt;
  std::size_t x = 0, y = 0;
  while (x < a.size() || y < b.size()) {
    std::size_t dropped = 0, added = 0, copied = 0;
    while (x < a.size() && drop[x]) ++x, ++dropped;
    std::size_t from = y;
    while (y < b.size() && add[y]) ++y, ++added;
    while (x < a.size() && y < b.size() && !drop[x] && !add[y]) ++x, ++y, ++copied;
    // Old lines left over at the end need no D: the applier drops them.
    if (dropped > 0 && (added > 0 || copied > 0)) PutCommand(out, 'D', dropped);
    if (added > 0) {
      PutCommand(out, 'A', added);
      for (std::size_t k = from; k < from + added; ++k) out.append(current[j + k]);
    }
    if (copied > 0) PutCommand(out, 'C', copied);
  }
  return out;
}

// The nodediff of the common lines where it is shorter than `greedy`.
std::string ShorterOf(std::string greedy, const EditionLines& previous, const EditionLines& current,
                      const NodediffSearchBounds& bounds) {
  std::optional<std::string> common = CommonLinesNodediff(previous, current, bounds);
  if (common && common->size() < greedy.size()) return std::move(*common);
  return greedy;
}

}  // namespace

std::string BuildNodediff(const EditionLines& previous, const EditionLines& current,
                          const NodediffSearchBounds& bounds) {
  NodediffBuilder builder(current);
  for (std::size_t i = 0; i < previous.size(); ++i) builder.Add(previous[i]);
  std::string greedy = builder.Finish();
  if (!builder.LostItsWay()) return greedy;
  return ShorterOf(std::move(greedy), previous, current, bounds);
}

bool WriteNodediff(RunContext& ctx, const std::string& previousPath, const std::string& currentPath,
                   const std::string& diffPath) {
  std::string diff;
  {
    EditionLines previous;
    EditionLines current;
    std::unique_ptr<File> old = ctx.platform.Open(previousPath, OpenMode::kRead, FileForm::kBinary);
    if (!old) return false;
    std::unique_ptr<File> cur = ctx.platform.Open(currentPath, OpenMode::kRead, FileForm::kBinary);
    if (!cur) return false;
    previous.ReadFrom(*old);
    current.ReadFrom(*cur);
    old->Close();
    cur->Close();
    diff = BuildNodediff(previous, current);
  }
  ReplacingFile out(ctx.platform, diffPath, FileForm::kText);
  if (!out.is_open()) return false;
  out.file().Write(diff);
  return out.Commit();
}

std::string LastWeekEditionPath(RunContext& ctx) {
  std::string current = ctx.settings.OutFile.str();
  std::size_t nameStart = current.size() - PathFileName(current).size();
  std::size_t dot = current.find('.', nameStart);
  std::string base = dot == std::string::npos ? current : current.substr(0, dot);
  // This week's number is the one the current edition carries; the day
  // number of this week's publishing day when its name holds none.
  long long thisWeek = dot == std::string::npos ? 0 : ParseLeadingNumber(std::string_view(current).substr(dot + 1));
  if (thisWeek <= 0 || thisWeek > 999) thisWeek = GetDayNumber(ctx, 1);
  int lastWeek = LastWeekDayNumber(static_cast<int>(thisWeek), PublishingYear(ctx));
  return base + Format(".%03d", lastWeek);
}

int ReportNodediffEdition(RunContext& ctx, const std::string& path, const CrcCheck& check) {
  if (check.outcome == CrcCheck::Outcome::kUnreadable) {
    LogCannotProduce(ctx, Format("file %s not found", path.c_str()));
    return 1;
  }
  if (check.outcome == CrcCheck::Outcome::kMismatch) {
    LogCannotProduce(ctx, Format("CRC error file %s", path.c_str()));
    LogMessage(ctx, check.message, 1, Stamp::kYes);
    return 1;
  }
  return 0;
}

namespace {

// The nodediff from the edition at `previousPath` to `current`, the
// previous edition compared line by line as it is read; `check` is its CRC
// check from the same read, and the nodediff counts only when that
// matches. Where the greedy walk loses its way the common-lines search
// needs the previous edition whole: only then is it read again (its CRC
// checked again).
std::string NodediffFromFile(RunContext& ctx, const EditionLines& current, const std::string& previousPath,
                             CrcCheck& check) {
  NodediffBuilder builder(current);
  check = ReadEditionChecked(ctx, previousPath, [&builder](std::string_view line) { builder.Add(line); });
  if (!check.matches()) return {};
  std::string greedy = builder.Finish();
  if (!builder.LostItsWay()) return greedy;
  EditionLines previous;
  if (!ReadEditionChecked(ctx, previousPath, previous).matches()) return greedy;
  return ShorterOf(std::move(greedy), previous, current, NodediffSearchBounds{});
}

// Stores `diff` into `diffPath`, replacing it only once complete. 0 when
// written, else 1 after the log lines.
int StoreNodediff(RunContext& ctx, const std::string& diff, const std::string& diffPath) {
  ReplacingFile out(ctx.platform, diffPath, FileForm::kText);
  if (out.is_open()) {
    out.file().Write(diff);
    if (out.Commit()) return 0;
  }
  LogCannotProduce(ctx, Format("file %s not written", diffPath.c_str()));
  return 1;
}

}  // namespace

int ProduceNodediff(RunContext& ctx, const EditionLines& current, const std::string& previousPath,
                    const std::string& diffPath) {
  CrcCheck check;
  std::string diff = NodediffFromFile(ctx, current, previousPath, check);
  if (ReportNodediffEdition(ctx, previousPath, check) != 0) return 1;
  return StoreNodediff(ctx, diff, diffPath);
}

int ProduceNodediff(RunContext& ctx, const std::string& diffPath) {
  return ProduceNodediffBetween(ctx, LastWeekEditionPath(ctx), ctx.settings.OutFile.str(), diffPath);
}

int ProduceNodediffBetween(RunContext& ctx, const std::string& previousPath, const std::string& currentPath,
                           const std::string& diffPath) {
  // Each edition is read once, its CRC checked on the bytes that give its
  // lines. This week's edition is held whole; last week's is compared line
  // by line as it is read. The editions are judged in the order last
  // week's, this week's: the first fault found there is the one reported.
  EditionLines current;
  CrcCheck currentCheck = ReadEditionChecked(ctx, currentPath, current);
  CrcCheck previousCheck;
  std::string diff;
  if (currentCheck.matches()) {
    diff = NodediffFromFile(ctx, current, previousPath, previousCheck);
  } else {
    previousCheck = ReadEditionChecked(ctx, previousPath, [](std::string_view) {});
  }
  if (ReportNodediffEdition(ctx, previousPath, previousCheck) != 0) return 1;
  if (ReportNodediffEdition(ctx, currentPath, currentCheck) != 0) return 1;
  return StoreNodediff(ctx, diff, diffPath);
}

}  // namespace talven
