#include "files/file_ops.h"

#include <new>
#include <vector>

#include "base/text.h"
#include "calendar/day_number.h"
#include "run/run_stop.h"

namespace talven {

namespace {

// Reads a whole file into memory; false when it cannot be opened. Running out
// of memory ends the run with 254, as the copy has nowhere else to go.
bool ReadWholeFile(RunContext& ctx, const std::string& path, std::string& data) {
  std::unique_ptr<File> in = ctx.platform.Open(path, OpenMode::kRead, FileForm::kBinary);
  if (!in) return false;
  std::int32_t length = StreamLength(*in);
  try {
    data.assign(static_cast<std::size_t>(length < 0 ? 0 : length), '\0');
  } catch (const std::bad_alloc&) {
    in->Close();
    ctx.platform.Console(Format("insufficent memory to copy <%ld>\n", static_cast<long>(length)));
    throw RunStop{254};
  }
  std::size_t got = data.empty() ? 0 : in->Read(data.data(), data.size());
  in->Close();
  // A read that ends early (an I/O error, a file cut meanwhile) would make a
  // short copy: such a file counts as unreadable.
  return got == data.size();
}

bool WriteWholeFile(RunContext& ctx, const std::string& target, const std::string& data) {
  ReplacingFile out(ctx.platform, target, FileForm::kBinary);
  if (!out.is_open()) return false;
  out.file().Write(data);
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
  std::string data;
  if (!ReadWholeFile(ctx, source, data)) return false;
  return WriteWholeFile(ctx, target, data);
}

bool MoveFileToDirectory(RunContext& ctx, const std::string& path, const std::string& directory) {
  if (directory.empty()) {
    if (FileIsMissing(ctx, path)) return false;
    return ctx.platform.RemoveFile(path);
  }
  std::string target = std::string(PathDirectory(directory)) + std::string(PathFileName(path));
  // Moving a file onto itself would end in removing the only copy.
  if (ctx.platform.SameFile(path, target)) return true;
  std::string data;
  if (!ReadWholeFile(ctx, path, data)) return false;
  if (!WriteWholeFile(ctx, target, data)) return false;  // the source stays where it was
  if (FileIsMissing(ctx, target)) return false;
  ctx.platform.RemoveFile(path);
  return true;
}

void RemoveFile(RunContext& ctx, const std::string& path) {
  if (!FileIsMissing(ctx, path)) ctx.platform.RemoveFile(path);
  if (!FileIsMissing(ctx, "NULL")) ctx.platform.RemoveFile("NULL");
}

int FileIsMissing(RunContext& ctx, const std::string& path) {
  std::unique_ptr<File> f = ctx.platform.Open(path, OpenMode::kRead, FileForm::kBinary);
  if (!f) return 1;
  f->Close();
  return 0;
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

int FilesDiffer(RunContext& ctx, const std::string& first, const std::string& second) {
  std::unique_ptr<File> a = ctx.platform.Open(first, OpenMode::kRead, FileForm::kBinary);
  std::unique_ptr<File> b = ctx.platform.Open(second, OpenMode::kRead, FileForm::kBinary);
  if (!a || !b) return 1;
  std::string lineA, lineB;
  // The first lines are the headers, with date and CRC: they always differ.
  // A header longer than one buffer is skipped whole.
  auto skipHeader = [](File& f, std::string& line) {
    while (f.ReadLine(line, 255) && line.back() != '\n') {
    }
  };
  skipHeader(*a, lineA);
  skipHeader(*b, lineB);
  for (;;) {
    bool gotA = a->ReadLine(lineA, 255);
    bool gotB = b->ReadLine(lineB, 255);
    if (!gotA) lineA.clear();
    if (!gotB) lineB.clear();
    if (lineA != lineB) return 1;
    if (!gotA && !gotB) return 0;
  }
}

void RemoveOldEditions(RunContext& ctx, const std::string& path) {
  // The name is cut at its own first '.': one in a directory name
  // (~/.fido/out/) would make the pattern name other files.
  std::size_t dot = ExtensionDot(path);
  if (dot == std::string::npos) return;
  std::string pattern = path.substr(0, dot) + ".*";
  int thisWeek = GetDayNumber(ctx, 1);
  int lastWeek = LastWeekDayNumber(ctx);
  std::string directory = path.rfind(ctx.settings.Master.str(), 0) == 0 && !ctx.settings.Master.empty()
                              ? ctx.settings.Master.str()
                              : ctx.settings.OutPath.str();
  const std::string thisWeekEdition = Format("%03d", thisWeek);
  const std::string lastWeekEdition = Format("%03d", lastWeek);
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // Kept: this week's and last week's editions (three digits), this week's
  // archives and nodediffs (a letter and the last two digits of T), and
  // this week's archived nodediff (a letter, D, the last digit of T: the
  // archive of NET250.D22 is NET250.ZD2), which may have just been attached
  // to the submission.
  auto keep = [&](std::string_view ext) {
    if (ext.size() != 3) return false;
    if (isDigit(ext[0]) && isDigit(ext[1]) && isDigit(ext[2])) return ext == thisWeekEdition || ext == lastWeekEdition;
    if (!isLetter(ext[0])) return false;
    if (ext.substr(1) == std::string_view(thisWeekEdition).substr(1)) return true;
    return (ext[1] == 'D' || ext[1] == 'd') && ext[2] == thisWeekEdition[2];
  };
  for (const DirEntry& entry : ctx.platform.Search(pattern)) {
    std::size_t entryDot = entry.name.find('.');
    if (entryDot == std::string::npos) continue;
    if (keep(std::string_view(entry.name).substr(entryDot + 1))) continue;
    RemoveFile(ctx, directory + entry.name);
  }
}

std::string ReplacingFile::TemporaryNameFor(const std::string& target) {
  std::string native = NativePath(target);
  return std::string(PathDirectory(native)) + "." + std::string(PathFileName(native)) + ".talven-tmp";
}

ReplacingFile::ReplacingFile(Platform& platform, std::string target, FileForm form)
    : platform_(platform), target_(std::move(target)), temporary_(TemporaryNameFor(target_)) {
  file_ = platform_.Open(temporary_, OpenMode::kWrite, form);
  if (!file_) {
    error_ = platform_.LastError();
    done_ = true;
  }
}

ReplacingFile::~ReplacingFile() { Discard(); }

bool ReplacingFile::Close() {
  if (closed_) return !failed_;
  if (!file_) return false;
  bool ok = !file_->WriteFailed();
  ok = file_->Close() && ok;
  file_.reset();
  closed_ = true;
  if (!ok) failed_ = true;
  return ok;
}

bool ReplacingFile::Commit(bool replace) {
  if (done_) return false;
  bool ok = Close();
  if (ok) ok = replace ? platform_.RenameFile(temporary_, target_) : platform_.RenameNoReplace(temporary_, target_);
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

}  // namespace talven
