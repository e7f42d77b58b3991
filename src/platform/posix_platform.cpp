#include "platform/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <unordered_map>

#include "base/dos_text.h"
#include "base/text.h"

extern char** environ;

namespace talven {

namespace {

// The buffer of an open file: what is read ahead of the caller, so that
// lines are found with block scans instead of a call per character, or what
// is written and not yet handed to the system, so that a file written line
// by line goes out in large blocks.
constexpr std::size_t kBufferSize = 64 * 1024;

// An open file on a system descriptor with one buffer of its own, used for
// reading ahead or for gathering writes, never both at once. The descriptor's
// position is followed as it moves, so that telling the position asks the
// system only when it is unknown.
class DescriptorFile : public File {
 public:
  DescriptorFile(int fd, FileForm form, bool appending)
      : fd_(fd), text_(form == FileForm::kText), appending_(appending) {}
  // The descriptor was just opened at offset 0.
  void StartsAtZero() { offset_ = 0; }
  ~DescriptorFile() override {
    if (fd_ >= 0) {
      WritePending();
      ::close(fd_);
    }
  }

  bool ReadLine(std::string& line, std::size_t capacity) override {
    line.clear();
    if (capacity < 2 || atEnd_) return false;
    const std::size_t limit = capacity - 1;
    if (text_) {
      bool final = false;
      for (;;) {
        std::string_view rest = TextRest();
        DosLine piece = NextDosLine(rest, limit - line.size(), final || Marked());
        line.append(rest.data(), piece.length);
        if (piece.crlf) line.back() = '\n';
        pos_ += piece.consumed;
        if (piece.stop == DosLine::Stop::kLine) return true;
        if (piece.stop == DosLine::Stop::kEnd) {
          EndText();
          return !line.empty();
        }
        if (!Fill()) final = true;
      }
    }
    while (line.size() < limit) {
      if (pos_ == len_ && !Fill()) {
        atEnd_ = true;
        break;
      }
      const char* start = buffer_.get() + pos_;
      std::size_t avail = std::min(len_ - pos_, limit - line.size());
      const void* lf = std::memchr(start, '\n', avail);
      std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1 : avail;
      line.append(start, take);
      pos_ += take;
      if (lf) break;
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
        // A large rest goes straight to the caller; a small one through
        // the buffer.
        while (n < size) {
          if (size - n >= kBufferSize) {
            std::size_t got = ReadSome(out + n, size - n);
            if (got == 0) break;
            n += got;
            continue;
          }
          if (!Fill()) break;
          std::size_t take = std::min(size - n, len_);
          std::memcpy(out + n, buffer_.get(), take);
          pos_ = take;
          n += take;
        }
        if (n < size) atEnd_ = true;
      }
      return n;
    }
    // Text: the lines one after the other, as long as they fit.
    std::size_t n = 0;
    bool final = false;
    while (n < size && !atEnd_) {
      std::string_view rest = TextRest();
      DosLine piece = NextDosLine(rest, size - n, final || Marked());
      if (piece.length > 0) std::memcpy(out + n, rest.data(), piece.length);
      n += piece.length;
      if (piece.crlf) out[n - 1] = '\n';
      pos_ += piece.consumed;
      if (piece.stop == DosLine::Stop::kEnd)
        EndText();
      else if (piece.stop == DosLine::Stop::kMore && !Fill())
        final = true;
    }
    return n;
  }

  bool Write(std::string_view data) override {
    if (len_ != pos_) GiveBackReadAhead();
    if (!text_) return Put(data.data(), data.size());
    const char* p = data.data();
    const char* end = p + data.size();
    while (p < end) {
      const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
      if (!lf) break;
      const char* at = static_cast<const char*>(lf);
      std::size_t size = static_cast<std::size_t>(at - p);
      if (buffer_ && size + 2 <= kBufferSize - pending_) {
        // The usual case, a line that fits: copied with its CR LF at once.
        char* to = buffer_.get() + pending_;
        std::memcpy(to, p, size);
        to[size] = '\r';
        to[size + 1] = '\n';
        pending_ += size + 2;
      } else if (!Put(p, size) || !Put("\r\n", 2)) {
        return false;
      }
      p = at + 1;
    }
    return p == end ? !writeFailed_ : Put(p, static_cast<std::size_t>(end - p));
  }

  bool Seek(std::int64_t offset, Whence whence) override {
    int w = whence == Whence::kSet ? SEEK_SET : whence == Whence::kCurrent ? SEEK_CUR : SEEK_END;
    // The descriptor first goes back to the caller's position, so that a
    // relative move counts from there and a failed one leaves it there.
    GiveBackReadAhead();
    atEnd_ = false;
    if (!WritePending()) return false;
    off_t at = ::lseek(fd_, static_cast<off_t>(offset), w);
    if (at < 0) return false;
    offset_ = at;
    return true;
  }

  std::int64_t Tell() override {
    if (pending_ > 0) {
      // Appended bytes go to the end, wherever the descriptor stands.
      std::int64_t base = appending_ ? static_cast<std::int64_t>(::lseek(fd_, 0, SEEK_END)) : DescriptorOffset();
      if (appending_) offset_ = base;
      return base < 0 ? base : base + static_cast<std::int64_t>(pending_);
    }
    std::int64_t at = DescriptorOffset();
    return at < 0 ? at : at - static_cast<std::int64_t>(len_ - pos_);
  }
  bool AtEnd() const override { return atEnd_; }
  bool WriteFailed() const override { return writeFailed_; }
  int Error() const override { return error_; }

  bool Flush() override {
    if (fd_ < 0) return !writeFailed_;
    GiveBackReadAhead();
    WritePending();
    return !writeFailed_;
  }

  bool Close() override {
    if (fd_ < 0) return !writeFailed_;
    bool ok = WritePending();
    if (::close(fd_) != 0) {
      if (error_ == 0) error_ = errno;
      ok = false;
    }
    fd_ = -1;
    if (!ok) writeFailed_ = true;
    return ok && !writeFailed_;
  }

 private:
  void Allocate() {
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
  }

  // The descriptor's position: followed, or asked for when unknown. An
  // appending descriptor's unknown position is the end, where it writes.
  std::int64_t DescriptorOffset() {
    if (offset_ < 0) offset_ = static_cast<std::int64_t>(::lseek(fd_, 0, appending_ ? SEEK_END : SEEK_CUR));
    return offset_;
  }

  // Reads what one system read gives, up to `size` bytes; 0 at the end of
  // the file or on an error, which ends the reading alike.
  std::size_t ReadSome(char* out, std::size_t size) {
    for (;;) {
      ssize_t got = ::read(fd_, out, size);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return 0;
      if (offset_ >= 0) offset_ += got;
      return static_cast<std::size_t>(got);
    }
  }

  // Reads more into the read buffer after the bytes not yet taken (a CR
  // waiting for its next byte), which move to its front; false when no more
  // came (the end of the file).
  bool Fill() {
    Allocate();
    StartReading();
    const std::size_t kept = len_ - pos_;
    if (kept > 0 && pos_ > 0) std::memmove(buffer_.get(), buffer_.get() + pos_, kept);
    pos_ = 0;
    std::size_t got = ReadSome(buffer_.get() + kept, kBufferSize - kept);
    len_ = kept + got;
    // The bytes kept hold no 0x1A: text reading stopped before it.
    textEnd_ = text_ ? kept + DosTextLength(std::string_view(buffer_.get() + kept, got)) : len_;
    return got > 0;
  }

