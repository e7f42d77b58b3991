#include "platform/posix_platform.h"

#include <dirent.h>
#include <sys/file.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/text.h"

extern char** environ;

namespace talven {

namespace {

constexpr char kEndOfText = 0x1A;

// Bytes read from the stream ahead of the caller, so that lines are found
// with block scans instead of a library call per character.
constexpr std::size_t kReadBufferSize = 64 * 1024;
constexpr std::size_t kWriteBufferSize = 64 * 1024;

class StdioFile : public File {
 public:
  StdioFile(std::FILE* stream, FileForm form) : stream_(stream), text_(form == FileForm::kText) {}
  ~StdioFile() override {
    if (stream_) std::fclose(stream_);
  }

  bool ReadLine(std::string& line, std::size_t capacity) override {
    line.clear();
    if (capacity < 2 || atEnd_) return false;
    const std::size_t limit = capacity - 1;
    while (line.size() < limit) {
      if (pos_ == len_ && !Fill()) {
        atEnd_ = true;
        break;
      }
      const char* start = buffer_.get() + pos_;
      std::size_t avail = std::min(len_ - pos_, limit - line.size());
      if (!text_) {
        const void* lf = std::memchr(start, '\n', avail);
        std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1 : avail;
        line.append(start, take);
        pos_ += take;
        if (lf) break;
        continue;
      }
      std::size_t i = PlainSpan(start, avail);
      line.append(start, i);
      pos_ += i;
      if (i == avail) continue;
      char c = start[i];
      ++pos_;
      if (c == '\n') {
        line.push_back('\n');
        break;
      }
      if (c == kEndOfText) {
        atEnd_ = true;
        break;
      }
      // A CR: dropped when a LF follows (which then ends the line).
      if (PeekIsLineFeed()) {
        ++pos_;
        line.push_back('\n');
        break;
      }
      line.push_back('\r');
    }
    return !line.empty();
  }

  std::size_t Read(void* buffer, std::size_t size) override {
    auto* out = static_cast<char*>(buffer);
    if (!text_) {
      std::size_t n = std::min(size, len_ - pos_);
      if (n > 0) std::memcpy(out, buffer_.get() + pos_, n);
      pos_ += n;
      if (n < size) {
        StartReading();
        std::size_t more = std::fread(out + n, 1, size - n, stream_);
        n += more;
        if (n < size) atEnd_ = true;
      }
      return n;
    }
    std::size_t n = 0;
    while (n < size && !atEnd_) {
      if (pos_ == len_ && !Fill()) {
        atEnd_ = true;
        break;
      }
      const char* start = buffer_.get() + pos_;
      std::size_t avail = std::min(len_ - pos_, size - n);
      std::size_t i = PlainSpan(start, avail);
      if (i > 0) std::memcpy(out + n, start, i);
      n += i;
      pos_ += i;
      if (i == avail) continue;
      char c = start[i];
      ++pos_;
      if (c == kEndOfText) {
        atEnd_ = true;
        break;
      }
      if (c == '\r' && PeekIsLineFeed()) {
        ++pos_;
        c = '\n';
      }
      out[n++] = c;
    }
    return n;
  }

  bool Write(std::string_view data) override {
    SyncPosition();
    if (!text_) return Put(data.data(), data.size());
    const char* p = data.data();
    const char* end = p + data.size();
    while (p < end) {
      const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
      if (!lf) break;
      const char* at = static_cast<const char*>(lf);
      if (!Put(p, static_cast<std::size_t>(at - p)) || !PutLineEnd()) return false;
      p = at + 1;
    }
    return Put(p, static_cast<std::size_t>(end - p));
  }

  bool Seek(std::int64_t offset, Whence whence) override {
    int w = whence == Whence::kSet ? SEEK_SET : whence == Whence::kCurrent ? SEEK_CUR : SEEK_END;
    // The stream first goes back to the caller's position, so that a
    // relative move counts from there and a failed one leaves it there.
    SyncPosition();
    writing_ = false;
    atEnd_ = false;
    return fseeko(stream_, static_cast<off_t>(offset), w) == 0;
  }

