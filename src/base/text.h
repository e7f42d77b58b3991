// Small text helpers shared by every subsystem: printf-style formatting
// checked by the compiler, ASCII case handling, keyword matching and the
// decimal conversion the control files and nodelists use.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace talven {

// snprintf into a std::string; the format is checked like printf's.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Inline: the case-blind comparisons below run for every flag of every line.
inline char ToUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ToUpper(std::string_view text);
// Writes `value` as printf's "%0*d" with `width` would and returns the end:
// at least `width` characters, zeros after a minus sign.
char* AppendDecimal(char* out, int value, int width);

// A control byte (below 0x20, line ends included) or DEL: what a log or
// console line must not carry raw.
inline bool IsControlByte(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// Appends `text` with each control byte written as \xNN (two upper-case
// hexadecimal digits), so that it shows as one line and sends nothing to a
// terminal.
void AppendEscaped(std::string& out, std::string_view text);

// The texts one after the other, in one allocation.
std::string Concat(std::initializer_list<std::string_view> parts);
std::string ToLower(std::string_view text);

// Equal without regard to the case of ASCII letters.
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ToUpperAscii(a[i]) != ToUpperAscii(b[i])) return false;
  return true;
}

// True when `text` begins with `prefix`, comparing ASCII letters without regard to case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// Finds `needle` in `haystack` without regard to ASCII case; npos when absent.
std::size_t FindNoCase(std::string_view haystack, std::string_view needle);

// Standard decimal text-to-integer conversion: leading white space, an
// optional sign, digits up to the first other character; no digits give 0.
// The value saturates instead of overflowing.
long long ParseLeadingNumber(std::string_view text);

// The same, kept to the range of a 16-bit signed integer the way a C int16
// assignment of an atoi() result would wrap it.
std::int16_t ParseInt16(std::string_view text);
std::int32_t ParseInt32(std::string_view text);

// True when `text` starts with a node address, "zone:net/node" or
// "net/node", each part digits of a value from 0 to 32767 (what a netmail
// header holds); what follows the node's digits (a point, a domain) is not
// looked at but may hold no ':'. `end`, when given, receives the position
// after the node's digits.
bool IsNodeAddress(std::string_view text, std::size_t* end = nullptr);

// Removes trailing CR, LF, blanks and tabs.
std::string_view TrimRight(std::string_view text);
// Removes leading blanks and tabs.
std::string_view TrimLeft(std::string_view text);

}  // namespace talven