  // Text mode: the unread text in the buffer, up to a 0x1A.
  std::string_view TextRest() const { return std::string_view(buffer_.get() + pos_, textEnd_ - pos_); }
  // Whether a 0x1A ends the text in the buffer.
  bool Marked() const { return textEnd_ < len_; }
  // The text is over: the 0x1A that ended it (if any) counts as read.
  void EndText() {
    if (Marked()) pos_ = textEnd_ + 1;
    atEnd_ = true;
  }

  // Before reading, what was written goes out first.
  void StartReading() { WritePending(); }

  // Before writing, seeking or flushing after reads, puts the descriptor
  // back at the caller's position: the bytes read ahead are given back.
  void GiveBackReadAhead() {
    const std::size_t ahead = len_ - pos_;
    pos_ = len_ = textEnd_ = 0;
    if (ahead == 0) return;
    std::int64_t at = DescriptorOffset();
    if (at < 0) return;
    off_t back = ::lseek(fd_, static_cast<off_t>(at - static_cast<std::int64_t>(ahead)), SEEK_SET);
    offset_ = back < 0 ? -1 : static_cast<std::int64_t>(back);
  }

  // Writes all of `size` bytes to the descriptor; false on an error.
  bool WriteAll(const char* data, std::size_t size) {
    while (size > 0) {
      ssize_t put = ::write(fd_, data, size);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        // A write that stores nothing without an error: the disk is full.
        if (error_ == 0) error_ = put < 0 ? errno : ENOSPC;
        offset_ = -1;
        return false;
      }
      if (appending_)
        offset_ = -1;
      else if (offset_ >= 0)
        offset_ += put;
      data += put;
      size -= static_cast<std::size_t>(put);
    }
    return true;
  }

  // Hands the gathered bytes to the system; false when a write failed
  // (then or before).
  bool WritePending() {
    if (pending_ == 0) return !writeFailed_;
    std::size_t size = pending_;
    pending_ = 0;
    if (!WriteAll(buffer_.get(), size)) writeFailed_ = true;
    return !writeFailed_;
  }

  bool Put(const char* data, std::size_t size) {
    if (size == 0) return !writeFailed_;
    if (size <= kBufferSize - pending_ && buffer_) {
      std::memcpy(buffer_.get() + pending_, data, size);
      pending_ += size;
      return !writeFailed_;
    }
    Allocate();
    while (size > 0) {
      if (pending_ == kBufferSize && !WritePending()) return false;
      if (pending_ == 0 && size >= kBufferSize) {
        // A block at least as large as the buffer goes out as it is.
        if (!WriteAll(data, size)) writeFailed_ = true;
        return !writeFailed_;
      }
      std::size_t take = std::min(kBufferSize - pending_, size);
      std::memcpy(buffer_.get() + pending_, data, take);
      pending_ += take;
      data += take;
      size -= take;
    }
    return !writeFailed_;
  }

  int fd_;
  bool text_;
  bool appending_;
  bool atEnd_ = false;
  bool writeFailed_ = false;
  int error_ = 0;  // the first failed write's or close's
  std::unique_ptr<char[]> buffer_;
  std::size_t pos_ = 0;       // next unread byte in buffer_
  std::size_t len_ = 0;       // bytes read into buffer_
  std::size_t textEnd_ = 0;   // text mode: where a 0x1A stands in buffer_, else len_
  std::size_t pending_ = 0;   // bytes written into buffer_, not yet stored
  std::int64_t offset_ = -1;  // the descriptor's position, -1 when unknown
};

bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string AddSeparator(std::string dir) {
  if (!dir.empty() && dir.back() != kPathSeparator) dir.push_back(kPathSeparator);
  return dir;
}

// The argument naming directory part `dir` (empty for the current one).
const char* DirectoryArgument(const std::string& dir) { return dir.empty() ? "." : dir.c_str(); }

std::int64_t Nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + static_cast<std::int64_t>(t.tv_nsec);
}

// The clock the kernel stamps file changes with (its coarse time of day,
// which moves once a tick). It is asked of the kernel directly: a library
// call may be replaced by one that gives another time (tests and users fake
// the date), which would make a just-changed directory look settled. 0 when
// it cannot be had.
std::int64_t StampingClockNanoseconds() {
#if defined(__linux__) && defined(CLOCK_REALTIME_COARSE)
  timespec now{};
  if (::syscall(SYS_clock_gettime, CLOCK_REALTIME_COARSE, &now) != 0) return 0;
  return Nanoseconds(now);
#else
  return 0;
#endif
}

// True for the file systems known to stamp changes with the kernel's own
// clock in steps of a nanosecond: the usual local ones.
bool StampsFinelyWithTheKernelClock(int fd) {
#if defined(__linux__)
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // xfs
    case 0x9123683EUL:  // btrfs
    case 0x01021994UL:  // tmpfs
    case 0x858458F6UL:  // ramfs
    case 0xF2F52010UL:  // f2fs
    case 0x794C7630UL:  // overlay (stamped by the local file system under it)
      return true;
    default: return false;
  }
#else
  (void)fd;
  return false;
#endif
}

std::int64_t MonotonicNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return Nanoseconds(now);
}

}  // namespace

// Directory listings kept between calls, so that a run which looks up many
// absent names (each one a case-blind search of its directory) or searches
// one directory for wildcards again and again reads each directory once.
//
// A listing is used again only while the directory is seen unchanged: each
// use first stats the directory and compares its device, inode, change and
// modification times with the ones seen when it was read. Every entry made,
// removed or renamed in a directory sets its change time, so a change by
// this or any other program shows, but for one case: the kernel stamps
// changes with a clock that moves in ticks, and a change within the tick of
// the change before the reading would get the same time. A listing is
// therefore kept for later calls only when that clock had already moved on
// from the directory's last change when the reading began: any later change
// then gets a later time. Until then each use reads the directory again.
// This holds on the local file systems that stamp with the kernel's clock in
// fine steps; any other (a network share stamped by another machine, a FAT
// disk that keeps two-second times) must have been left unchanged for
// longer than its steps. On top of that the platform forgets every listing
// when it creates, replaces, renames or removes a file, sets a time, makes a
// directory or runs another program, and no listing is used longer than
// kMaxAge after it was read.
class PosixPlatform::DirectoryCache {
 public:
  struct Entry {
    std::string name;
    unsigned char type;  // DT_REG, DT_DIR, ... as readdir gave it
  };

  struct Listing {
    std::vector<Entry> entries;  // all but "." and "..", sorted by name
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t changed = 0;    // the directory's change and modification
    std::int64_t modified = 0;   // times when it was read
    std::int64_t readAt = 0;     // the stamping clock just before it was read
    std::int64_t keptSince = 0;  // the monotonic clock then
    bool settled = false;        // may be used by later calls
    // A name looked up in the directory was seen to be there or to be
    // absent (ENOENT), so a name missing from the listing is known absent
    // and not merely out of reach of a directory that cannot be searched.
    bool searchable = false;

