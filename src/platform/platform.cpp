/*
 * Supplies the parts of the platform layer that work without system calls of their own: formatted
 * writing on top of Write, a fallback for opening received files built on KindOf and Open, DOS
 * wildcard matching, DOS stamp conversion and path splitting. The path splitters accept both
 * separators and return views or positions in the caller's string, so that string must outlive a
 * returned view.
 */
#include "platform/platform.h"

#include <cstdarg>
#include <cstdio>

#include "base/text.h"

namespace talven {

bool File::Print(const char* format, ...) {
  char small[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) return false;
  // The length excludes the terminator, so 1023 characters still fit the small buffer, while 1024
  // need the second pass.
  if (static_cast<std::size_t>(n) < sizeof small) return Write(std::string_view(small, static_cast<std::size_t>(n)));
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  // The first formatting used up the argument list, so it is started afresh.
  va_start(args, format);
  std::vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  big.resize(static_cast<std::size_t>(n));
  return Write(big);
}

namespace {

// A received file opened through the platform's own Open: for platforms
// that wrap another (the test doubles). It knows the name's kind, not the
// file's identity.
class NamedInboundFile : public InboundFile {
 public:
  NamedInboundFile(Platform& platform, std::unique_ptr<File> file) : platform_(platform), file_(std::move(file)) {}
  File& file() override { return *file_; }
  // Measures by seeking to the end, then puts the position back so that a reader halfway through
  // carries on where it was.
  std::int64_t Size() override {
    const std::int64_t at = file_->Tell();
    file_->Seek(0, Whence::kEnd);
    const std::int64_t size = file_->Tell();
    file_->Seek(at, Whence::kSet);
    return size;
  }
  bool StillNamedBy(const std::string& path) override { return platform_.KindOf(path) == EntryKind::kRegular; }

 private:
  Platform& platform_;
  std::unique_ptr<File> file_;
};

}  // namespace

// The kind is asked before opening because KindOf reports a link as a link, while an open for
// reading may follow it. A platform that keeps the base KindOf gets kOther, so each path is
// refused as not regular.
std::unique_ptr<InboundFile> Platform::OpenInbound(const std::string& path, InboundRefusal& refusal) {
  switch (KindOf(path)) {
    case EntryKind::kMissing: refusal = InboundRefusal::kMissing; return nullptr;
    case EntryKind::kSymlink: refusal = InboundRefusal::kSymlink; return nullptr;
    case EntryKind::kDirectory:
    case EntryKind::kOther: refusal = InboundRefusal::kNotRegular; return nullptr;
    case EntryKind::kRegular: break;
  }
  std::unique_ptr<File> file = Open(path, OpenMode::kRead, FileForm::kBinary);
  if (!file) {
    // The entry may have changed since KindOf looked, so the open can still meet something that is
    // not a regular file. LastError is read at once, before another failing call can replace it.
    refusal = LastError() == kErrorNotRegular ? InboundRefusal::kNotRegular : InboundRefusal::kError;
    return nullptr;
  }
  refusal = InboundRefusal::kNone;
  return std::make_unique<NamedInboundFile>(*this, std::move(file));
}

std::string NativePath(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = kPathSeparator;
  return out;
}

namespace {

bool GlobNoCase(std::string_view name, std::string_view pattern) {
  // Iterative glob with single-star backtracking: linear in practice.
  std::size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || ToUpperAscii(pattern[p]) == ToUpperAscii(name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // Remembers the star and lets it match nothing at first; starN is where the name text after
      // it begins.
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      // On a mismatch the latest star takes one more character and matching resumes after it. For
      // "AAB" against "*AB", the B fails on the second A, so the star takes the first A and "AB"
      // then matches.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

// The second attempt drops the final ".*", so "NET200.*" finds "NET200" and "*.*" finds a name
// without a dot.
bool MatchesDosPattern(std::string_view name, std::string_view pattern) {
  if (GlobNoCase(name, pattern)) return true;
  // DOS: NAME.* also finds NAME, which has no extension at all.
  if (name.find('.') == std::string_view::npos && pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*")
    return GlobNoCase(name, pattern.substr(0, pattern.size() - 2));
  return false;
}

DosStamp ToDosStamp(const LocalTime& t) {
  DosStamp s;
  // The year has seven bits, so it is held within 1980 to 2107; month and day stay as given.
  int year = t.year < 1980 ? 0 : (t.year - 1980 > 127 ? 127 : t.year - 1980);
  s.date = static_cast<std::uint16_t>((t.day & 31) | ((t.month & 15) << 5) | (year << 9));
  // Seconds are stored in steps of two: 31 becomes 15 and reads back as 30.
  s.time = static_cast<std::uint16_t>(((t.second / 2) & 31) | ((t.minute & 63) << 5) | ((t.hour & 31) << 11));
  return s;
}

LocalTime FromDosStamp(DosStamp s) {
  LocalTime t;
  t.day = s.date & 31;
  t.month = (s.date >> 5) & 15;
  t.year = 1980 + (s.date >> 9);
  t.second = (s.time & 31) * 2;
  t.minute = (s.time >> 5) & 63;
  t.hour = (s.time >> 11) & 31;
  // A stamp holds no weekday, so this 0 does not mean that the day was a Sunday.
  t.weekday = 0;
  return t;
}

// The whole path is searched, directories included: "a.b/c.d" gives "b/c.d", whereas ExtensionDot
// looks past the last separator and gives position 5.
std::string_view PathExtension(std::string_view path) {
  std::size_t dot = path.find('.');
  return dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
}

std::size_t ExtensionDot(std::string_view path) {
  std::size_t start = path.find_last_of("/\\");
  return path.find('.', start == std::string_view::npos ? 0 : start + 1);
}

std::string_view PathFileName(std::string_view path) {
  std::size_t sep = path.find_last_of("/\\");
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

// Keeps the separator, so this part followed by PathFileName gives the path again.
std::string_view PathDirectory(std::string_view path) {
  std::size_t sep = path.find_last_of("/\\");
  return sep == std::string_view::npos ? std::string_view() : path.substr(0, sep + 1);
}

}  // namespace talven
