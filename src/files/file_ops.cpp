#include "files/file_ops.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <random>
#include <vector>

#include "base/text.h"
#include "core/log.h"
#include "core/run_stop.h"

namespace talven {

namespace {

// Copies `source` to `target` in blocks, so that memory does not grow with
// the file; false when the source cannot be opened or read to its end (a
// short copy is never stored) or the target cannot be written whole.
bool StreamCopy(RunContext& ctx, const std::string& source, const std::string& target) {
  std::unique_ptr<File> in = ctx.platform.Open(source, OpenMode::kRead, FileForm::kBinary);
  if (!in) return false;
  std::int64_t length = 0;
  if (in->Seek(0, Whence::kEnd)) length = in->Tell();
  if (length < 0 || !in->Seek(0, Whence::kSet)) return false;
  ReplacingFile out(ctx.platform, target, FileForm::kBinary);
  if (!out.is_open()) return false;
  constexpr std::size_t kBlock = 64 * 1024;
  std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kBlock);
  std::int64_t copied = 0;
  while (copied < length) {
    std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(kBlock, length - copied));
    std::size_t got = in->Read(block.get(), want);
    if (got == 0 || !out.file().Write(std::string_view(block.get(), got))) break;
    copied += static_cast<std::int64_t>(got);
  }
  in->Close();
  // A read that ends early (an I/O error, a file cut meanwhile) would make
  // a short copy: such a file counts as unreadable.
  if (copied != length) return false;
  return out.Commit();
}

}  // namespace

std::int32_t StreamLength(File& file) {
  file.Seek(0, Whence::kEnd);
  std::int64_t size = file.Tell();
  file.Seek(0, Whence::kSet);
  return static_cast<std::int32_t>(size < 0 ? 0 : size);
}

bool CopyFile(RunContext& ctx, const std::string& source, const std::string& target) {
  return StreamCopy(ctx, source, target);
}

bool MoveFileToDirectory(RunContext& ctx, const std::string& path, const std::string& directory) {
  if (directory.empty()) {
    if (FileIsMissing(ctx, path)) return false;
    return ctx.platform.RemoveFile(path);
  }
  std::string target = std::string(PathDirectory(directory)) + std::string(PathFileName(path));
  // Moving a file onto itself would end in removing the only copy.
  if (ctx.platform.SameFile(path, target)) return true;
  // Within one file system the file is renamed: whole at once, whatever
  // its size. Across file systems it is copied and then removed.
  if (ctx.platform.RenameFile(path, target)) return true;
  if (ctx.platform.LastError() != EXDEV) return false;  // the source stays where it was
  if (!StreamCopy(ctx, path, target)) return false;
  if (FileIsMissing(ctx, target)) return false;
  ctx.platform.RemoveFile(path);
  return true;
}

bool MoveFileKeepingOthers(RunContext& ctx, const std::string& path, const std::string& directory,
                           std::string_view name) {
  if (directory.empty()) return MoveFileToDirectory(ctx, path, directory);
  const std::string first =
      std::string(PathDirectory(directory)) + std::string(name.empty() ? PathFileName(path) : name);
  for (int n = 0; n < 1000; ++n) {
    std::string target = n == 0 ? first : first + Format(".%d", n);
    if (ctx.platform.KindOf(target) != EntryKind::kMissing) continue;
    if (ctx.platform.RenameNoReplace(path, target)) return true;
    if (ctx.platform.LastError() == EEXIST) continue;
    // Another file system: copied, then the source removed once the copy
    // is whole. Any other failure of the rename leaves the file in place.
    if (ctx.platform.LastError() == EXDEV && CopyFile(ctx, path, target) && !FileIsMissing(ctx, target)) {
      ctx.platform.RemoveFile(path);
      return true;
    }
    return false;
  }
  return false;
}

void RemoveFile(RunContext& ctx, const std::string& path) {
  if (!FileIsMissing(ctx, path)) ctx.platform.RemoveFile(path);
  if (!FileIsMissing(ctx, "NULL")) ctx.platform.RemoveFile("NULL");
}

bool FileIsMissing(RunContext& ctx, const std::string& path) {
  std::unique_ptr<File> f = ctx.platform.Open(path, OpenMode::kRead, FileForm::kBinary);
  if (!f) return true;
  f->Close();
  return false;
}

std::unique_ptr<File> OpenDataFile(RunContext& ctx, const std::string& path, FileForm form) {
  std::unique_ptr<File> f = ctx.platform.Open(path, OpenMode::kRead, form);
  if (!f && ctx.platform.LastError() == kErrorNotRegular)
    LogMessage(ctx, Format("Skipping %s - not a regular file", path.c_str()), 1, Stamp::kYes);
  return f;
}

bool DataFileIsMissing(RunContext& ctx, const std::string& path) {
  std::unique_ptr<File> f = OpenDataFile(ctx, path, FileForm::kBinary);
  if (!f) return true;
  f->Close();
  return false;
}

std::int32_t FileLength(RunContext& ctx, const std::string& path) {
  std::unique_ptr<File> f = ctx.platform.Open(path, OpenMode::kRead, FileForm::kBinary);
  if (!f) return 0;
  f->Seek(0, Whence::kEnd);
  std::int64_t size = f->Tell();
  f->Close();
  return static_cast<std::int32_t>(size < 0 ? 0 : size);
}

bool AppendEndOfFileMark(RunContext& ctx, const std::string& path) {
  std::unique_ptr<File> f = ctx.platform.Open(path, OpenMode::kUpdate, FileForm::kBinary);
  if (!f) return false;
  f->Seek(0, Whence::kEnd);
  bool ok = f->Write(std::string_view("\x1A", 1));
  return f->Close() && ok;
}

