// Reading an edition into memory by the rules of text reading, and
// checking its header CRC on the same bytes.
#include "diff/edition_lines.h"

#include <algorithm>
#include <cstring>

#include "base/dos_text.h"
#include "files/file_ops.h"
#include "nodelist/nodelist_format.h"

namespace talven {

namespace {

constexpr std::size_t kPiece = kNodelistLineCapacity - 1;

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

CrcCheck ReadEditionChecked(RunContext& ctx, const std::string& path, EditionLines& lines) {
  std::unique_ptr<File> file = ctx.platform.Open(path, OpenMode::kRead, FileForm::kBinary);
  if (!file) return CrcCheck{};
  CrcCheckingFile checking(*file);
  lines.ReadFrom(checking);
  file->Close();
  // A file whose reads were not the file in order is checked by a read of
  // its own.
  return checking.usable() ? checking.Finish() : CheckHeaderCrc(ctx, path);
}

CrcCheck ReadEditionChecked(RunContext& ctx, const std::string& path,
                            const std::function<void(std::string_view)>& sink) {
  std::unique_ptr<File> file = ctx.platform.Open(path, OpenMode::kRead, FileForm::kBinary);
  if (!file) return CrcCheck{};
  CrcCheckingFile checking(*file);
  ReadEditionLines(checking, sink);
  file->Close();
  return checking.usable() ? checking.Finish() : CheckHeaderCrc(ctx, path);
}

}  // namespace talven
