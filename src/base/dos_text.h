// Reading DOS text: the text ends at the end of the bytes or at the first
// 0x1A, a CR directly before a LF is dropped, and a line longer than the
// reader's limit arrives in pieces of that many characters (the last piece
// keeps the LF). Every text reader of the program cuts lines here: files
// opened as text, the editions a nodediff is made from, and the header line
// a CRC check reads.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace talven {

inline constexpr char kEndOfText = 0x1A;

// The next line at the start of raw bytes.
struct DosLine {
  enum class Stop {
    kLine,  // a line up to its LF, or a piece of `limit` characters
    kEnd,   // the text ends after these characters (a 0x1A, or the last bytes)
    kMore,  // the line goes on past the bytes given: these characters are
            // sure, the rest must come again with the bytes after it
  };
  Stop stop = Stop::kMore;
  // The line's characters: the first `length` raw bytes, the last of them a
  // CR that stands for the LF when `crlf`.
  std::size_t length = 0;
  // Raw bytes taken: the characters, and the LF after a CR or the 0x1A.
  std::size_t consumed = 0;
  bool crlf = false;
};

// The next line of at most `limit` (at least 1) characters at the start of
// `raw`. Unless `final` (no bytes follow `raw`), a line that the next bytes
// could still change gives kMore.
DosLine NextDosLine(std::string_view raw, std::size_t limit, bool final);

// Cuts raw bytes into lines in place: each line's characters are moved
// down over the bytes dropped before them (a CR before a LF becomes the
// LF) and handed to `sink` as a view into `data`, in order. Returns the raw
// bytes taken; unless `ended` is set (the text is over), the bytes from
// there on must come again, followed by the bytes after them.
template <typename Sink>
std::size_t CutDosLines(char* data, std::size_t n, std::size_t limit, bool final, bool& ended, Sink&& sink) {
  std::size_t read = 0, write = 0;
  ended = false;
  for (;;) {
    DosLine line = NextDosLine(std::string_view(data + read, n - read), limit, final);
    if (line.stop == DosLine::Stop::kMore) return read;
    if (write != read && line.length > 0) std::memmove(data + write, data + read, line.length);
    if (line.crlf) data[write + line.length - 1] = '\n';
    if (line.length > 0) sink(std::string_view(data + write, line.length));
    write += line.length;
    read += line.consumed;
    if (line.stop == DosLine::Stop::kEnd) {
      ended = true;
      return read;
    }
  }
}

}  // namespace talven