namespace {

// A file read in blocks, its bytes taken in runs.
class BlockReader {
 public:
  explicit BlockReader(File& file) : file_(file), block_(std::make_unique_for_overwrite<char[]>(kBlock)) {}

  // The bytes not yet taken, read on when none are left; empty at the end.
  std::string_view Rest() {
    if (at_ == size_) {
      at_ = 0;
      size_ = file_.Read(block_.get(), kBlock);
    }
    return std::string_view(block_.get() + at_, size_ - at_);
  }
  void Take(std::size_t n) { at_ += n; }

  // Takes the bytes up to and including the first LF (all when there is none).
  void SkipLine() {
    for (std::string_view rest = Rest(); !rest.empty(); rest = Rest()) {
      std::size_t lf = rest.find('\n');
      Take(lf == std::string_view::npos ? rest.size() : lf + 1);
      if (lf != std::string_view::npos) return;
    }
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  File& file_;
  std::unique_ptr<char[]> block_;
  std::size_t at_ = 0;
  std::size_t size_ = 0;
};

}  // namespace

bool FilesDiffer(RunContext& ctx, const std::string& first, const std::string& second) {
  std::unique_ptr<File> a = ctx.platform.Open(first, OpenMode::kRead, FileForm::kBinary);
  std::unique_ptr<File> b = ctx.platform.Open(second, OpenMode::kRead, FileForm::kBinary);
  if (!a || !b) return true;
  // The first lines are the headers, with date and CRC: they always differ.
  // The rest is compared byte for byte, CRs and end marks included.
  BlockReader ra(*a), rb(*b);
  ra.SkipLine();
  rb.SkipLine();
  for (;;) {
    std::string_view restA = ra.Rest();
    std::string_view restB = rb.Rest();
    if (restA.empty() || restB.empty()) return restA.empty() != restB.empty();
    std::size_t n = std::min(restA.size(), restB.size());
    if (restA.substr(0, n) != restB.substr(0, n)) return true;
    ra.Take(n);
    rb.Take(n);
  }
}

std::unique_ptr<File> CreateTemporaryBeside(Platform& platform, const std::string& target, FileForm form,
                                            std::string& temporary, int& error) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string native = NativePath(target);
  std::string start = std::string(PathDirectory(native)) + "." + std::string(PathFileName(native)) + ".";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  // Whose file it is: a run of another net writing into a shared directory
  // leaves it alone while this process runs.
  const std::string tag = platform.ProcessTag();
  // A name taken (by a file of ours or one planted there) is passed over;
  // any other failure would fail the same way under another name.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = start;
    for (int i = 0; i < 6; ++i) temporary.push_back(kLetters[pick(random)]);
    if (!tag.empty()) temporary += "-" + tag;
    temporary += kTemporarySuffix;
    std::unique_ptr<File> file = platform.Open(temporary, OpenMode::kCreateNew, form);
    if (file) return file;
    error = platform.LastError();
    if (error != EEXIST) break;
  }
  temporary.clear();
  return nullptr;
}

std::string_view TemporaryOwner(std::string_view name) {
  if (name.size() <= kTemporarySuffix.size()) return std::string_view();
  name.remove_suffix(kTemporarySuffix.size());
  // The last part of the name is the six unique characters, then '-' and
  // the tag when the name carries one.
  std::size_t dot = name.rfind('.');
  std::string_view last = dot == std::string_view::npos ? name : name.substr(dot + 1);
  std::size_t dash = last.find('-');
  return dash == std::string_view::npos ? std::string_view() : last.substr(dash + 1);
}

void RemoveTemporaryLeftovers(RunContext& ctx, const std::string& directory) {
  std::string dir(PathDirectory(directory));
  for (const DirEntry& entry : ctx.platform.Search(dir + ".*" + std::string(kTemporarySuffix))) {
    std::string_view owner = TemporaryOwner(entry.name);
    if (!owner.empty() && ctx.platform.ProcessTagAlive(owner)) {
      LogMessage(ctx, Format("%s is in use by another running TALVEN - left alone", (dir + entry.name).c_str()), 2,
                 Stamp::kYes);
      continue;
    }
    ctx.platform.RemoveFile(dir + entry.name);
  }
}

ReplacingFile::ReplacingFile(Platform& platform, std::string target, FileForm form)
    : platform_(platform), target_(std::move(target)) {
  file_ = CreateTemporaryBeside(platform_, target_, form, temporary_, error_);
  if (!file_) done_ = true;
}

ReplacingFile::~ReplacingFile() { Discard(); }

bool ReplacingFile::Close() {
  if (closed_) return !failed_;
  if (!file_) return false;
  bool ok = !file_->WriteFailed();
  ok = file_->Close() && ok;
  if (!ok) error_ = file_->Error() ? file_->Error() : EIO;
  file_.reset();
  closed_ = true;
  if (!ok) failed_ = true;
  return ok;
}

bool ReplacingFile::Commit(bool replace) {
  if (done_) return false;
  bool ok = Close();
  if (ok) {
    ok = replace ? platform_.RenameFile(temporary_, target_) : platform_.RenameNoReplace(temporary_, target_);
    if (!ok) error_ = platform_.LastError();
  }
  if (!ok) platform_.RemoveFile(temporary_);
  done_ = true;
  return ok;
}

void ReplacingFile::Discard() {
  if (done_) return;
  if (file_) {
    file_->Close();
    file_.reset();
  }
  platform_.RemoveFile(temporary_);
  done_ = true;
}

std::int64_t FileSize(RunContext& ctx, const std::string& path) {
  std::unique_ptr<File> f = ctx.platform.Open(path, OpenMode::kRead, FileForm::kBinary);
  if (!f || !f->Seek(0, Whence::kEnd)) return -1;
  std::int64_t size = f->Tell();
  f->Close();
  return size;
}

}  // namespace talven