    const Entry* Find(std::string_view name) const {
      auto at = std::lower_bound(entries.begin(), entries.end(), name,
                                 [](const Entry& e, std::string_view n) { return std::string_view(e.name) < n; });
      return at != entries.end() && at->name == name ? &*at : nullptr;
    }
    // The first entry in name order that equals `name` without regard to case.
    const Entry* FindNoCase(std::string_view name) const {
      for (const Entry& e : entries)
        if (e.name.size() == name.size() && EqualsNoCase(e.name, name)) return &e;
      return nullptr;
    }
  };

  // The listing of `dir` when one is held and the directory is unchanged;
  // otherwise nullptr (and any listing held is dropped).
  Listing* Valid(const std::string& dir) {
    auto at = listings_.find(dir);
    if (at == listings_.end()) return nullptr;
    Listing& listing = at->second;
    if (listing.settled && MonotonicNanoseconds() - listing.keptSince < kMaxAge) {
      struct stat st;
      if (::stat(DirectoryArgument(dir), &st) == 0 && st.st_dev == listing.device && st.st_ino == listing.inode &&
          Nanoseconds(st.st_ctim) == listing.changed && Nanoseconds(st.st_mtim) == listing.modified)
        return &listing;
    }
    listings_.erase(at);
    return nullptr;
  }

  // The listing held for `dir`, not checked against the directory: a hint
  // only.
  const Listing* Peek(const std::string& dir) const {
    auto at = listings_.find(dir);
    return at == listings_.end() ? nullptr : &at->second;
  }

  // Notes that a name in `dir` was looked up and found, or found absent.
  void NoteSearchable(const std::string& dir) {
    auto at = listings_.find(dir);
    if (at != listings_.end()) at->second.searchable = true;
  }

  // The listing of `dir`, held or read now; nullptr with the system error
  // when the directory cannot be read.
  Listing* Get(const std::string& dir, int& error) {
    if (Listing* held = Valid(dir)) return held;
    return Read(dir, error);
  }

  void Clear() { listings_.clear(); }

 private:
  // How far the stamping clock must be past the directory's last change.
  static constexpr std::int64_t kSettleTime = 1;                    // nanosecond steps: any tick later
  static constexpr std::int64_t kCoarseSettleTime = 2'500'000'000;  // beyond FAT's two seconds

  // Whether the file system of device `device` (open as `fd`) stamps finely
  // with the kernel's clock; asked once a device.
  bool StampsFinely(dev_t device, int fd) {
    auto at = fineDevices_.find(device);
    if (at == fineDevices_.end()) at = fineDevices_.emplace(device, StampsFinelyWithTheKernelClock(fd)).first;
    return at->second;
  }
  static constexpr std::int64_t kMaxAge = 500'000'000;

  Listing* Read(const std::string& dir, int& error) {
    listings_.erase(dir);
    Listing listing;
    listing.readAt = StampingClockNanoseconds();
    listing.keptSince = MonotonicNanoseconds();
    DIR* d = ::opendir(DirectoryArgument(dir));
    if (!d) {
      error = errno;
      return nullptr;
    }
    // The times are taken before the entries are read: a change while they
    // are read then shows as a changed time at the next use.
    struct stat st;
    bool stamped = ::fstat(::dirfd(d), &st) == 0;
    // Times in whole milliseconds come from a file system with a coarse
    // step (or, rarely, by chance): they get the long settling time too.
    const bool fine = stamped && StampsFinely(st.st_dev, ::dirfd(d)) && st.st_ctim.tv_nsec % 1000000 != 0 &&
                      st.st_mtim.tv_nsec % 1000000 != 0;
    bool complete = true;
    for (;;) {
      errno = 0;
      dirent* e = ::readdir(d);
      if (!e) {
        complete = errno == 0;
        break;
      }
      std::string_view name(e->d_name);
      if (name == "." || name == "..") continue;
      listing.entries.push_back(Entry{std::string(name), e->d_type});
    }
    ::closedir(d);
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    if (stamped) {
      listing.device = st.st_dev;
      listing.inode = st.st_ino;
      listing.changed = Nanoseconds(st.st_ctim);
      listing.modified = Nanoseconds(st.st_mtim);
      std::int64_t settle = fine ? kSettleTime : kCoarseSettleTime;
      listing.settled =
          complete && listing.readAt != 0 && listing.readAt - std::max(listing.changed, listing.modified) >= settle;
    }
    return &(listings_[dir] = std::move(listing));
  }

  std::unordered_map<std::string, Listing> listings_;
  std::unordered_map<dev_t, bool> fineDevices_;
};

PosixPlatform::Known PosixPlatform::KnownFromEntryType(unsigned char type) {
  return type == DT_REG ? Known::kFile : type == DT_DIR ? Known::kDirectory : Known::kNothing;
}

PosixPlatform::Known PosixPlatform::KnownFromMode(unsigned mode) {
  return S_ISREG(mode) ? Known::kFile : S_ISDIR(mode) ? Known::kDirectory : Known::kNothing;
}

PosixPlatform::PosixPlatform() : directories_(std::make_unique<DirectoryCache>()) {
  // The umask can only be read by setting it: it is put back at once.
  mode_t mask = ::umask(0);
  ::umask(mask);
  fileMode_ = 0666 & ~static_cast<unsigned>(mask);
}
PosixPlatform::~PosixPlatform() = default;

std::string PosixPlatform::ResolveExisting(const std::string& path) { return Resolve(path).path; }

namespace {

// The directory part of a native path (with its final separator, empty for
// none) and the name after it.
std::pair<std::string, std::string_view> SplitPath(const std::string& native) {
  std::size_t sep = native.rfind(kPathSeparator);
  if (sep == std::string::npos) return {std::string(), std::string_view(native)};
  return {native.substr(0, sep + 1), std::string_view(native).substr(sep + 1)};
}

// A name a directory listing can answer for.
bool PlainName(std::string_view name) { return !name.empty() && name != "." && name != ".."; }

}  // namespace

bool PosixPlatform::ResolveFromListing(const std::string& native, Resolved& out) {
  auto [dir, name] = SplitPath(native);
  if (!PlainName(name)) return false;
  DirectoryCache::Listing* listing = directories_->Valid(dir);
  if (!listing) return false;
  out.path = native;
  out.known = Known::kNothing;
  if (const DirectoryCache::Entry* e = listing->Find(name)) {
    out.known = KnownFromEntryType(e->type);
  } else if (const DirectoryCache::Entry* other = listing->FindNoCase(name)) {
    out.path = dir + other->name;
    out.known = KnownFromEntryType(other->type);
  } else if (listing->searchable) {
    out.known = Known::kMissing;
  }
  return true;
}

bool PosixPlatform::LikelyMissingAsGiven(const std::string& native) const {
  auto [dir, name] = SplitPath(native);
  const DirectoryCache::Listing* listing = PlainName(name) ? directories_->Peek(dir) : nullptr;
  return listing && !listing->Find(name);
}

