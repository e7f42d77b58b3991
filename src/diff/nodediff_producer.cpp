// The nodediff producer: compares last week's edition with this week's and
// writes the greedy edit script that turns one into the other.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/dos_text.h"
#include "base/text.h"
#include "calendar/day_number.h"
#include "core/log.h"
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
        slot.check = static_cast<std::uint32_t>(hash >> 32);
      } else {
        next_[k] = slot.cursor;
      }
      slot.cursor = static_cast<std::uint32_t>(k);
    }
  }

  // The first position at or after `from` that holds `line`, or kNowhere.
  // Calls must come with `from` never decreasing.
  std::uint32_t FindFrom(std::string_view line, std::size_t from) {
    Slot& slot = Locate(line, LineHash(line));
    std::uint32_t& at = slot.cursor;
    if (at == kNowhere) return kNowhere;
    while (at != kNowhere && at < from) {
      // A chain walked to its end keeps its last position, so that the slot
      // still names the line it stands for.
      if (next_[at] == kNowhere) return kNowhere;
      at = next_[at];
    }
    return at;
  }

 private:
  struct Slot {
    std::uint32_t check = 0;          // the hash's high half, compared before the bytes
    std::uint32_t cursor = kNowhere;  // the line's first position not yet passed
  };

  // The slot of `line`: its own, or the empty one where it would go.
  Slot& Locate(std::string_view line, std::uint64_t hash) {
    const std::uint32_t check = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.cursor == kNowhere) return slot;
      if (slot.check == check && lines_[slot.cursor] == line) return slot;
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

// Passes a file's reads through and checks its header CRC on the bytes
// read, so that an edition is read once for both its lines and its CRC.
// A seek after reading began would break the byte order: the check is then
// left to a separate read of the file.
class CrcCheckingFile : public File {
 public:
  explicit CrcCheckingFile(File& file) : file_(file) {}
  bool ReadLine(std::string& line, std::size_t capacity) override {
    bool got = file_.ReadLine(line, capacity);
    Fed(line);
    return got;
  }
  std::size_t Read(void* buffer, std::size_t size) override {
    std::size_t n = file_.Read(buffer, size);
    Fed(std::string_view(static_cast<const char*>(buffer), n));
    return n;
  }
  bool Write(std::string_view data) override { return file_.Write(data); }
  bool Seek(std::int64_t offset, Whence whence) override {
    if (fed_) usable_ = false;
    return file_.Seek(offset, whence);
  }
  std::int64_t Tell() override { return file_.Tell(); }
  bool AtEnd() const override { return file_.AtEnd(); }
  bool WriteFailed() const override { return file_.WriteFailed(); }
  bool Close() override { return file_.Close(); }

  // False when the bytes read were not the file from its start in order.
  bool usable() const { return usable_; }
  CrcCheck Finish() { return check_.Finish(); }

 private:
  void Fed(std::string_view bytes) {
    if (!fed_) {
      fed_ = true;
      if (file_.Tell() != static_cast<std::int64_t>(bytes.size())) usable_ = false;
    }
    if (usable_) check_.Feed(bytes);
  }

  File& file_;
  HeaderCrcCheck check_;
  bool fed_ = false;
  bool usable_ = true;
};

// The answer for the bytes `checking` passed through; a file whose reads
// were not the file in order is checked by a read of its own.
CrcCheck FinishCheck(RunContext& ctx, const std::string& path, CrcCheckingFile& checking) {
  return checking.usable() ? checking.Finish() : CheckHeaderCrc(ctx, path);
}

// Logs why no nodediff can be made from the edition at `path`. 0 when
// its CRC is right (or disabled), else 1.
int ReportEdition(RunContext& ctx, const std::string& path, const CrcCheck& check) {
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

constexpr std::size_t kPiece = kNodelistLineCapacity - 1;

}  // namespace

void ReadEditionLines(File& file, const std::function<void(std::string_view)>& sink) {
  constexpr std::size_t kBlock = 1 << 16;
  // A block and the unfinished rest of the one before (under 512 bytes).
  std::unique_ptr<char[]> buffer(new char[kBlock + kNodelistLineCapacity]);
  std::size_t held = 0;
  bool ended = false;  // a 0x1A was seen: the text is over
  for (;;) {
    std::size_t got = file.Read(buffer.get() + held, kBlock);
    if (ended) {
      if (got == 0) break;
      continue;  // read on, unused, for whoever watches the reads
    }
    std::size_t n = held + got;
    std::size_t taken = CutDosLines(buffer.get(), n, kPiece, got == 0, ended, sink);
    held = n - taken;
    if (held > 0) std::memmove(buffer.get(), buffer.get() + taken, held);
    if (got == 0) break;
  }
}

void EditionLines::Reserve(std::size_t more) {
  if (capacity_ - size_ >= more) return;
  std::size_t capacity = std::max(size_ + more, 2 * capacity_);
  std::unique_ptr<char[]> text(new char[capacity]);
  if (size_ > 0) std::memcpy(text.get(), text_.get(), size_);
  text_ = std::move(text);
  capacity_ = capacity;
}

void EditionLines::Add(std::string_view line) {
  Reserve(line.size());
  starts_.push_back(size_);
  if (!line.empty()) std::memcpy(text_.get() + size_, line.data(), line.size());
  size_ += line.size();
}