  std::int64_t Tell() override {
    std::int64_t at = static_cast<std::int64_t>(ftello(stream_));
    return at < 0 ? at : at - static_cast<std::int64_t>(len_ - pos_);
  }
  bool AtEnd() const override { return atEnd_; }
  bool WriteFailed() const override { return writeFailed_; }

  bool Flush() override {
    if (!stream_) return !writeFailed_;
    SyncPosition();
    if (std::fflush(stream_) != 0) writeFailed_ = true;
    return !writeFailed_;
  }

  bool Close() override {
    if (!stream_) return !writeFailed_;
    bool ok = std::fflush(stream_) == 0;
    ok = (std::fclose(stream_) == 0) && ok;
    stream_ = nullptr;
    if (!ok) writeFailed_ = true;
    return ok && !writeFailed_;
  }

 private:
  // The length of the run of characters that text mode passes unchanged.
  static std::size_t PlainSpan(const char* start, std::size_t avail) {
    // Three vectorised scans beat one byte loop on lines of any length.
    std::size_t span = avail;
    for (char stop : {'\n', '\r', kEndOfText}) {
      const void* found = std::memchr(start, stop, span);
      if (found) span = static_cast<std::size_t>(static_cast<const char*>(found) - start);
    }
    return span;
  }

  // Refills the empty read buffer; false at the end of the stream.
  bool Fill() {
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kReadBufferSize);
    StartReading();
    pos_ = 0;
    len_ = std::fread(buffer_.get(), 1, kReadBufferSize, stream_);
    return len_ > 0;
  }

  void StartReading() {
    // An update stream needs a positioning between writing and reading.
    if (writing_) fseeko(stream_, 0, SEEK_CUR);
    writing_ = false;
    reading_ = true;
  }

  // True when the next byte is a LF (the byte stays unread).
  bool PeekIsLineFeed() {
    if (pos_ == len_ && !Fill()) return false;
    return buffer_[pos_] == '\n';
  }

  // Before writing (or flushing) after reads, puts the stream back at the
  // caller's position: the bytes read ahead are given back, and the stream
  // is switched from reading to writing as an update stream requires.
  void SyncPosition() {
    if (!reading_) return;
    std::int64_t at = Tell();
    pos_ = len_ = 0;
    reading_ = false;
    writing_ = false;
    if (at >= 0) fseeko(stream_, static_cast<off_t>(at), SEEK_SET);
  }

  // CR LF, a character at a time: cheaper than a block write for two bytes.
  bool PutLineEnd() {
    writing_ = true;
    if (putc_unlocked('\r', stream_) == EOF || putc_unlocked('\n', stream_) == EOF) writeFailed_ = true;
    return !writeFailed_;
  }

  bool Put(const char* data, std::size_t size) {
    if (size == 0) return !writeFailed_;
    writing_ = true;
#ifdef __GLIBC__
    // Each file object is used by one thread: the stream's lock is not needed.
    if (fwrite_unlocked(data, 1, size, stream_) != size) writeFailed_ = true;
#else
    if (std::fwrite(data, 1, size, stream_) != size) writeFailed_ = true;
#endif
    return !writeFailed_;
  }