PosixPlatform::Resolved PosixPlatform::Resolve(const std::string& path) {
  Resolved out{NativePath(path)};
  const std::string native = out.path;
  if (native.empty()) return out;
  // A directory read before and unchanged since answers without a look-up.
  if (ResolveFromListing(native, out)) return out;
  struct stat st;
  if (::lstat(native.c_str(), &st) == 0) {
    out.known = KnownFromMode(st.st_mode);
    return out;
  }
  const bool absent = errno == ENOENT;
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
      const bool whole = candidate == native;
      bool missing = whole || !PathExists(candidate);
      if (component != "." && component != ".." && missing) {
        int error = 0;
        if (DirectoryCache::Listing* listing = directories_->Get(resolved, error)) {
          const bool last = next == native.size();
          if (const DirectoryCache::Entry* e = listing->FindNoCase(component)) {
            candidate = resolved + e->name;
            if (last) out.known = KnownFromEntryType(e->type);
          } else if (last && whole && absent) {
            // The directory was read, the name is not in it in any case,
            // and looking it up said "no such file".
            listing->searchable = true;
            out.known = Known::kMissing;
          }
        }
      }
      resolved = candidate;
    }
    if (next < native.size()) resolved.push_back(kPathSeparator);
    pos = next + 1;
  }
  out.path = resolved;
  return out;
}

template <typename Call>
bool PosixPlatform::OnResolved(const std::string& path, Call call) {
  std::string native = NativePath(path);
  // A name the directory is known to hold in another case, or not at all,
  // is resolved first: an absent one needs no call.
  Resolved held;
  if (LikelyMissingAsGiven(native) && ResolveFromListing(native, held)) {
    if (held.known != Known::kMissing) return call(held.path);
    errno = ENOENT;
    return false;
  }
  // A name that exists as given resolves to itself: trying it first gives
  // the result of resolving first, without the look-up.
  if (call(native)) return true;
  int error = errno;
  if (error == ENOENT) directories_->NoteSearchable(SplitPath(native).first);
  std::string real = ResolveExisting(path);
  if (real != native) return call(real);
  errno = error;  // the same call would fail the same way
  return false;
}

std::unique_ptr<File> PosixPlatform::Open(const std::string& path, OpenMode mode, FileForm form) {
  // Close on exec, so that an external archiver inherits none of our files.
  // Not waiting to open, so that a FIFO or a device planted under a name
  // cannot hold the run; what was opened is then checked to be a regular
  // file. Writing never goes through a link planted at the name.
  int flags = O_CLOEXEC | O_NONBLOCK;
  switch (mode) {
    case OpenMode::kRead: flags |= O_RDONLY; break;
    case OpenMode::kWrite: flags |= O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW; break;
    case OpenMode::kAppend: flags |= O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW; break;
    case OpenMode::kUpdate: flags |= O_RDWR | O_NOFOLLOW; break;
    case OpenMode::kCreateNew: flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW; break;
    case OpenMode::kReadAny: flags = O_CLOEXEC | O_RDONLY; break;
  }
  const bool regularOnly = mode != OpenMode::kReadAny;
  // Closes a descriptor that is not a regular file; false then.
  auto keep = [this, regularOnly](int fd) {
    struct stat st;
    if (!regularOnly || (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))) return true;
    ::close(fd);
    lastError_ = kErrorNotRegular;
    return false;
  };
  if (mode == OpenMode::kUpdate) {
    // A name that exists as given resolves to itself, and opening it for
    // update fails by itself when it is a directory: it needs no look-up.
    std::string native = NativePath(path);
    if (!native.empty() && !LikelyMissingAsGiven(native)) {
      int fd;
      do {
        fd = ::open(native.c_str(), flags, 0666);
      } while (fd < 0 && errno == EINTR);
      if (fd >= 0) {
        if (!keep(fd)) return nullptr;
        auto file = std::make_unique<DescriptorFile>(fd, form, false);
        file->StartsAtZero();
        return file;
      }
      if (errno == EISDIR) {
        lastError_ = EISDIR;
        return nullptr;
      }
    }
  }
  Resolved real = Resolve(path);
  if (mode == OpenMode::kRead || mode == OpenMode::kUpdate || mode == OpenMode::kReadAny) {
    switch (real.known) {
      case Known::kMissing:
        // No such file: opening it could only fail the same way.
        lastError_ = ENOENT;
        return nullptr;
      case Known::kDirectory: lastError_ = EISDIR; return nullptr;
      case Known::kFile: break;
      case Known::kNothing: {
        struct stat st;
        if (::stat(real.path.c_str(), &st) != 0) {
          if (errno == ENOENT) {
            directories_->NoteSearchable(SplitPath(real.path).first);
            lastError_ = ENOENT;
            return nullptr;
          }
        } else if (S_ISDIR(st.st_mode)) {
          lastError_ = EISDIR;
          return nullptr;
        }
        break;
      }
    }
  }
  int fd;
  do {
    fd = ::open(real.path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  int error = errno;
  if (mode == OpenMode::kWrite || mode == OpenMode::kAppend || mode == OpenMode::kCreateNew) directories_->Clear();
  if (fd < 0) {
    // A link at the name of a file to write: refused, whatever it points to.
    lastError_ = error == ELOOP ? kErrorNotRegular : error;
    return nullptr;
  }
  if (!keep(fd)) return nullptr;
  std::unique_ptr<DescriptorFile> file = std::make_unique<DescriptorFile>(fd, form, mode == OpenMode::kAppend);
  // A new file, or one emptied, stands at its start.
  if (mode != OpenMode::kAppend) file->StartsAtZero();
  return file;
}

namespace {

// A received file on its descriptor, with the identity it had when opened.
class DescriptorInboundFile : public InboundFile {
 public:
  DescriptorInboundFile(std::unique_ptr<DescriptorFile> file, const struct stat& st,
                        std::function<std::string(const std::string&)> resolve)
      : file_(std::move(file)),
        device_(st.st_dev),
        inode_(st.st_ino),
        size_(st.st_size),
        resolve_(std::move(resolve)) {}
  File& file() override { return *file_; }
  std::int64_t Size() override { return size_; }
  bool StillNamedBy(const std::string& path) override {
    struct stat st;
    if (::lstat(resolve_(path).c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode) && st.st_dev == device_ && st.st_ino == inode_;
  }

 private:
  std::unique_ptr<DescriptorFile> file_;
  dev_t device_;
  ino_t inode_;
  std::int64_t size_;
  std::function<std::string(const std::string&)> resolve_;
};

}  // namespace

std::unique_ptr<InboundFile> PosixPlatform::OpenInbound(const std::string& path, InboundRefusal& refusal) {
  const std::string real = ResolveExisting(path);
  int fd;
  do {
    fd = ::open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    lastError_ = errno;
    refusal = errno == ENOENT  ? InboundRefusal::kMissing
              : errno == ELOOP ? InboundRefusal::kSymlink
                               : InboundRefusal::kError;
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    lastError_ = errno;
    ::close(fd);
    refusal = InboundRefusal::kError;
    return nullptr;
  }
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
    ::close(fd);
    lastError_ = kErrorNotRegular;
    refusal = S_ISREG(st.st_mode) ? InboundRefusal::kLinked : InboundRefusal::kNotRegular;
    return nullptr;
  }
  auto file = std::make_unique<DescriptorFile>(fd, FileForm::kBinary, false);
  file->StartsAtZero();
  refusal = InboundRefusal::kNone;
  return std::make_unique<DescriptorInboundFile>(std::move(file), st,
                                                 [this](const std::string& name) { return ResolveExisting(name); });
}

std::string PosixPlatform::ErrorText(int error) const {
  if (error == kErrorNotRegular) return "Not a regular file";
  return std::strerror(error);
}

bool PosixPlatform::RemoveFile(const std::string& path) {
  bool ok = OnResolved(path, [](const std::string& real) { return ::unlink(real.c_str()) == 0; });
  if (!ok) {
    lastError_ = errno;
    return false;
  }
  directories_->Clear();
  return true;
}

// A file is renamed only into the run's own directories: a received file
// into MAILFILES, UPDATE, MASTER or BADFILES, a file of ours into place. It
// then has the mode of any file the run creates, whatever mode its sender
// or the archive gave it (a world-writable segment in UPDATE could be
// rewritten by any local user before it is published; a set-id bit has no
// business there either). A link is never followed, and a file with other
// names elsewhere is left as it is, since the mode belongs to all of them.
void PosixPlatform::GiveOrdinaryMode(const std::string& real) {
  auto give = [this](int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return true;
    if ((st.st_mode & 07777) == fileMode_) return true;
    return ::fchmod(fd, static_cast<mode_t>(fileMode_)) == 0;
  };
  int fd = ::open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    give(fd);
    ::close(fd);
    return;
  }
#if defined(__linux__) && defined(O_PATH)
  // A file its mode keeps us from reading: changed through a descriptor
  // that only names it.
  if (errno != EACCES) return;
  fd = ::open(real.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1)
    ::chmod(("/proc/self/fd/" + std::to_string(fd)).c_str(), static_cast<mode_t>(fileMode_));
  ::close(fd);
#endif
}

