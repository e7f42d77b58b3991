// The nodediff producer: compares last week's edition with this week's and
// writes the greedy edit script that turns one into the other.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/hash.h"
#include "base/text.h"
#include "calendar/day_number.h"
#include "diff/nodediff.h"
#include "files/file_ops.h"
#include "run/log.h"
#include "segment/crc.h"

namespace talven {

namespace {

constexpr std::uint32_t kNowhere = std::numeric_limits<std::uint32_t>::max();

bool BeginsHeaderLine(std::string_view line) { return StartsWithNoCase(line, ";A"); }

// For every distinct line of the current edition (from `from` on), the
// positions where it occurs, walked forward as the comparison moves on. The
// comparison position never goes back, so each chain is walked once and the
// whole search costs about one step per line instead of a scan to the end
// of the edition for every old line. The distinct lines are kept in an
// open-addressing table of line numbers.
class ForwardIndex {
 public:
  ForwardIndex(const EditionLines& lines, std::size_t from) : lines_(lines), next_(lines.size(), kNowhere) {
    std::size_t slots = 16;
    while (slots < 2 * (lines.size() - from) + 2) slots *= 2;
    slots_.assign(slots, Slot{});
    mask_ = slots - 1;
    for (std::size_t k = lines.size(); k-- > from;) {
      std::string_view line = lines[k];
      std::uint64_t hash = HashBytes(line);
      Slot& slot = Locate(line, hash);
      if (slot.cursor == kNowhere) {
        slot.hash = hash;
      } else {
        next_[k] = slot.cursor;
      }
      slot.cursor = static_cast<std::uint32_t>(k);
    }
  }

  // The first position at or after `from` that holds `line`, or kNowhere.
  // Calls must come with `from` never decreasing.
  std::uint32_t FindFrom(std::string_view line, std::size_t from) {
    Slot& slot = Locate(line, HashBytes(line));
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
    std::uint64_t hash = 0;
    std::uint32_t cursor = kNowhere;  // the line's first position not yet passed
  };

  // The slot of `line`: its own, or the empty one where it would go.
  Slot& Locate(std::string_view line, std::uint64_t hash) {
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.cursor == kNowhere) return slot;
      if (slot.hash == hash && lines_[slot.cursor] == line) return slot;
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
  LogMessage(ctx, "Can not produce diff file ", 1, 1);
  LogMessage(ctx, detail, 1, 1);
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
  int Finish(std::string& message) { return check_.Finish(message); }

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

// Reads an edition's lines and checks its CRC on the same read. 0 when
// its CRC is right (or disabled); otherwise logs why no nodediff can be
// made and returns 1.
int ReadEdition(RunContext& ctx, const std::string& path, EditionLines& lines) {
  std::unique_ptr<File> file = ctx.platform.Open(path, OpenMode::kRead, FileForm::kBinary);
  if (!file) {
    LogCannotProduce(ctx, Format("file %s not found", path.c_str()));
    return 1;
  }
  CrcCheckingFile checking(*file);
  lines.ReadFrom(checking);
  file->Close();
  std::string message;
  int answer = checking.usable() ? checking.Finish(message) : CheckHeaderCrc(ctx, path, message);
  if (answer == 2) {
    LogCannotProduce(ctx, Format("file %s not found", path.c_str()));
    return 1;
  }
  if (answer == 1) {
    LogCannotProduce(ctx, Format("CRC error file %s", path.c_str()));
    LogMessage(ctx, message, 1, 1);
    return 1;
  }
  return 0;
}

}  // namespace

void EditionLines::Add(std::string_view line) {
  starts_.push_back(text_.size());
  text_.append(line);
}

void EditionLines::ReadFrom(File& file) {
  // The whole file in one read, then the text rules applied in place.
  std::size_t length = static_cast<std::size_t>(StreamLength(file));
  std::string text(length, '\0');
  std::size_t size = length == 0 ? 0 : file.Read(text.data(), length);
  // A read may deliver less than asked; the rest follows the bytes read so
  // far (as does whatever the file grew by since it was measured).
  text.resize(size);
  for (char block[1 << 12];;) {
    std::size_t got = file.Read(block, sizeof block);
    if (got == 0) break;
    text.append(block, got);
  }
  if (std::size_t end = text.find('\x1A'); end != std::string::npos) text.resize(end);

  // Drop every CR that comes directly before a line feed.
  char* data = text.data();
  std::size_t n = text.size(), read = 0, write = 0;
  while (read < n) {
    const void* cr = std::memchr(data + read, '\r', n - read);
    std::size_t stop = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - data) : n;
    if (write != read) std::memmove(data + write, data + read, stop - read);
    write += stop - read;
    read = stop;
    if (read < n) {
      if (read + 1 >= n || data[read + 1] != '\n') data[write++] = '\r';
      ++read;
    }
  }
  text.resize(write);

