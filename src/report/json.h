// A small JSON reader and the string writer the report files share.
//
// Strings are bytes. The writer makes pure ASCII: a byte above 127 is taken
// as a character of code page 437 (the character set of the nodelists) and
// written as its \u escape, control bytes as \u00XX, so that any bytes give
// a valid JSON (and UTF-8) file. The reader undoes exactly that: a \u escape
// of a code page 437 character gives its byte back; any other character
// outside ASCII is kept as UTF-8.
//
// The reader is bounded: the nesting depth and the text it takes are
// limited, so that a damaged or hostile file never exhausts the stack or
// the memory, and it reads each byte a bounded number of times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talven {

struct JsonMember;

struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  std::string text;  // a string's bytes, or a number as written
  std::vector<JsonValue> items;
  // An object's members in the order written; a repeated name keeps its last value.
  std::vector<JsonMember> members;

  // The member called `name`, nullptr when absent (or not an object).
  const JsonValue* Find(std::string_view name) const;
};

struct JsonMember {
  std::string name;
  JsonValue value;
};

// The deepest nesting of arrays and objects the reader accepts.
inline constexpr int kJsonMaxDepth = 32;
// The longest text the reader accepts, and the most array items and object
// members in all (each costs about a hundred bytes of memory).
inline constexpr std::size_t kJsonMaxText = 8u << 20;
inline constexpr std::size_t kJsonMaxValues = 512u << 10;

// The value the whole text holds (blanks around it allowed), or nullopt
// when it is not valid JSON or goes beyond the bounds.
std::optional<JsonValue> ParseJson(std::string_view text);

// The quoted, escaped JSON string of the bytes.
std::string JsonString(std::string_view bytes);

// A number value that is a whole number within the range of T; false for
// anything else (a fraction, an exponent, out of range, not a number).
bool JsonInteger(const JsonValue& value, long long minimum, long long maximum, long long& out);

}  // namespace talven