bool PosixPlatform::RenameFile(const std::string& from, const std::string& to) {
  std::string source = ResolveExisting(from);
  std::string target = ResolveExisting(to);
  GiveOrdinaryMode(source);
  if (::rename(source.c_str(), target.c_str()) != 0) {
    lastError_ = errno;
    return false;
  }
  directories_->Clear();
  return true;
}

bool PosixPlatform::LinkFile(const std::string& from, const std::string& to) {
  std::string source = ResolveExisting(from);
  std::string target = ResolveExisting(to);
  // A link to a symbolic link would keep its text, which names another
  // file from another directory: only a regular file is linked.
  struct stat st;
  if (::lstat(source.c_str(), &st) != 0) {
    lastError_ = errno;
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    lastError_ = EPERM;
    return false;
  }
  if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), 0) != 0) {
    lastError_ = errno;
    directories_->Clear();
    return false;
  }
  directories_->Clear();
  return true;
}

bool PosixPlatform::RenameNoReplace(const std::string& from, const std::string& to) {
  std::string source = ResolveExisting(from);
  // A name that exists in another letter case resolves to that entry, so
  // it counts as taken too.
  std::string target = ResolveExisting(to);
  GiveOrdinaryMode(source);
  int rc = ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the no-replace rename: a hard link cannot
    // replace either; without links, the check just before the rename.
    rc = ::link(source.c_str(), target.c_str());
    if (rc == 0) {
      ::unlink(source.c_str());
    } else if (errno != EEXIST) {
      struct stat st;
      if (::lstat(target.c_str(), &st) == 0) {
        errno = EEXIST;
      } else {
        rc = ::rename(source.c_str(), target.c_str());
      }
    }
  }
  if (rc != 0) {
    lastError_ = errno;
    directories_->Clear();
    return false;
  }
  directories_->Clear();
  return true;
}

MakeDirResult PosixPlatform::MakeDirectory(const std::string& path) {
  std::string native = NativePath(path);
  while (native.size() > 1 && native.back() == kPathSeparator) native.pop_back();
  Resolved real = Resolve(native);
  bool exists = real.known == Known::kFile || real.known == Known::kDirectory ? true
                : real.known == Known::kMissing                               ? false
                                                                              : PathExists(real.path);
  if (exists) {
    lastError_ = EEXIST;
    return MakeDirResult::kOther;
  }
  int rc = ::mkdir(real.path.c_str(), 0777);
  int error = errno;
  directories_->Clear();
  if (rc == 0) return MakeDirResult::kCreated;
  lastError_ = error;
  switch (error) {
    case ENOENT: return MakeDirResult::kParentMissing;
    case ENOMEM: return MakeDirResult::kNoMemory;
    case ENOSPC: return MakeDirResult::kNoSpace;
    default: return MakeDirResult::kOther;
  }
}

bool PosixPlatform::IsDirectory(const std::string& path) {
  struct stat st;
  return OnResolved(path, [&st](const std::string& real) { return ::stat(real.c_str(), &st) == 0; }) &&
         S_ISDIR(st.st_mode);
}

bool PosixPlatform::ChangeDirectory(const std::string& path) {
  bool ok = OnResolved(path, [](const std::string& real) { return ::chdir(real.c_str()) == 0; });
  // The listings known so far may be of relative names, now elsewhere.
  lastError_ = ok ? 0 : errno;
  directories_->Clear();
  return ok;
}

std::string PosixPlatform::CurrentDirectory() {
  std::string buf(4096, '\0');
  if (!::getcwd(buf.data(), buf.size())) return ".";
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

namespace {

DosStamp StampOf(const struct stat& st) {
  std::tm tm{};
  time_t mtime = st.st_mtime;
  ::localtime_r(&mtime, &tm);
  return ToDosStamp(
      LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday, tm.tm_hour, tm.tm_min, tm.tm_sec});
}

}  // namespace

std::vector<DirEntry> PosixPlatform::Search(const std::string& pattern) {
  std::string native = NativePath(pattern);
  std::string dir(PathDirectory(native));
  std::string mask(PathFileName(native));
  std::vector<DirEntry> found;
  // A directory held unchanged under the spelling given exists under it.
  std::string realDir = dir;
  DirectoryCache::Listing* listing = dir.empty() ? nullptr : directories_->Valid(dir);
  if (!listing) {
    realDir = dir.empty() ? std::string() : AddSeparator(ResolveExisting(dir));
    int error = 0;
    listing = directories_->Get(realDir, error);
    if (!listing) {
      lastError_ = error;
      return found;
    }
  }
  // Every match begins with the characters before the pattern's first
  // wildcard (NAME.* also matches NAME: then without the final '.'); most
  // entries fail on them.
  std::size_t literal = std::min(mask.find_first_of("*?"), mask.size());
  if (mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0) literal = std::min(literal, mask.size() - 2);
  const std::string_view prefix = std::string_view(mask).substr(0, literal);
  // The listing is in name order, and so are the results.
  for (const DirectoryCache::Entry& e : listing->entries) {
    // Dot-files are found only by a pattern that begins with a '.'.
    if ((e.name[0] == '.' && mask[0] != '.') || e.type == DT_DIR) continue;
    if (e.name.size() < prefix.size() || !EqualsNoCase(std::string_view(e.name).substr(0, prefix.size()), prefix))
      continue;
    if (!MatchesDosPattern(e.name, mask)) continue;
    std::string full = realDir + e.name;
    struct stat st;
    if (::stat(full.c_str(), &st) != 0) continue;
    listing->searchable = true;
    if (!S_ISREG(st.st_mode)) continue;
    found.push_back(DirEntry{e.name, StampOf(st)});
  }
  return found;
}

