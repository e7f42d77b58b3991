#include "segment/nodelist_entry.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "base/text.h"
#include "nodelist/nodelist_format.h"

namespace talven {

namespace {

// The low 16 bits of the field's leading number.
std::int16_t ParseNumber16(std::string_view text) {
  return static_cast<std::int16_t>(
      static_cast<std::uint16_t>(static_cast<unsigned long long>(ParseLeadingNumber(text)) & 0xFFFFu));
}

}  // namespace

void CutAtNul(std::string& line) {
  std::size_t nul = line.find('\0');
  if (nul == std::string::npos) return;
  bool hadLineEnd = !line.empty() && line.back() == '\n';
  line.resize(nul);
  if (hadLineEnd) line.push_back('\n');
}

bool IsDataLine(std::string_view line) {
  if (line.empty() || line[0] == ';') return false;
  return !(line == "\n" || line == "\r\n" || line == "\r");
}

void CleanLine(std::string& line) {
  char* const data = line.data();
  const std::size_t size = line.size();
  // Bytes above 127: one plain pass that writes every byte (no branch, so
  // the compiler may do it many bytes at a time).
  for (std::size_t i = 0; i < size; ++i) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    data[i] = c > 127 ? '?' : data[i];
  }
  // Blanks, a run at a time. Each blank is judged by the character before
  // it as the line then reads (earlier blanks already handled) and the one
  // after it; so in a run of blanks all but the last go (a blank follows
  // them), and the last goes when a comma stands before the run or after
  // it, else it becomes '_'. The result is never longer than the line and
  // is built in place: the text between runs is moved down to `kept`.
  // CleanLine.AgreesWithTheRuleCharacterByCharacter holds this to the rule
  // taken a blank at a time.
  auto nextBlank = [data, size](std::size_t from) {
    const void* found = from < size ? std::memchr(data + from, ' ', size - from) : nullptr;
    return found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : size;
  };
  std::size_t kept = nextBlank(0);
  std::size_t at = kept;  // the reading position, at a blank
  while (at < size) {
    std::size_t runEnd = at;
    while (runEnd < size && data[runEnd] == ' ') ++runEnd;
    bool commaBefore = kept > 0 && data[kept - 1] == ',';
    bool commaAfter = runEnd < size && data[runEnd] == ',';
    if (!commaBefore && !commaAfter) data[kept++] = '_';
    // The text up to the next blank, moved down as one piece.
    std::size_t next = nextBlank(runEnd);
    if (next > runEnd) std::memmove(data + kept, data + runEnd, next - runEnd);
    kept += next - runEnd;
    at = next;
  }
  line.resize(kept);
}

void SplitIntoFields(std::string_view line, NodelistEntry& e) {
  e.Keyword = {};
  e.Flags.Clear();

  // Fields: runs of commas and line ends count as one separator. Each field
  // is a view into the line.
  std::size_t pos = 0;
  const std::size_t size = line.size();
  const char* data = line.data();
  auto nextField = [&]() -> std::string_view {
    while (pos < size && IsFieldSeparator(data[pos])) ++pos;
    std::size_t start = pos;
    while (pos < size && !IsFieldSeparator(data[pos])) ++pos;
    return std::string_view(data + start, pos - start);
  };
  if (line.empty() || line[0] != ',') e.Keyword = nextField();
  e.Number = nextField();
  e.Name = nextField();
  e.Location = nextField();
  e.Sysop = nextField();
  e.Phone = nextField();
  e.Baud = nextField();
  e.LineNumberValue = ParseNumber16(e.Number);

  // The flags: every further field led by one comma (a run of separators
  // gives one), as far as the field's capacity reaches.
  char flags[decltype(e.Flags)::kCapacity];
  std::size_t length = 0;
  bool separated = false;
  for (std::size_t i = pos; i < size; ++i) {
    char c = data[i];
    if (IsFieldSeparator(c)) {
      separated = true;
      continue;
    }
    if (separated) {
      if (length == sizeof flags) break;
      flags[length++] = ',';
      separated = false;
    }
    if (length == sizeof flags) break;
    flags[length++] = c;
  }
  e.Flags.Assign(std::string_view(flags, length));
}

std::size_t RebuiltLineSize(const NodelistEntry& e, const std::string* flags) {
  return 6 + e.Keyword.size() + e.Number.size() + e.Name.size() + e.Location.size() + e.Sysop.size() +
         e.Phone.size() + e.Baud.size() + (flags ? flags->size() : e.Flags.size());
}

char* PutRebuiltLine(char* to, const NodelistEntry& e, const std::string* flags) {
  const std::string_view pieces[] = {e.Keyword, e.Number, e.Name, e.Location, e.Sysop, e.Phone, e.Baud,
                                     flags ? std::string_view(*flags) : e.Flags.view()};
  for (std::size_t k = 0; k < std::size(pieces); ++k) {
    if (!pieces[k].empty()) std::memmove(to, pieces[k].data(), pieces[k].size());
    to += pieces[k].size();
    if (k < 6) *to++ = ',';  // the commas after the first six fields
  }
  return to;
}

void AppendRebuiltLine(std::string& out, const NodelistEntry& e, const std::string* flags) {
  // One growth, then plain copies.
  std::size_t at = out.size();
  out.resize(at + RebuiltLineSize(e, flags));
  PutRebuiltLine(out.data() + at, e, flags);
}

std::string RebuiltLine(const NodelistEntry& e, const std::string* flags) {
  std::string out;
  out.reserve(e.Keyword.size() + e.Number.size() + e.Name.size() + e.Location.size() + e.Sysop.size() +
              e.Phone.size() + e.Baud.size() + e.Flags.size() + 8);
  AppendRebuiltLine(out, e, flags);
  return out;
}

namespace {

// The pieces joined, a comma after each but the last.
std::string JoinedByCommas(std::initializer_list<std::string_view> pieces) {
  std::string out;
  std::size_t size = pieces.size() - 1;
  for (std::string_view piece : pieces) size += piece.size();
  out.reserve(size);
  bool first = true;
  for (std::string_view piece : pieces) {
    if (!first) out += ',';
    first = false;
    out.append(piece);
  }
  return out;
}

}  // namespace

std::string RebuiltFirstPiece(const NodelistEntry& e) {
  return JoinedByCommas({e.Keyword, e.Number, e.Name, e.Location, e.Sysop});
}

std::string RebuiltSecondPiece(const NodelistEntry& e) {
  std::string out = JoinedByCommas({std::string_view(), e.Phone, e.Baud});
  out.append(e.Flags.view());
  return out;
}

}  // namespace talven
