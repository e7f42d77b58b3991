#include "base/dos_text.h"

#include <algorithm>

namespace talven {

DosLine NextDosLine(std::string_view raw, std::size_t limit, bool final) {
  const char* p = raw.data();
  const std::size_t n = raw.size();
  if (n == 0) return {final ? DosLine::Stop::kEnd : DosLine::Stop::kMore, 0, 0, false};
  // A line's characters lie in its first `limit` bytes, or in `limit` + 1
  // when its CR LF counts as one.
  const std::size_t window = std::min(n, limit + 1);
  const char* lf = static_cast<const char*>(std::memchr(p, '\n', window));
  const std::size_t before = lf ? static_cast<std::size_t>(lf - p) : window;  // bytes before the LF
  const bool crlf = lf && before > 0 && p[before - 1] == '\r';
  const std::size_t length = crlf ? before : before + 1;
  const bool ends = lf && length <= limit;
  // A 0x1A among the characters ends the text there.
  const std::size_t characters = ends ? before : std::min(n, limit);
  if (const void* mark = std::memchr(p, kEndOfText, characters)) {
    std::size_t at = static_cast<std::size_t>(static_cast<const char*>(mark) - p);
    return {DosLine::Stop::kEnd, at, at + 1, false};
  }
  if (ends) return {DosLine::Stop::kLine, length, before + 1, crlf};
  // No line end within the limit: a piece of `limit` characters, unless its
  // last is a CR whose LF may still come.
  if (n > limit || (n == limit && (p[n - 1] != '\r' || final))) return {DosLine::Stop::kLine, limit, limit, false};
  if (final) return {DosLine::Stop::kEnd, n, n, false};
  const std::size_t sure = p[n - 1] == '\r' ? n - 1 : n;
  return {DosLine::Stop::kMore, sure, sure, false};
}

}  // namespace talven