bool PosixPlatform::GetStamp(const std::string& path, DosStamp& stamp) {
  struct stat st;
  if (!OnResolved(path, [&st](const std::string& real) { return ::stat(real.c_str(), &st) == 0; })) {
    lastError_ = errno;
    return false;
  }
  stamp = StampOf(st);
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
  bool ok = OnResolved(
      path, [&times](const std::string& real) { return ::utimensat(AT_FDCWD, real.c_str(), times, 0) == 0; });
  if (!ok) {
    lastError_ = errno;
    return false;
  }
  directories_->Clear();
  return true;
}

LocalTime PosixPlatform::Now() {
  time_t now = std::time(nullptr);
  if (now == nowSecond_) return nowCached_;
  std::tm tm{};
  ::localtime_r(&now, &tm);
  nowCached_ = LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                         static_cast<int>(tm.tm_gmtoff / 60)};
  nowSecond_ = now;
  return nowCached_;
}

namespace {

// The monotonic clock in nanoseconds, asked of the kernel directly (a
// library call may be replaced by one that fakes the time).
std::int64_t KernelMonotonicNanoseconds() {
  timespec now{};
#if defined(__linux__)
  if (::syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &now) != 0) return 0;
#else
  ::clock_gettime(CLOCK_MONOTONIC, &now);
#endif
  return Nanoseconds(now);
}

void SleepNanoseconds(std::int64_t ns) {
  timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
#if defined(__linux__)
  ::syscall(SYS_clock_nanosleep, CLOCK_MONOTONIC, 0, &wait, nullptr);
#else
  ::nanosleep(&wait, nullptr);
#endif
}

