#include "segment/nodelist_entry.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "base/text.h"
#include "nodelist/nodelist_format.h"

namespace talven {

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
  // Blanks at the end of the line (before its line end) are dropped first:
  // the blank rule would make the last one '_' and glue it to the last
  // field (a flag CM would be published as CM_).
  std::size_t textEnd = line.size();
  while (textEnd > 0 && (line[textEnd - 1] == '\n' || line[textEnd - 1] == '\r')) --textEnd;
  std::size_t blanksFrom = textEnd;
  while (blanksFrom > 0 && line[blanksFrom - 1] == ' ') --blanksFrom;
  if (blanksFrom != textEnd) line.erase(blanksFrom, textEnd - blanksFrom);
  char* const data = line.data();
  const std::size_t size = line.size();
  // Bytes above 127 and control bytes (ESC, BEL, 0x01 ...) but the line
  // end: one plain pass that writes every byte (no branch, so the compiler
  // may do it many bytes at a time). Shifted down by 0x20, the bytes kept
  // are the ones below 0x60.
  // The line end as the line now reads (a CR before the blanks dropped
  // has joined it).
  textEnd = size;
  while (textEnd > 0 && (data[textEnd - 1] == '\n' || data[textEnd - 1] == '\r')) --textEnd;
  for (std::size_t i = 0; i < textEnd; ++i) {
    auto shifted = static_cast<unsigned char>(static_cast<unsigned char>(data[i]) - 0x20);
    data[i] = shifted >= 0x60 ? '?' : data[i];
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
    // The text up to the next blank, moved down as one piece; while no
    // blank has gone it already stands where it belongs.
    std::size_t next = nextBlank(runEnd);
    if (kept != runEnd && next > runEnd) std::memmove(data + kept, data + runEnd, next - runEnd);
    kept += next - runEnd;
    at = next;
  }
  line.resize(kept);
}

void SplitIntoFields(std::string_view line, NodelistEntry& e, bool addressOnly) {
  // Fields lie between runs of separators. Line ends stand almost only at
  // the end of a line, so the line is taken a piece at a time, a piece
  // ending at the next carriage return or line feed (each found by memchr,
  // and again only once passed); within a piece only commas separate, and
  // memchr finds the end of a field's whole run. Empty fields (a run of
  // separators) are passed over.
  // SplitIntoFields.AgreesWithThePlainRuleOnRandomLines holds this to the
  // plain rule.
  const char* p = line.data();
  const char* const end = p + line.size();
  auto find = [end](const char* from, char c) {
    const void* found = from < end ? std::memchr(from, c, static_cast<std::size_t>(end - from)) : nullptr;
    return found ? static_cast<const char*>(found) : end;
  };
  const char* nextCr = find(p, '\r');
  const char* nextLf = find(p, '\n');
  const char* pieceEnd = std::min(nextCr, nextLf);
  auto nextField = [&]() -> std::string_view {
    while (true) {
      if (p == pieceEnd) {
        if (p == end) return {};
        ++p;  // a line end: the next piece begins after it
        if (p > nextCr) nextCr = find(p, '\r');
        if (p > nextLf) nextLf = find(p, '\n');
        pieceEnd = std::min(nextCr, nextLf);
        continue;
      }
      const char* start = p;
      const void* comma = std::memchr(p, ',', static_cast<std::size_t>(pieceEnd - p));
      const char* stop = comma ? static_cast<const char*>(comma) : pieceEnd;
      p = stop == pieceEnd ? stop : stop + 1;  // past the comma
      if (stop != start) return std::string_view(start, static_cast<std::size_t>(stop - start));
    }
  };
  e.Keyword = line.empty() || line[0] != ',' ? nextField() : std::string_view();
  e.Number = nextField();
  if (addressOnly) {
    e.Name = e.Location = e.Sysop = e.Phone = e.Baud = e.Flags = std::string_view();
    e.LineNumberValue = ParseInt16(e.Number);
    return;
  }
  e.Name = nextField();
  e.Location = nextField();
  e.Sysop = nextField();
  e.Phone = nextField();
  e.Baud = nextField();
  e.LineNumberValue = ParseInt16(e.Number);  // its low 16 bits

  // The flags: every further field led by one comma, as far as the
  // capacity reaches. While each flag follows the one before it (or the
  // baud rate) after a single comma, the flags lie in the line just as they
  // are written and are a view into it; from the first flag that does not,
  // they are joined in the entry's own copy.
  const char* const first = e.Baud.data() + e.Baud.size();  // the separator after the baud rate
  // Mostly the flags are the rest of the piece, a comma before each, and
  // only line ends and commas follow: then they are that rest as it stands,
  // found by one walk over it instead of a search per flag.
  // SplitIntoFields.AgreesWithThePlainRuleOnRandomLines holds this to the
  // plain rule.
  if (!e.Baud.empty()) {
    // No comma doubled, none last, and nothing but separators after them.
    bool asWritten = true;
    for (const char* q = first; q < pieceEnd && asWritten; ++q)
      asWritten = *q != ',' || (q + 1 < pieceEnd && q[1] != ',');
    for (const char* q = pieceEnd; q < end && asWritten; ++q) asWritten = *q == ',' || *q == '\r' || *q == '\n';
    if (asWritten) {
      e.Flags =
          std::string_view(first, std::min(static_cast<std::size_t>(pieceEnd - first), NodelistEntry::kFlagsCapacity));
      return;
    }
  }
  std::size_t length = 0;  // the length of the view, or of the copy
  bool copied = false;
  for (std::string_view flag = nextField(); !flag.empty(); flag = nextField()) {
    if (!copied) {
      if (flag.data() == first + length + 1 && first[length] == ',') {
        length += 1 + flag.size();
        if (length >= NodelistEntry::kFlagsCapacity) break;
        continue;
      }
      std::memcpy(e.FlagsCopy, first, length);
      copied = true;
    }
    std::size_t n = std::min(1 + flag.size(), NodelistEntry::kFlagsCapacity - length);
    e.FlagsCopy[length] = ',';
    std::memcpy(e.FlagsCopy + length + 1, flag.data(), n - 1);
    length += n;
    if (length == NodelistEntry::kFlagsCapacity) break;
  }
  length = std::min(length, NodelistEntry::kFlagsCapacity);
  e.Flags = std::string_view(copied ? e.FlagsCopy : first, length);
}