  std::FILE* stream_;
  bool text_;
  bool atEnd_ = false;
  bool writeFailed_ = false;
  bool reading_ = false;  // reads happened since the last positioning
  bool writing_ = false;  // writes happened since the last positioning
  std::unique_ptr<char[]> buffer_;
  std::size_t pos_ = 0;  // next unread byte in buffer_
  std::size_t len_ = 0;  // bytes held in buffer_
};

bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` that equals `name` without regard to case; the first in
// name order when several do.
std::string FindEntryNoCase(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::string();
  std::string best;
  while (dirent* e = ::readdir(d)) {
    std::string_view entry(e->d_name);
    if (entry == "." || entry == "..") continue;
    if (EqualsNoCase(entry, name) && (best.empty() || entry < best)) best = std::string(entry);
  }
  ::closedir(d);
  return best;
}

std::string AddSeparator(std::string dir) {
  if (!dir.empty() && dir.back() != kPathSeparator) dir.push_back(kPathSeparator);
  return dir;
}

}  // namespace

std::unique_ptr<File> MakeStdioFile(std::FILE* stream, FileForm form) {
  return std::make_unique<StdioFile>(stream, form);
}

std::string PosixPlatform::ResolveExisting(const std::string& path) const {
  std::string native = NativePath(path);
  if (native.empty() || PathExists(native)) return native;
  // Walk the components, taking each one as it exists or in another case.
  std::string resolved;
  std::size_t pos = 0;
  if (native[0] == kPathSeparator) {
    resolved = "/";
    pos = 1;
  }
  while (pos <= native.size()) {
    std::size_t next = native.find(kPathSeparator, pos);
    if (next == std::string::npos) next = native.size();
    std::string component = native.substr(pos, next - pos);
    if (!component.empty()) {
      std::string candidate = resolved + component;
      // The whole path, unchanged, is already known to be missing.
      bool missing = candidate == native || !PathExists(candidate);
      if (component != "." && component != ".." && missing) {
        std::string match = FindEntryNoCase(resolved, component);
        if (!match.empty()) candidate = resolved + match;
      }
      resolved = candidate;
    }
    if (next < native.size()) resolved.push_back(kPathSeparator);
    pos = next + 1;
  }
  return resolved;
}

std::unique_ptr<File> PosixPlatform::Open(const std::string& path, OpenMode mode, FileForm form) {
  // "e": close on exec, so that an external archiver inherits none of our files.
  const char* how = "rbe";
  switch (mode) {
    case OpenMode::kRead: how = "rbe"; break;
    case OpenMode::kWrite: how = "wbe"; break;
    case OpenMode::kAppend: how = "abe"; break;
    case OpenMode::kUpdate: how = "r+be"; break;
  }
  std::string real = ResolveExisting(path);
  if (mode == OpenMode::kRead || mode == OpenMode::kUpdate) {
    struct stat st;
    if (::stat(real.c_str(), &st) != 0) {
      // No such file: opening it could only fail the same way.
      if (errno == ENOENT) {
        lastError_ = ENOENT;
        return nullptr;
      }
    } else if (S_ISDIR(st.st_mode)) {
      lastError_ = EISDIR;
      return nullptr;
    }
  }
  std::FILE* stream = std::fopen(real.c_str(), how);
  if (!stream) {
    lastError_ = errno;
    return nullptr;
  }
  // Files written whole (editions, nodediffs) go out in large blocks.
  if (mode == OpenMode::kWrite) std::setvbuf(stream, nullptr, _IOFBF, kWriteBufferSize);
  return MakeStdioFile(stream, form);
}

std::string PosixPlatform::ErrorText(int error) const { return std::strerror(error); }

bool PosixPlatform::RemoveFile(const std::string& path) {
  std::string real = ResolveExisting(path);
  if (::unlink(real.c_str()) != 0) {
    lastError_ = errno;
    return false;
  }
  return true;
}

bool PosixPlatform::RenameFile(const std::string& from, const std::string& to) {
  if (::rename(ResolveExisting(from).c_str(), ResolveExisting(to).c_str()) != 0) {
    lastError_ = errno;
    return false;
  }
  return true;
}

MakeDirResult PosixPlatform::MakeDirectory(const std::string& path) {
  std::string native = NativePath(path);
  while (native.size() > 1 && native.back() == kPathSeparator) native.pop_back();
  std::string real = ResolveExisting(native);
  if (PathExists(real)) {
    lastError_ = EEXIST;
    return MakeDirResult::kOther;
  }
  if (::mkdir(real.c_str(), 0777) == 0) return MakeDirResult::kCreated;
  lastError_ = errno;
  switch (errno) {
    case ENOENT: return MakeDirResult::kParentMissing;
    case ENOMEM: return MakeDirResult::kNoMemory;
    case ENOSPC: return MakeDirResult::kNoSpace;
    default: return MakeDirResult::kOther;
  }
}

bool PosixPlatform::IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(ResolveExisting(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string PosixPlatform::CurrentDirectory() {
  std::string buf(4096, '\0');
  if (!::getcwd(buf.data(), buf.size())) return ".";
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

std::vector<DirEntry> PosixPlatform::Search(const std::string& pattern) {
  std::string native = NativePath(pattern);
  std::string dir(PathDirectory(native));
  std::string mask(PathFileName(native));
  std::string realDir = dir.empty() ? std::string() : AddSeparator(ResolveExisting(dir));
  std::vector<DirEntry> found;
  DIR* d = ::opendir(realDir.empty() ? "." : realDir.c_str());
  if (!d) {
    lastError_ = errno;
    return found;
  }
  while (dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (name.empty() || name[0] == '.') continue;
    if (!MatchesDosPattern(name, mask)) continue;
    std::string full = realDir + std::string(name);
    struct stat st;
    if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::tm tm{};
    time_t mtime = st.st_mtime;
    ::localtime_r(&mtime, &tm);
    LocalTime lt{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    found.push_back(DirEntry{std::string(name), ToDosStamp(lt)});
  }
  ::closedir(d);
  std::sort(found.begin(), found.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return found;
}

bool PosixPlatform::GetStamp(const std::string& path, DosStamp& stamp) {
  struct stat st;
  if (::stat(ResolveExisting(path).c_str(), &st) != 0) {
    lastError_ = errno;
    return false;
  }
  std::tm tm{};
  time_t mtime = st.st_mtime;
  ::localtime_r(&mtime, &tm);
  stamp = ToDosStamp(LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday, tm.tm_hour, tm.tm_min,
                               tm.tm_sec});
  return true;
}

bool PosixPlatform::SetStamp(const std::string& path, DosStamp stamp) {
  LocalTime lt = FromDosStamp(stamp);
  std::tm tm{};
  tm.tm_year = lt.year - 1900;
  tm.tm_mon = lt.month - 1;
  tm.tm_mday = lt.day;
  tm.tm_hour = lt.hour;
  tm.tm_min = lt.minute;
  tm.tm_sec = lt.second;
  tm.tm_isdst = -1;
  time_t when = std::mktime(&tm);
  if (when == static_cast<time_t>(-1)) return false;
  struct timespec times[2];
  times[0].tv_sec = when;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  if (::utimensat(AT_FDCWD, ResolveExisting(path).c_str(), times, 0) != 0) {
    lastError_ = errno;
    return false;
  }
  return true;
}

LocalTime PosixPlatform::Now() {
  time_t now = std::time(nullptr);
  if (now == nowSecond_) return nowCached_;
  std::tm tm{};
  ::localtime_r(&now, &tm);
  nowCached_ = LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  nowSecond_ = now;
  return nowCached_;
}

SpawnResult PosixPlatform::Run(const std::vector<std::string>& argv) {
  SpawnResult result;
  if (argv.empty() || argv[0].empty()) {
    result.failure = SpawnFailure::kNotFound;
    result.error = ENOENT;
    return result;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::fflush(stdout);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) {
    result.error = rc;
    result.failure = rc == ENOENT || rc == ENOTDIR || rc == EACCES ? SpawnFailure::kNotFound
                     : rc == E2BIG                                 ? SpawnFailure::kArgumentsTooLong
                     : rc == ENOMEM                                ? SpawnFailure::kNoMemory
                                                                   : SpawnFailure::kOther;
    return result;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      result.failure = SpawnFailure::kOther;
      result.error = errno;
      return result;
    }
  }
  if (WIFEXITED(status))
    result.exitStatus = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.exitStatus = 128 + WTERMSIG(status);
  return result;
}

bool PosixPlatform::SameFile(const std::string& first, const std::string& second) {
  struct stat a, b;
  if (::stat(ResolveExisting(first).c_str(), &a) != 0 || ::stat(ResolveExisting(second).c_str(), &b) != 0)
    return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

namespace {

class FlockLock : public Lock {
 public:
  explicit FlockLock(int fd) : fd_(fd) {}
  ~FlockLock() override { ::close(fd_); }  // closing the descriptor releases the lock

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<Lock> PosixPlatform::TryLock(const std::string& path) {
  std::string real = ResolveExisting(path);
  int fd = ::open(real.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  // A lock file that exists but cannot be written (read-only directory or
  // file) can still be locked through a descriptor opened for reading.
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    lastError_ = errno;
    return nullptr;
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    lastError_ = errno == EAGAIN ? EWOULDBLOCK : errno;
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<FlockLock>(fd);
}

void PosixPlatform::Console(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace talven