// The entry names of the directory open as `fd` but "." and ".."; `fd`
// stays open.
std::vector<std::string> EntryNames(int fd) {
  std::vector<std::string> names;
  int copy = ::dup(fd);
  DIR* d = copy < 0 ? nullptr : ::fdopendir(copy);
  if (!d) {
    if (copy >= 0) ::close(copy);
    return names;
  }
  while (dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(d);
  return names;
}

// Walks the tree below the directory open as `top` (the walk closes it), at
// any depth: no recursion, and one directory open at a time, each left by
// its "..", which must be the directory it was entered from (a tree moved
// about meanwhile ends the walk). Every entry is looked at without following
// a link: `visit(dirFd, name, st)` is called for each, and a directory is
// entered when it returns true; `leave(dirFd, name)` follows once all below
// the directory `name` was walked. False when a directory could not be
// entered or the walk could not go back up.
template <typename Visit, typename Leave>
bool WalkTree(int top, Visit visit, Leave leave) {
  struct Level {
    std::vector<std::string> names;
    std::size_t next = 0;
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;  // in the directory above
  };
  auto same = [](const struct stat& st, const Level& level) {
    return st.st_dev == level.device && st.st_ino == level.inode;
  };
  std::vector<Level> stack;
  struct stat st;
  if (::fstat(top, &st) != 0) {
    ::close(top);
    return false;
  }
  stack.push_back(Level{EntryNames(top), 0, st.st_dev, st.st_ino, std::string()});
  int current = top;
  bool ok = true;
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next < level.names.size()) {
      std::string name = level.names[level.next++];
      if (::fstatat(current, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!visit(current, name, st) || !S_ISDIR(st.st_mode)) continue;
      int below = ::openat(current, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      struct stat opened;
      if (below < 0 || ::fstat(below, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        if (below >= 0) ::close(below);
        ok = false;
        continue;
      }
      std::vector<std::string> names = EntryNames(below);
      ::close(current);
      current = below;
      stack.push_back(Level{std::move(names), 0, opened.st_dev, opened.st_ino, std::move(name)});
      continue;
    }
    std::string name = std::move(level.name);
    stack.pop_back();
    if (stack.empty()) break;
    int up = ::openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(current);
    current = up;
    if (up < 0 || ::fstat(up, &st) != 0 || !same(st, stack.back())) {
      ok = false;
      break;
    }
    leave(current, name);
  }
  if (current >= 0) ::close(current);
  return ok;
}

// The bytes below a directory at any depth, links and special files not
// followed, each entry at least one block.
std::int64_t TreeBytes(const std::string& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::int64_t total = 0;
  WalkTree(
      fd,
      [&total](int, const std::string&, const struct stat& st) {
        total += std::max<std::int64_t>(4096, static_cast<std::int64_t>(st.st_size));
        return true;
      },
      [](int, const std::string&) {});
  return total;
}

// The file a program is started from. A name with a '/' is taken as it
// is; any other is looked up in the absolute directories of PATH only, in
// their order: an empty element, "." or another relative one would start a
// program planted in the working directory, where others' files arrive.
// Empty when no executable regular file of the name is found.
std::string ProgramFile(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* variable = std::getenv("PATH");
  std::string path = variable ? variable : "/bin:/usr/bin";
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string directory = path.substr(start, end - start);
    start = end + 1;
    if (directory.empty() || directory[0] != '/') continue;
    std::string candidate = AddSeparator(directory) + name;
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::string();
}

// What a program started writes to its standard output and error, passed
// on to the console through a pipe with each control byte but the line
// feed written as \xNN: an archiver lists member names as the archive gives
// them, and those reach a terminal, or the mail that cron sends, as plain
// text that cannot forge a line of ours or send escape sequences.
class OutputRelay {
 public:
  explicit OutputRelay(Platform& console) : console_(console) {
    if (::pipe2(fds_, O_CLOEXEC) != 0) {
      fds_[0] = fds_[1] = -1;
      return;
    }
    ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  ~OutputRelay() {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  OutputRelay(const OutputRelay&) = delete;
  OutputRelay& operator=(const OutputRelay&) = delete;

  // Without a pipe the program writes to the console directly.
  void AddTo(posix_spawn_file_actions_t* actions) const {
    if (fds_[1] < 0) return;
    ::posix_spawn_file_actions_adddup2(actions, fds_[1], 1);
    ::posix_spawn_file_actions_adddup2(actions, fds_[1], 2);
  }
  // The program has its end of the pipe; ours goes.
  void Started() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  // Passes on what has arrived so far.
  void Drain() {
    if (fds_[0] < 0) return;
    char block[4096];
    for (;;) {
      ssize_t got = ::read(fds_[0], block, sizeof block);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      std::string shown;
      for (std::string_view rest(block, static_cast<std::size_t>(got)); !rest.empty();) {
        std::size_t lf = rest.find('\n');
        AppendEscaped(shown, rest.substr(0, lf));
        if (lf == std::string_view::npos) break;
        shown.push_back('\n');
        rest.remove_prefix(lf + 1);
      }
      endsLine_ = block[got - 1] == '\n';
      console_.Console(shown);
    }
  }
  // The program has ended: the rest, and a line end the output lacked, so
  // that the next console line of the run starts a line of its own.
  void Finish() {
    Drain();
    if (!endsLine_) console_.Console("\n");
  }

 private:
  Platform& console_;
  int fds_[2] = {-1, -1};
  bool endsLine_ = true;
};

}  // namespace

namespace {

// The stop signal received, 0 while none came: the one value a signal
// handler may share with the program, so it lives here and nowhere else.
volatile std::sig_atomic_t gStopSignal = 0;

void RecordStopSignal(int signal) {
  if (gStopSignal == 0) gStopSignal = signal;
}

// Seen to have ended (not yet reaped), waiting at most `nanoseconds`.
bool EndsWithin(pid_t pid, std::int64_t nanoseconds) {
  const std::int64_t until = KernelMonotonicNanoseconds() + nanoseconds;
  for (;;) {
    siginfo_t info{};
    int seen = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (seen == 0 && info.si_pid == pid) return true;
    if (seen < 0 && errno != EINTR) return true;  // nothing left to wait for
    if (KernelMonotonicNanoseconds() >= until) return false;
    SleepNanoseconds(20000000);
  }
}

// The start time of a running process in clock ticks after boot, from
// /proc; -1 when it does not run (a zombie has ended too), -2 when the
// system has no /proc to tell.
long long ProcessStartTicks(long long pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT && ::access("/proc/self/stat", R_OK) != 0 ? -2 : -1;
  char buffer[1024];
  ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (got <= 0) return -1;
  std::string_view stat(buffer, static_cast<std::size_t>(got));
  // The command name in parentheses may hold blanks and ')': the fields
  // are counted from the last ')'. After it come the state (field 3) and
  // then field 22, the start time.
  std::size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return -1;
  std::string_view rest = stat.substr(close + 1);
  long long ticks = -1;
  for (int field = 3; field <= 22; ++field) {
    std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return -1;
    rest.remove_prefix(start);
    std::size_t end = rest.find(' ');
    std::string_view value = rest.substr(0, end);
    if (field == 3 && (value == "Z" || value == "X")) return -1;
    if (field == 22) ticks = std::strtoll(std::string(value).c_str(), nullptr, 10);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  return ticks;
}

}  // namespace

void PosixPlatform::CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = RecordStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a wait or sleep returns at once
  // A signal ignored when the run started stays ignored: nohup asks the
  // run to outlive a hang-up, and a shell's background job ignores Ctrl-C.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction before {};
    if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

int PosixPlatform::StopSignal() { return gStopSignal; }

std::string PosixPlatform::ProcessTag() {
  long long pid = ::getpid();
  long long ticks = ProcessStartTicks(pid);
  return std::to_string(pid) + "-" + std::to_string(ticks < 0 ? 0 : ticks);
}

bool PosixPlatform::ProcessTagAlive(std::string_view tag) {
  std::size_t dash = tag.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == tag.size() ||
      tag.find_first_not_of("0123456789-") != std::string_view::npos ||
      tag.find('-', dash + 1) != std::string_view::npos)
    return false;
  long long pid = std::strtoll(std::string(tag.substr(0, dash)).c_str(), nullptr, 10);
  long long ticks = std::strtoll(std::string(tag.substr(dash + 1)).c_str(), nullptr, 10);
  if (pid <= 0) return false;
  long long now = ProcessStartTicks(pid);
  // Without /proc only the id can be checked.
  if (now == -2) return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
  return now >= 0 && now == ticks;
}

SpawnResult PosixPlatform::Run(const std::vector<std::string>& argv) { return RunLimited(argv, SpawnLimits{}); }

SpawnResult PosixPlatform::RunLimited(const std::vector<std::string>& argv, const SpawnLimits& limits) {
  SpawnResult result;
  if (argv.empty() || argv[0].empty()) {
    result.failure = SpawnFailure::kNotFound;
    result.error = ENOENT;
    return result;
  }
  if (gStopSignal != 0) {
    result.stopped = SpawnStop::kStopSignal;
    return result;
  }
  const std::string program = ProgramFile(argv[0]);
  if (program.empty()) {
    result.failure = SpawnFailure::kNotFound;
    result.error = ENOENT;
    return result;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::fflush(stdout);
  const bool watching = !limits.watchedDirectory.empty();
  const std::string watched = NativePath(limits.watchedDirectory);
  const std::int64_t startSize = watching ? TreeBytes(watched) : 0;
  // The program gets a process group of its own, so that it can be stopped
  // with whatever it starts, and no input to wait on.
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  OutputRelay output(*this);
  output.AddTo(&actions);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  output.Started();
  if (rc != 0) {
    result.error = rc;
    result.failure = rc == ENOENT || rc == ENOTDIR || rc == EACCES ? SpawnFailure::kNotFound
                     : rc == E2BIG                                 ? SpawnFailure::kArgumentsTooLong
                     : rc == ENOMEM                                ? SpawnFailure::kNoMemory
                                                                   : SpawnFailure::kOther;
    return result;
  }
  // The program may change any directory: nothing read before holds.
  directories_->Clear();
  const std::int64_t started = KernelMonotonicNanoseconds();
  std::int64_t pause = 1000000;  // 1 ms, growing to 50 ms
  int status = 0;
  for (;;) {
    // Seen to have ended, but not yet reaped: its group id cannot have
    // gone to another process when the group is killed below.
    siginfo_t info{};
    int seen = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    output.Drain();
    if (seen == 0 && info.si_pid == pid) break;
    if (seen < 0 && errno != EINTR) {
      result.failure = SpawnFailure::kOther;
      result.error = errno;
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      output.Finish();
      return result;
    }
    if (gStopSignal != 0)
      result.stopped = SpawnStop::kStopSignal;
    else if (limits.seconds > 0 && KernelMonotonicNanoseconds() - started >= std::int64_t{limits.seconds} * 1000000000)
      result.stopped = SpawnStop::kTime;
    else if (watching && TreeBytes(watched) - startSize > limits.byteLimit)
      result.stopped = SpawnStop::kSize;
    if (result.stopped != SpawnStop::kNone) break;
    SleepNanoseconds(pause);
    pause = std::min<std::int64_t>(pause * 2, 50000000);
  }
  // The run is stopping: the program and its group are asked to end, and
  // killed after a short grace.
  if (result.stopped == SpawnStop::kStopSignal) {
    ::kill(-pid, SIGTERM);
    EndsWithin(pid, 500000000);
    output.Drain();
  }
  // Stopped, or ended: whatever it left running in its group goes too.
  ::kill(-pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  output.Finish();
  directories_->Clear();
  if (WIFEXITED(status))
    result.exitStatus = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.exitStatus = 128 + WTERMSIG(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

DiskRoom PosixPlatform::RoomIn(const std::string& directory) {
  struct statvfs fs;
  DiskRoom room;
  if (!OnResolved(directory, [&fs](const std::string& real) { return ::statvfs(real.c_str(), &fs) == 0; })) return room;
  // The superuser may also use the blocks and files kept back for him.
  const bool superuser = ::geteuid() == 0;
  room.bytes = static_cast<std::int64_t>(superuser ? fs.f_bfree : fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
  // A file system without a fixed number of files reports none at all.
  if (fs.f_files != 0) room.files = static_cast<std::int64_t>(superuser ? fs.f_ffree : fs.f_favail);
  return room;
}

bool PosixPlatform::RunsAsSuperuser() { return ::geteuid() == 0; }

DirectoryOwner PosixPlatform::OwnerOf(const std::string& path) {
  DirectoryOwner owner;
  struct stat st;
  if (::stat(NativePath(path.empty() ? std::string(".") : path).c_str(), &st) != 0) {
    lastError_ = errno;
    return owner;
  }
  owner.known = true;
  owner.uid = static_cast<unsigned>(st.st_uid);
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(st.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    owner.name = found->pw_name;
  return owner;
}

bool PosixPlatform::SameFile(const std::string& first, const std::string& second) {
  struct stat a, b;
  if (!OnResolved(first, [&a](const std::string& real) { return ::stat(real.c_str(), &a) == 0; }) ||
      !OnResolved(second, [&b](const std::string& real) { return ::stat(real.c_str(), &b) == 0; }))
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
  // Like every other file of the run, the lock is never opened through a
  // link planted at its name (a dangling one would create its target
  // anywhere), and nothing but a regular file serves as the lock.
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = ::open(real.c_str(), O_RDWR | O_CREAT | kFlags, 0666);
  directories_->Clear();
  // A lock file that exists but cannot be written (read-only directory or
  // file) can still be locked through a descriptor opened for reading.
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) fd = ::open(real.c_str(), O_RDONLY | kFlags);
  if (fd < 0) {
    lastError_ = errno == ELOOP ? kErrorNotRegular : errno;
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    lastError_ = kErrorNotRegular;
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

namespace {

EntryKind KindFromMode(mode_t mode) {
  if (S_ISLNK(mode)) return EntryKind::kSymlink;
  if (S_ISREG(mode)) return EntryKind::kRegular;
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  return EntryKind::kOther;
}

// Removes everything below the directory open as `fd`, at any depth, then
// closes it. Entries are looked at with lstat relative to the descriptor,
// so no link is ever followed, also not one put in place while the walk
// goes on. A directory that the archive left without the owner's rights is
// given them first, so that it can be emptied.
bool EmptyDirectory(int fd) {
  bool ok = true;
  bool walked = WalkTree(
      fd,
      [&ok](int dir, const std::string& name, const struct stat& st) {
        if (S_ISDIR(st.st_mode)) {
          if ((st.st_mode & S_IRWXU) != S_IRWXU) ::fchmodat(dir, name.c_str(), (st.st_mode & 07777) | S_IRWXU, 0);
          return true;
        }
        if (::unlinkat(dir, name.c_str(), 0) != 0) ok = false;
        return false;
      },
      [&ok](int dir, const std::string& name) {
        if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) ok = false;
      });
  return walked && ok;
}

}  // namespace

EntryKind PosixPlatform::KindOf(const std::string& path) {
  std::string real = ResolveExisting(path);
  struct stat st;
  if (::lstat(real.c_str(), &st) != 0) {
    lastError_ = errno;
    return errno == ENOENT || errno == ENOTDIR ? EntryKind::kMissing : EntryKind::kOther;
  }
  return KindFromMode(st.st_mode);
}

std::string PosixPlatform::MakeUniqueDirectory(const std::string& prefix) {
  std::string pattern = NativePath(prefix) + "XXXXXX";
  std::string dir(PathDirectory(pattern));
  if (!dir.empty()) pattern = AddSeparator(ResolveExisting(dir)) + std::string(PathFileName(pattern));
  if (!::mkdtemp(pattern.data())) {
    lastError_ = errno;
    return std::string();
  }
  directories_->Clear();
  return AddSeparator(pattern);
}

bool PosixPlatform::DirectoryReadable(const std::string& directory) {
  std::string real = directory.empty() ? std::string() : AddSeparator(ResolveExisting(directory));
  int fd = ::open(DirectoryArgument(real), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    lastError_ = errno;
    return false;
  }
  DIR* d = ::fdopendir(fd);
  if (!d) {
    lastError_ = errno;
    ::close(fd);
    return false;
  }
  ::closedir(d);
  return true;
}

void PosixPlatform::Sleep(int seconds) {
  if (seconds > 0) SleepNanoseconds(static_cast<std::int64_t>(seconds) * 1000000000);
}

std::vector<KindedEntry> PosixPlatform::ListDirectory(const std::string& directory) {
  std::vector<KindedEntry> found;
  std::string real = directory.empty() ? std::string() : AddSeparator(ResolveExisting(directory));
  int fd = ::open(DirectoryArgument(real), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    lastError_ = errno;
    return found;
  }
  DIR* d = ::fdopendir(fd);
  if (!d) {
    lastError_ = errno;
    ::close(fd);
    return found;
  }
  while (dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    struct stat st;
    EntryKind kind = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? KindFromMode(st.st_mode)
                                                                                     : EntryKind::kMissing;
    if (kind != EntryKind::kMissing) found.push_back(KindedEntry{std::string(name), kind});
  }
  ::closedir(d);
  std::sort(found.begin(), found.end(), [](const KindedEntry& a, const KindedEntry& b) { return a.name < b.name; });
  return found;
}

bool PosixPlatform::RemoveTree(const std::string& directory) {
  std::string real = NativePath(directory);
  while (real.size() > 1 && real.back() == kPathSeparator) real.pop_back();
  real = ResolveExisting(real);
  // A link under the name is removed as the link: what it points to is
  // not the run's to remove.
  struct stat st;
  if (::lstat(real.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    bool removed = ::unlink(real.c_str()) == 0;
    if (!removed) lastError_ = errno;
    directories_->Clear();
    return removed;
  }
  int fd = ::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    lastError_ = errno;
    return errno == ENOENT;
  }
  EmptyDirectory(fd);
  bool removed = ::rmdir(real.c_str()) == 0;
  if (!removed) lastError_ = errno;
  directories_->Clear();
  return removed;
}

void PosixPlatform::Console(std::string_view text) {
  if (quiet_) return;
  // Standard output buffers as the C library sets it up: by line on a
  // terminal, in blocks into a file or pipe (cron's mail). It is flushed
  // before a child process starts, before standard error is written and
  // at exit.
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void PosixPlatform::ErrorConsole(std::string_view text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

bool PosixPlatform::ProgramFound(const std::string& name) {
  if (name.empty()) return false;
  auto runnable = [](const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string::npos) return runnable(NativePath(name));
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  while (true) {
    std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    if (runnable(dir + "/" + name)) return true;
    if (colon == std::string_view::npos) return false;
    dirs.remove_prefix(colon + 1);
  }
}

bool PosixPlatform::DirectoryWritable(const std::string& path) {
  std::string native = ResolveExisting(path);
  if (native.size() > 1 && native.back() == '/') native.pop_back();
  struct stat info;
  if (::stat(native.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  return ::access(native.c_str(), W_OK | X_OK) == 0;
}

}  // namespace talven
