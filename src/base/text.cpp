/*
 * Formats, compares, parses, trims and escapes text without shared state, so calls may come in any
 * order. The case-blind searches rest on EqualsNoCase, and both fixed-width parsers take their
 * value from ParseLeadingNumber and differ only in how they narrow it. The number parsers report
 * no errors: text without leading digits gives 0. The trimming functions return views into the
 * caller's bytes, which must outlive the result.
 */
#include "base/text.h"

#include <cstdarg>
#include <cstdio>
#include <limits>

namespace talven {

// The first pass both formats and measures: up to 511 characters come straight from the stack
// buffer, a longer text is formatted again at its exact size. A formatting error gives an empty
// string.
std::string Format(const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) return std::string();
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  // The first pass used up the argument list, so it must be started anew.
  va_start(args, format);
  std::vsnprintf(out.data(), out.size(), format, args);
  va_end(args);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Writes no terminator and returns the position after the last character. The width counts the
// minus sign, so -5 at width 3 gives "-05"; a longer number is not cut. The caller provides room
// for the larger of `width` and 11 characters.
char* AppendDecimal(char* out, int value, int width) {
  char digits[12];
  int count = 0;
  // Negating as unsigned keeps the lowest int defined, whose magnitude does not fit in an int.
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  int length = count + (value < 0 ? 1 : 0);
  if (value < 0) *out++ = '-';
  for (int i = length; i < width; ++i) *out++ = '0';
  while (count > 0) *out++ = digits[--count];
  return out;
}

std::string Concat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  std::string out;
  out.reserve(size);
  for (std::string_view part : parts) out.append(part);
  return out;
}

std::string ToUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToUpperAscii(c);
  return out;
}

std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLowerAscii(c);
  return out;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::size_t FindNoCase(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return 0;
  if (needle.size() > haystack.size()) return std::string_view::npos;
  for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i)
    if (EqualsNoCase(haystack.substr(i, needle.size()), needle)) return i;
  return std::string_view::npos;
}

long long ParseLeadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                             text[i] == '\v' || text[i] == '\f'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  constexpr long long kLimit = std::numeric_limits<long long>::max() / 10 - 10;
  long long value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // Below kLimit another digit cannot overflow. Later digits are skipped but still consumed, and
    // the value left is far outside 32 bits, so ParseInt32 still clamps correctly.
    if (value < kLimit) value = value * 10 + (text[i] - '0');
    ++i;
  }
  return negative ? -value : value;
}

std::int32_t ParseInt32(std::string_view text) {
  long long v = ParseLeadingNumber(text);
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

bool IsNodeAddress(std::string_view text, std::size_t* end) {
  // The digits of one address part at `pos`: their end, or 0 when there
  // are none or their value does not fit.
  auto part = [text](std::size_t pos) -> std::size_t {
    std::size_t at = pos;
    long value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - pos < 6) {
      value = value * 10 + (text[at] - '0');
      ++at;
    }
    // Six digits are read at most and a seventh refuses the part, so `value` stays small; 32767
    // passes, 32768 does not.
    if (at == pos || value > 32767 || (at < text.size() && text[at] >= '0' && text[at] <= '9')) return 0;
    return at;
  };
  std::size_t at = part(0);
  if (at == 0) return false;
  if (at < text.size() && text[at] == ':') {
    at = part(at + 1);
    if (at == 0) return false;
  }
  if (at >= text.size() || text[at] != '/') return false;
  // A zone named after the node ("5/2:3") is no address either.
  if (text.find(':', at) != std::string_view::npos) return false;
  at = part(at + 1);
  if (at == 0) return false;
  // Text may follow the address: "2:5020/1042.3" succeeds with 11. On failure `end` is left
  // untouched.
  if (end) *end = at;
  return true;
}

std::int16_t ParseInt16(std::string_view text) {
  // A 16-bit field keeps the low 16 bits of the converted value, as storing an
  // int into a short does; callers that must reject such values check the range.
  long long v = ParseLeadingNumber(text);
  // For example, 65535 becomes -1 and 70000 becomes 4464.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<unsigned long long>(v) & 0xFFFFu));
}

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

void AppendEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : text) {
    if (!IsControlByte(c)) {
      out.push_back(c);
      continue;
    }
    // Unsigned, so that the shift gives an index from 0 to 15 even where char is signed.
    auto byte = static_cast<unsigned char>(c);
    out += "\\x";
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 15]);
  }
}

}  // namespace talven