bool LiesAsRebuilt(std::string_view line, const NodelistEntry& e, const std::string* flags) {
  std::string_view f = flags ? std::string_view(*flags) : e.Flags;
  if (line.empty() || line.back() != '\n' || (flags && f != e.Flags)) return false;
  // The keyword must begin the line, and each field begin where the one
  // before it ends, after one comma (so a line without keyword begins with
  // its comma). LiesAsRebuilt.HoldsForLinesThatReadAsRebuilt holds this to
  // the rebuilt line.
  if (!e.Keyword.empty() && e.Keyword.data() != line.data()) return false;
  const char* at = line.data() + e.Keyword.size();
  auto follows = [&at](std::string_view field) {
    if (field.empty() || *at != ',' || field.data() != at + 1) return false;
    at = field.data() + field.size();
    return true;
  };
  if (!(follows(e.Number) && follows(e.Name) && follows(e.Location) && follows(e.Sysop) && follows(e.Phone) &&
        follows(e.Baud)))
    return false;
  if (!f.empty()) {
    if (e.Flags.data() != at) return false;
    at += f.size();
  }
  return at == line.data() + line.size() - 1;
}

std::size_t RebuiltLineSize(const NodelistEntry& e, const std::string* flags) {
  return 6 + e.Keyword.size() + e.Number.size() + e.Name.size() + e.Location.size() + e.Sysop.size() + e.Phone.size() +
         e.Baud.size() + (flags ? flags->size() : e.Flags.size());
}

char* PutRebuiltLine(char* to, const NodelistEntry& e, const std::string* flags) {
  const std::string_view pieces[] = {e.Keyword, e.Number, e.Name, e.Location,
                                     e.Sysop,   e.Phone,  e.Baud, flags ? std::string_view(*flags) : e.Flags};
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
  out.reserve(e.Keyword.size() + e.Number.size() + e.Name.size() + e.Location.size() + e.Sysop.size() + e.Phone.size() +
              e.Baud.size() + e.Flags.size() + 8);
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
  out.append(e.Flags);
  return out;
}

}  // namespace talven