  // Pieces of at most 511 characters, each ending at its line feed.
  std::size_t base = text_.size();
  if (base == 0)
    text_.swap(text);
  else
    text_.append(text);
  data = text_.data() + base;
  for (std::size_t at = 0; at < write;) {
    starts_.push_back(base + at);
    std::size_t room = std::min(write - at, kNodelistLineCapacity - 1);
    const void* lf = std::memchr(data + at, '\n', room);
    at = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1 : at + room;
  }
}

std::string BuildNodediff(const EditionLines& previous, const EditionLines& current) {
  std::string out;
  std::size_t i = 0;  // next line of the previous edition
  std::size_t j = 0;  // next line of the current edition

  // Line 1: the old first line, so that an applier can tell which edition
  // the nodediff starts from. A short first line without a line feed (an
  // edition of one unterminated line) gets one, or the next command would
  // run into it.
  if (previous.size() > 0) {
    out.append(previous[0]);
    if (out.back() != '\n' && out.size() + 1 < kNodelistLineCapacity) out += '\n';
    i = 1;
  } else {
    out += '\n';
  }
  while (i < previous.size() && BeginsHeaderLine(previous[i])) ++i;
  PutCommand(out, 'D', i);

  while (j < current.size() && BeginsHeaderLine(current[j])) ++j;
  PutCommand(out, 'A', j);
  for (std::size_t k = 0; k < j; ++k) out.append(current[k]);

  ForwardIndex index(current, j);
  std::size_t copied = 0;   // pending C
  std::size_t dropped = 0;  // pending D
  while (i < previous.size()) {
    std::uint32_t found = index.FindFrom(previous[i], j);
    if (found == j) {
      FlushRun(out, 'D', dropped);
      ++copied;
      ++i;
      ++j;
    } else if (found != kNowhere) {
      FlushRun(out, 'C', copied);
      FlushRun(out, 'D', dropped);
      PutCommand(out, 'A', found - j);
      for (std::size_t k = j; k < found; ++k) out.append(current[k]);
      j = found;  // the old line matches at once in the next round
    } else {
      FlushRun(out, 'C', copied);
      ++dropped;
      ++i;
    }
  }
  if (j < current.size()) {
    FlushRun(out, 'C', copied);
    FlushRun(out, 'D', dropped);
    PutCommand(out, 'A', current.size() - j);
    for (std::size_t k = j; k < current.size(); ++k) out.append(current[k]);
  }
  // Old lines left over at the end need no D: the applier drops them.
  FlushRun(out, 'C', copied);
  return out;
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
  std::string previousPath = LastWeekEditionPath(ctx);
  std::string currentPath = ctx.settings.OutFile.str();
  // Each edition is read once: its CRC is checked on the bytes that give
  // its lines.
  std::string diff;
  {
    EditionLines previous;
    EditionLines current;
    if (ReadEdition(ctx, previousPath, previous) != 0) return 1;
    if (ReadEdition(ctx, currentPath, current) != 0) return 1;
    diff = BuildNodediff(previous, current);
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
