// Reading DOS text: the text ends at the end of the bytes or at the first
// 0x1A, a CR directly before a LF is dropped, and a line longer than the
// reader's limit arrives in pieces of that many characters (the last piece
// keeps the LF). Every text reader of the program cuts lines here: files
// opened as text, the editions a nodediff is made from, and the header line
// a CRC check reads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace talven {

inline constexpr char kEndOfText = 0x1A;

// The number of bytes of `raw` before its first 0x1A (all when it has none):
// the text, of which nothing after the mark is part.
inline std::size_t DosTextLength(std::string_view raw) {
  const void* mark = raw.empty() ? nullptr : std::memchr(raw.data(), kEndOfText, raw.size());
  return mark ? static_cast<std::size_t>(static_cast<const char*>(mark) - raw.data()) : raw.size();
}

// The next line at the start of text bytes.
struct DosLine {
  enum class Stop {
    kLine,  // a line up to its LF, or a piece of `limit` characters
    kEnd,   // the text ends after these characters (`final` was given)
    kMore,  // the line goes on past the bytes given: these characters are
            // sure, the rest must come again with the bytes after it
  };
  Stop stop = Stop::kMore;
  // The line's characters: the first `length` raw bytes, the last of them a
  // CR that stands for the LF when `crlf`.
  std::size_t length = 0;
  // Raw bytes taken: the characters, and the LF when a CR stood before it.
  std::size_t consumed = 0;
  bool crlf = false;
};

// The next line of at most `limit` (at least 1) characters at the start of
// `text`, which holds no 0x1A (DosTextLength has cut it off). Unless `final`
// (no text follows: the end of the file or a 0x1A comes next), a line that
// the next bytes could still change gives kMore.
inline DosLine NextDosLine(std::string_view text, std::size_t limit, bool final) {
  const char* p = text.data();
  const std::size_t n = text.size();
  if (n == 0) return {final ? DosLine::Stop::kEnd : DosLine::Stop::kMore, 0, 0, false};
  // A line's characters lie in its first `limit` bytes, or in `limit` + 1
  // when its CR LF counts as one.
  const char* lf = static_cast<const char*>(std::memchr(p, '\n', std::min(n, limit + 1)));
  if (lf) {
    const std::size_t before = static_cast<std::size_t>(lf - p);  // bytes before the LF
    const bool crlf = before > 0 && p[before - 1] == '\r';
    const std::size_t length = crlf ? before : before + 1;
    if (length <= limit) return {DosLine::Stop::kLine, length, before + 1, crlf};
  }
  // No line end within the limit: a piece of `limit` characters, unless its
  // last is a CR whose LF may still come.
  if (n > limit || (n == limit && (p[n - 1] != '\r' || final))) return {DosLine::Stop::kLine, limit, limit, false};
  if (final) return {DosLine::Stop::kEnd, n, n, false};
  const std::size_t sure = p[n - 1] == '\r' ? n - 1 : n;
  return {DosLine::Stop::kMore, sure, sure, false};
}

// Cuts raw bytes into lines in place: each line's characters are moved
// down over the bytes dropped before them (a CR before a LF becomes the
// LF) and handed to `sink` as a view into `data`, in order. `ended` tells
// whether the text is over (a 0x1A was met, or `final` and every byte was
// taken). Unless it is, the bytes from the returned count on must come
// again, followed by the bytes after them.
template <typename Sink>
std::size_t CutDosLines(char* data, std::size_t n, std::size_t limit, bool final, bool& ended, Sink&& sink) {
  const std::size_t text = DosTextLength(std::string_view(data, n));
  final = final || text < n;
  std::size_t read = 0, write = 0;
  for (;;) {
    DosLine line = NextDosLine(std::string_view(data + read, text - read), limit, final);
    if (line.stop == DosLine::Stop::kMore) {
      ended = false;
      return read;
    }
    if (write != read && line.length > 0) std::memmove(data + write, data + read, line.length);
    if (line.crlf) data[write + line.length - 1] = '\n';
    if (line.length > 0) sink(std::string_view(data + write, line.length));
    write += line.length;
    read += line.consumed;
    if (line.stop == DosLine::Stop::kEnd) {
      ended = true;
      return n;
    }
  }
}

}  // namespace talven