void EditionLines::ReadFrom(File& file) {
  // The whole file in one read, then the text rules applied in place. The
  // raw bytes count as text while they are read, so that growing the block
  // keeps them.
  std::size_t length = static_cast<std::size_t>(StreamLength(file));
  const std::size_t base = size_;
  constexpr std::size_t kMore = 1 << 12;
  Reserve(length + kMore);  // the read that finds the end needs no new block
  size_ += length == 0 ? 0 : file.Read(text_.get() + size_, length);
  // A read may deliver less than asked; the rest follows the bytes read so
  // far (as does whatever the file grew by since it was measured).
  for (;;) {
    Reserve(kMore);
    std::size_t more = file.Read(text_.get() + size_, kMore);
    if (more == 0) break;
    size_ += more;
  }
  char* data = text_.get() + base;
  // About one line per 40 bytes: room asked for but not used is never touched.
  starts_.reserve(starts_.size() + (size_ - base) / 16 + 1);
  std::size_t written = 0;
  bool ended = false;
  CutDosLines(data, size_ - base, kPiece, true, ended, [&](std::string_view line) {
    starts_.push_back(base + static_cast<std::size_t>(line.data() - data));
    written = static_cast<std::size_t>(line.data() - data) + line.size();
  });
  size_ = base + written;
}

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
    for (std::size_t k = j_; k < found; ++k) out_.append(current_[k]);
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
    for (std::size_t k = j_; k < current_.size(); ++k) out_.append(current_[k]);
  }
  // Old lines left over at the end need no D: the applier drops them.
  FlushRun(out_, 'C', copied_);
  return std::move(out_);
}

std::string BuildNodediff(const EditionLines& previous, const EditionLines& current) {
  NodediffBuilder builder(current);
  for (std::size_t i = 0; i < previous.size(); ++i) builder.Add(previous[i]);
  return builder.Finish();
}

namespace {

enum class WriteResult { kWritten, kPreviousUnreadable, kCurrentUnreadable, kNotStored };

WriteResult WriteNodediffChecked(RunContext& ctx, const std::string& previousPath, const std::string& currentPath,
                                 const std::string& diffPath) {
  std::string diff;
  {
    EditionLines previous;
    EditionLines current;
    std::unique_ptr<File> old = ctx.platform.Open(previousPath, OpenMode::kRead, FileForm::kBinary);
    if (!old) return WriteResult::kPreviousUnreadable;
    std::unique_ptr<File> cur = ctx.platform.Open(currentPath, OpenMode::kRead, FileForm::kBinary);
    if (!cur) return WriteResult::kCurrentUnreadable;
    previous.ReadFrom(*old);
    current.ReadFrom(*cur);
    old->Close();
    cur->Close();
    diff = BuildNodediff(previous, current);
  }
  ReplacingFile out(ctx.platform, diffPath, FileForm::kText);
  if (!out.is_open()) return WriteResult::kNotStored;
  out.file().Write(diff);
  return out.Commit() ? WriteResult::kWritten : WriteResult::kNotStored;
}

}  // namespace

bool WriteNodediff(RunContext& ctx, const std::string& previousPath, const std::string& currentPath,
                   const std::string& diffPath) {
  return WriteNodediffChecked(ctx, previousPath, currentPath, diffPath) == WriteResult::kWritten;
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

int ProduceNodediff(RunContext& ctx, const std::string& diffPath) {
  return ProduceNodediffBetween(ctx, LastWeekEditionPath(ctx), ctx.settings.OutFile.str(), diffPath);
}

int ProduceNodediffBetween(RunContext& ctx, const std::string& previousPath, const std::string& currentPath,
                           const std::string& diffPath) {
  // Each edition is read once, its CRC checked on the bytes that give its
  // lines. This week's edition is held whole; last week's is compared line
  // by line as it is read. The editions are judged in the order last
  // week's, this week's: the first fault found there is the one reported.
  std::string diff;
  {
    std::unique_ptr<File> old = ctx.platform.Open(previousPath, OpenMode::kRead, FileForm::kBinary);
    if (!old) return ReportEdition(ctx, previousPath, CrcCheck{});
    EditionLines current;
    CrcCheck currentCheck;
    std::unique_ptr<File> cur = ctx.platform.Open(currentPath, OpenMode::kRead, FileForm::kBinary);
    if (cur) {
      CrcCheckingFile checking(*cur);
      current.ReadFrom(checking);
      cur->Close();
      currentCheck = FinishCheck(ctx, currentPath, checking);
    }
    CrcCheckingFile checking(*old);
    if (currentCheck.matches()) {
      NodediffBuilder builder(current);
      ReadEditionLines(checking, [&builder](std::string_view line) { builder.Add(line); });
      diff = builder.Finish();
    } else {
      ReadEditionLines(checking, [](std::string_view) {});
    }
    old->Close();
    if (ReportEdition(ctx, previousPath, FinishCheck(ctx, previousPath, checking)) != 0) return 1;
    if (ReportEdition(ctx, currentPath, currentCheck) != 0) return 1;
  }
  ReplacingFile out(ctx.platform, diffPath, FileForm::kText);
  if (out.is_open()) {
    out.file().Write(diff);
    if (out.Commit()) return 0;
  }
  LogCannotProduce(ctx, Format("file %s not written", diffPath.c_str()));
  return 1;
}

}  // namespace talven
