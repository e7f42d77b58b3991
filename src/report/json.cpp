/*
 * Parses JSON text into a tree of values by recursive descent and writes byte strings as ASCII
 * JSON strings. The Reader moves one position forward over the text: Value looks at the next
 * character and hands over to the method for that kind, which on success leaves the position just
 * behind what it took. A false is passed straight up, so parsing stops at the first fault and
 * ParseJson drops the half-built tree. Both directions use the same code page 437 table, which is
 * how bytes written by JsonString come back unchanged.
 */
#include "report/json.h"

#include <array>
#include <charconv>

#include "base/code_page.h"

namespace talven {

namespace {

// The byte a character read from an escape stands for: itself below 128,
// its code page 437 byte when it has one, else its UTF-8 bytes.
void AppendCharacter(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
    return;
  }
  // The table index gives the byte: U+00FC stands at index 1 and so becomes 0x81.
  for (std::size_t i = 0; i < kCodePage437High.size(); ++i) {
    if (kCodePage437High[i] == cp) {
      out.push_back(static_cast<char>(0x80 + i));
      return;
    }
  }
  AppendUtf8(out, cp);
}

// Holds only a view, so the text must outlive the reader. One reader serves one document, as
// position and value count are not reset.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool Document(JsonValue& value) {
    SkipBlanks();
    if (!Value(value, 0)) return false;
    SkipBlanks();
    return pos_ == text_.size();
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return text_[pos_]; }

  void SkipBlanks() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) ++pos_;
  }

  bool Literal(std::string_view word) {
    // At the end of the text substr gives an empty view and the comparison fails; the position
    // never passes the end, where substr would throw.
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool Value(JsonValue& value, int depth) {
    if (AtEnd()) return false;
    switch (Peek()) {
      case '{': return Object(value, depth + 1);
      case '[': return Array(value, depth + 1);
      case '"': value.kind = JsonValue::Kind::kString; return String(value.text);
      case 't': value.kind = JsonValue::Kind::kBool, value.boolean = true; return Literal("true");
      case 'f': value.kind = JsonValue::Kind::kBool, value.boolean = false; return Literal("false");
      case 'n': value.kind = JsonValue::Kind::kNull; return Literal("null");
      // A character that starts no value ends up here too, and Number refuses it, as with the
      // brace in {"a":}.
      default: return Number(value);
    }
  }

  bool Object(JsonValue& value, int depth) {
    // The outermost array or object has depth 1, so 32 levels pass and the 33rd is refused before
    // it recurses further.
    if (depth > kJsonMaxDepth) return false;
    value.kind = JsonValue::Kind::kObject;
    ++pos_;
    SkipBlanks();
    // Only an empty object may close here. After a comma the loop demands a name, which is why
    // {"a":1,} fails.
    if (!AtEnd() && Peek() == '}') return ++pos_, true;
    for (;;) {
      SkipBlanks();
      std::string name;
      if (AtEnd() || Peek() != '"' || !String(name)) return false;
      SkipBlanks();
      if (AtEnd() || Peek() != ':') return false;
      ++pos_;
      SkipBlanks();
      // Counted over the whole document, not per object, and before the member is built, so memory
      // stays bounded.
      if (++values_ > kJsonMaxValues) return false;
      JsonValue member;
      if (!Value(member, depth)) return false;
      value.members.push_back(JsonMember{std::move(name), std::move(member)});
      SkipBlanks();
      if (AtEnd()) return false;
      if (Peek() == '}') return ++pos_, true;
      if (Peek() != ',') return false;
      ++pos_;
    }
  }

  bool Array(JsonValue& value, int depth) {
    if (depth > kJsonMaxDepth) return false;
    value.kind = JsonValue::Kind::kArray;
    ++pos_;
    SkipBlanks();
    if (!AtEnd() && Peek() == ']') return ++pos_, true;
    for (;;) {
      SkipBlanks();
      if (++values_ > kJsonMaxValues) return false;
      value.items.emplace_back();
      // Parsed in place: the recursion grows only the new item's own vectors, so the reference
      // into items stays valid.
      if (!Value(value.items.back(), depth)) return false;
      SkipBlanks();
      if (AtEnd()) return false;
      if (Peek() == ']') return ++pos_, true;
      if (Peek() != ',') return false;
      ++pos_;
    }
  }

  bool Hex4(std::uint32_t& out) {
    // The position is at most the size, so this unsigned subtraction can't wrap.
    if (text_.size() - pos_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[pos_++];
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (digit < 0) return false;
      out = out << 4 | static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  bool String(std::string& out) {
    ++pos_;  // the opening quote
    for (;;) {
      if (AtEnd()) return false;
      unsigned char c = static_cast<unsigned char>(text_[pos_++]);
      if (c == '"') return true;
      // Raw control bytes are refused as JSON demands; bytes above 127 are kept as they stand.
      if (c < 0x20) return false;
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        continue;
      }
      if (AtEnd()) return false;
      char e = text_[pos_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          std::uint32_t cp;
          if (!Hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low;
            if (!Literal("\\u") || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendCharacter(out, cp);
          break;
        }
        default: return false;
      }
    }
  }

  bool Digits() {
    std::size_t start = pos_;
    while (!AtEnd() && Peek() >= '0' && Peek() <= '9') ++pos_;
    return pos_ > start;
  }

  bool Number(JsonValue& value) {
    std::size_t start = pos_;
    if (!AtEnd() && Peek() == '-') ++pos_;
    if (AtEnd()) return false;
    // A leading zero stands alone: in "01" the number ends after the 0, and Document then fails on
    // the 1 left over.
    if (Peek() == '0') {
      ++pos_;
    } else if (!Digits()) {
      return false;
    }
    if (!AtEnd() && Peek() == '.') {
      ++pos_;
      if (!Digits()) return false;
    }
    if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
      ++pos_;
      if (!AtEnd() && (Peek() == '+' || Peek() == '-')) ++pos_;
      if (!Digits()) return false;
    }
    value.kind = JsonValue::Kind::kNumber;
    value.text.assign(text_.substr(start, pos_ - start));
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t values_ = 0;
};

}  // namespace

const JsonValue* JsonValue::Find(std::string_view name) const {
  // Searched from the back, so the last of a repeated name wins.
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->name == name) return &it->value;
  return nullptr;
}

std::optional<JsonValue> ParseJson(std::string_view text) {
  if (text.size() > kJsonMaxText) return std::nullopt;
  JsonValue value;
  if (!Reader(text).Document(value)) return std::nullopt;
  return value;
}

std::string JsonString(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() + 2);
  out.push_back('"');
  auto escape = [&out](std::uint32_t cp) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(cp >> shift) & 0xF]);
  };
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // JSON allows a raw 0x7F; escaping it keeps the output printable ASCII.
        if (c < 0x20 || c == 0x7F) {
          escape(c);
        } else if (c >= 0x80) {
          escape(kCodePage437High[c - 0x80]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

bool JsonInteger(const JsonValue& value, long long minimum, long long maximum, long long& out) {
  if (value.kind != JsonValue::Kind::kNumber) return false;
  const char* first = value.text.data();
  const char* last = first + value.text.size();
  long long number = 0;
  auto [end, error] = std::from_chars(first, last, number);
  // from_chars stops at the first character that can't belong to an integer, so "1.5" and "1e3"
  // leave a rest and fail. On failure out keeps its old value.
  if (error != std::errc() || end != last || number < minimum || number > maximum) return false;
  out = number;
  return true;
}

}  // namespace talven
