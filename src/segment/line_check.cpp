#include "segment/line_check.h"

#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/short_copy.h"
#include "base/text.h"
#include "run/build_variant.h"
#include "run/log.h"

namespace talven {

namespace {

struct KeywordRow {
  const char* word;
  const char* abbreviation;
  int number;
};

// The keywords a data line may carry; row 1 is the private-node row.
constexpr KeywordRow kLineKeywordTable[] = {
    {"Node", ",", 0},   {"Private", "PVT", 1}, {"Down", "DOW", 3},   {"Hold", "HOL", 4},
    {"Hub", "HUB", 5},  {"Host", "HOS", 6},    {"Region", "REG", 6}, {"Zone", "ZON", 7},
    {nullptr, nullptr, 99},
};
constexpr int kPrivateRow = 1;

constexpr std::size_t kControlLineCapacity = 256;

bool IsHostPolicy(int policy) { return policy == 2 || policy == kPrivateHost; }

// The first LevelTable row whose full name begins the line, -1 for none.
int MatchLevelRow(std::string_view line) {
  for (int row = 0; kLevelTable[static_cast<std::size_t>(row)].name; ++row)
    if (StartsWithNoCase(line, kLevelTable[static_cast<std::size_t>(row)].name)) return row;
  return -1;
}

// Eight bytes at a time: a lane's high bit is set where the byte equals
// `c`. Lanes above the first match may be set falsely, so only the lowest
// set lane is trusted (which is all the scans below use).
constexpr std::uint64_t kLaneLow = 0x0101010101010101ull;
constexpr std::uint64_t kLaneHigh = 0x8080808080808080ull;
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

std::uint64_t Load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

[[maybe_unused]] std::uint64_t LanesEqual(std::uint64_t word, unsigned char c) {
  std::uint64_t x = word ^ (kLaneLow * c);
  return (x - kLaneLow) & ~x & kLaneHigh;
}

// The high bit of exactly the lanes that equal `c` (no borrow runs from
// one lane into the next).
std::uint64_t LanesEqualExact(std::uint64_t word, unsigned char c) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  std::uint64_t x = word ^ (kLaneLow * c);
  return ~(((x & kLow7) + kLow7) | x) & kLaneHigh;
}

// The position of the first byte from `pos` on that `isStop` accepts;
// `stops` flags the same bytes eight at a time.
template <typename Stops, typename Byte>
[[maybe_unused]] std::size_t ScanTo(std::string_view text, std::size_t pos, Stops stops, Byte isStop) {
  if constexpr (kLittleEndian) {
    for (; pos + 8 <= text.size(); pos += 8) {
      std::uint64_t mask = stops(Load8(text.data() + pos));
      if (mask != 0) return pos + static_cast<std::size_t>(std::countr_zero(mask) / 8);
    }
  }
  while (pos < text.size() && !isStop(text[pos])) ++pos;
  return pos;
}

// The number of lanes whose high bit is set (and no other bit): the
// lanes' ones summed by one multiplication.
int LanesSet(std::uint64_t highBits) { return static_cast<int>(((highBits >> 7) * kLaneLow) >> 56); }

bool IsFieldSeparator(char c) { return c == ',' || c == '\r' || c == '\n'; }

#ifdef __SSE2__
// Sixteen bytes at a time: bit k of `stops(block)` is set where byte k of
// the block stops the scan. The last partial block is taken from the
// sixteen bytes that end the text (or, for a text shorter than that, from
// a padded copy), so that nothing past the text is touched.
template <typename Stops>
std::size_t ScanTo16(std::string_view text, std::size_t pos, Stops stops) {
  const char* data = text.data();
  const std::size_t size = text.size();
  for (; pos + 16 <= size; pos += 16) {
    unsigned mask = stops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos)));
    if (mask != 0) return pos + static_cast<std::size_t>(std::countr_zero(mask));
  }
  if (pos == size) return pos;
  unsigned mask;
  if (size >= 16) {
    // The sixteen bytes that end the text, the ones before `pos` shifted out.
    mask = stops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + size - 16))) >> (pos + 16 - size);
  } else {
    alignas(16) char last[16] = {};
    std::memcpy(last, data + pos, size - pos);
    mask = stops(_mm_load_si128(reinterpret_cast<const __m128i*>(last))) & ((1u << (size - pos)) - 1u);
  }
  return mask != 0 ? pos + static_cast<std::size_t>(std::countr_zero(mask)) : size;
}

// The field separators of a block, and its line ends (CR or LF) alone.
void FieldSeparators16(__m128i block, unsigned& separators, unsigned& lineEnds) {
  __m128i comma = _mm_cmpeq_epi8(block, _mm_set1_epi8(','));
  __m128i cr = _mm_cmpeq_epi8(block, _mm_set1_epi8('\r'));
  __m128i lf = _mm_cmpeq_epi8(block, _mm_set1_epi8('\n'));
  __m128i ends = _mm_or_si128(cr, lf);
  lineEnds = static_cast<unsigned>(_mm_movemask_epi8(ends));
  separators = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(comma, ends)));
}

// A blank or a byte above 127 (its high bit is the sign the mask takes).
unsigned BlanksOrHigh16(__m128i block) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(' ')), block)));
}
#endif

// The first blank or byte above 127 from `pos` on.
std::size_t NextBlankOrHigh(std::string_view line, std::size_t pos) {
#ifdef __SSE2__
  return ScanTo16(line, pos, BlanksOrHigh16);
#else
  return ScanTo(
      line, pos, [](std::uint64_t w) { return LanesEqual(w, ' ') | (w & kLaneHigh); },
      [](char c) { return c == ' ' || static_cast<unsigned char>(c) > 127; });
#endif
}

// Where a line's field separators (commas, CRs, LFs) stand: bit i of the
// words is set when byte i is one. Made in one pass over the line, so that
// the fields are then found with bit scans. Lines up to 512 bytes (every
// line a reader gives) need no allocation.
class SeparatorBits {
 public:
  explicit SeparatorBits(std::string_view line) : size_(line.size()), count_((line.size() + 63) / 64) {
    if (count_ > std::size(fixed_) / 2) {
      more_.resize(2 * count_);
      words_ = more_.data();
      ends_ = words_ + count_;
    }
    const char* data = line.data();
    for (std::size_t w = 0; w < count_; ++w) {
      std::uint64_t bits = 0;
      std::uint64_t ends = 0;
#ifdef __SSE2__
      for (std::size_t k = 0; k < 4; ++k) {
        std::size_t at = w * 64 + k * 16;
        if (at >= size_) break;
        unsigned blockBits, blockEnds;
        if (at + 16 <= size_) {
          FieldSeparators16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)), blockBits, blockEnds);
        } else if (size_ >= 16) {
          // The last bytes: the sixteen that end the line, shifted down.
          std::size_t back = at + 16 - size_;
          FieldSeparators16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + size_ - 16)), blockBits,
                            blockEnds);
          blockBits >>= back;
          blockEnds >>= back;
        } else {
          // A line shorter than a block, from a copy padded with NULs (no separators).
          alignas(16) char last[16] = {};
          std::memcpy(last, data + at, size_ - at);
          FieldSeparators16(_mm_load_si128(reinterpret_cast<const __m128i*>(last)), blockBits, blockEnds);
        }
        bits |= static_cast<std::uint64_t>(blockBits) << (16 * k);
        ends |= static_cast<std::uint64_t>(blockEnds) << (16 * k);
      }
#else
      for (std::size_t i = w * 64; i < size_ && i < w * 64 + 64; ++i) {
        if (IsFieldSeparator(data[i])) bits |= std::uint64_t{1} << (i % 64);
        if (data[i] == '\r' || data[i] == '\n') ends |= std::uint64_t{1} << (i % 64);
      }
#endif
      words_[w] = bits;
      ends_[w] = ends;
    }
  }

  // Hands out the fields in order: a field starts at a byte that is no
  // separator after one that is (or at the line's start) and ends at the
  // next separator (or the line's end).
  class Fields {
   public:
    explicit Fields(const SeparatorBits& bits) : bits_(bits) { Load(0); }

    // The next field as [start, end); both are the line's size when none is left.
    __attribute__((always_inline)) void Next(std::size_t& start, std::size_t& end) {
      start = Pop(starts_);
      end = Pop(ends_);
    }

   private:
    // The word's starts and ends, from the separators of it and of the
    // byte before it.
    void Load(std::size_t w) {
      word_ = w;
      base_ = w * 64;
      if (w >= bits_.count_) {
        starts_ = ends_ = 0;
        return;
      }
      std::uint64_t here = bits_.words_[w];
      std::uint64_t before = (here << 1) | (w == 0 ? 1 : bits_.words_[w - 1] >> 63);
      starts_ = ~here & before;
      ends_ = here & ~before;
      std::size_t inWord = bits_.size_ - w * 64;
      if (inWord < 64) starts_ &= (std::uint64_t{1} << inWord) - 1;
    }

    // Moves both kinds on to the next word: whichever runs dry first, the
    // other has nothing left in this word either, since starts and ends
    // take turns. False at the end of the line. Kept out of line: most
    // lines need it once.
    __attribute__((noinline)) bool Advance() {
      if (word_ + 1 >= bits_.count_) return false;
      Load(word_ + 1);
      return true;
    }

    __attribute__((always_inline)) std::size_t Pop(std::uint64_t& bits) {
      while (bits == 0)
        if (!Advance()) return bits_.size_;
      std::size_t at = base_ + static_cast<std::size_t>(std::countr_zero(bits));
      bits &= bits - 1;
      return at;
    }

    const SeparatorBits& bits_;
    std::size_t word_ = 0;
    std::size_t base_ = 0;  // the line position of the word's first byte
    std::uint64_t starts_ = 0;
    std::uint64_t ends_ = 0;
  };

  // The first other byte at or after `pos`; the line's size when none.
  std::size_t NextOther(std::size_t pos) const { return Next(words_, pos, ~std::uint64_t{0}); }
  // The first CR or LF at or after `pos`; the line's size when none.
  std::size_t NextLineEnd(std::size_t pos) const { return Next(ends_, pos, 0); }

  // True when two separators stand side by side within [from, to).
  bool HasAdjacent(std::size_t from, std::size_t to) const {
    if (to < from + 2) return false;
    for (std::size_t w = from / 64; w * 64 < to - 1; ++w) {
      std::uint64_t next = w + 1 < count_ ? words_[w + 1] : 0;
      std::uint64_t pairs = words_[w] & ((words_[w] >> 1) | (next << 63));  // bit j: bytes j and j + 1
      if (w == from / 64) pairs &= ~std::uint64_t{0} << (from % 64);
      std::size_t last = to - 2;  // the last byte a pair may start at
      if (last / 64 == w) pairs &= ~std::uint64_t{0} >> (63 - last % 64);
      if (pairs != 0) return true;
    }
    return false;
  }

 private:
  std::size_t Next(const std::uint64_t* words, std::size_t pos, std::uint64_t flip) const {
    std::size_t w = pos / 64;
    if (w >= count_) return size_;
    std::uint64_t bits = (words[w] ^ flip) & (~std::uint64_t{0} << (pos % 64));
    while (bits == 0) {
      if (++w == count_) return size_;
      bits = words[w] ^ flip;
    }
    std::size_t at = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
    return at < size_ ? at : size_;
  }

  std::uint64_t fixed_[16];
  std::vector<std::uint64_t> more_;
  std::uint64_t* words_ = fixed_;
  std::uint64_t* ends_ = fixed_ + 8;
  std::size_t size_;
  std::size_t count_;
};

// A decimal text read into a signed 32-bit integer the way a C long of that
// width takes it: digits beyond its range wrap around.
std::int32_t ParseWrapping32(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

// ParseLeadingNumber for the usual field of plain digits, worked out
// inline; anything else (blanks, a sign, long texts) goes to it. Up to 18
// digits the value cannot reach its saturation limit, so both agree.
inline __attribute__((always_inline)) long long LeadingNumber(std::string_view text) {
  if (text.empty() || text.size() > 18 || static_cast<unsigned char>(text[0] - '0') > 9)
    return ParseLeadingNumber(text);
  long long value = 0;
  for (char c : text) {
    unsigned digit = static_cast<unsigned char>(c - '0');
    if (digit > 9) break;
    value = value * 10 + digit;
  }
  return value;
}

// ParseInt16 by way of LeadingNumber: the low 16 bits of the value.
std::int16_t ParseNumber16(std::string_view text) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<unsigned long long>(LeadingNumber(text)) & 0xFFFFu));
}

}  // namespace

namespace {

std::size_t SlotOf(std::int32_t key, std::size_t mask) {
  std::uint32_t h = static_cast<std::uint32_t>(key) * 2654435761u;  // multiplicative hashing
  return (h ^ (h >> 15)) & mask;
}

}  // namespace

bool DuplicateTable::contains(std::int32_t key) const {
  if (slots_.empty()) return false;
  std::size_t mask = slots_.size() - 1;
  for (std::size_t i = SlotOf(key, mask);; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.generation != generation_) return false;
    if (slot.key == key) return true;
  }
}

void DuplicateTable::insert(std::int32_t key) {
  if ((size_ + 1) * 2 > slots_.size()) Grow(slots_.empty() ? 64 : slots_.size() * 2);
  std::size_t mask = slots_.size() - 1;
  for (std::size_t i = SlotOf(key, mask);; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.generation != generation_) {
      slot.key = key;
      slot.generation = generation_;
      ++size_;
      return;
    }
    if (slot.key == key) return;
  }
}

void DuplicateTable::clear() {
  size_ = 0;
  if (++generation_ == 0) {  // after 2^32 files: start the stamps afresh
    for (Slot& slot : slots_) slot.generation = 0;
    generation_ = 1;
  }
}

void DuplicateTable::reserve(std::size_t n) {
  std::size_t slots = slots_.empty() ? 64 : slots_.size();
  while (slots < 2 * n) slots *= 2;
  if (slots > slots_.size()) Grow(slots);
}

void DuplicateTable::Grow(std::size_t slots) {
  std::vector<Slot> old(slots);
  old.swap(slots_);
  std::uint32_t oldGeneration = generation_;
  generation_ = 1;
  size_ = 0;
  for (const Slot& slot : old)
    if (slot.generation == oldGeneration) insert(slot.key);
}

LineContext::LineContext(RunContext& ctx) : duplicateCapacity(ctx.variant.duplicateCapacity) {
  if (ctx.settings.Flags == 'Y' || ctx.settings.AutoFlag == 'Y') flagChecker_ = std::make_unique<FlagChecker>(ctx);
  // The duplicate table grows as keys come: a file holds far fewer
  // addresses than the capacity, and memory not used is never touched.
}

LineContext::~LineContext() = default;

void LineContext::StartFile(std::string_view name) {
  SegmentLevelOfFile = 0;
  duplicates.clear();
  fileName = name;
  duplicatesFullReported = false;
}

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
  // Each blank is judged by the character before it as the line then reads
  // (earlier blanks already handled) and the character after it. The result
  // is never longer than the line, so it is built in place: `kept` trails
  // the reading position.
  const std::size_t size = line.size();
  // Most lines need nothing: find the first blank or byte above 127.
  std::size_t first = NextBlankOrHigh(line, 0);
  if (first == size) return;
  std::size_t kept = first;
  std::size_t i = first;
  while (i < size) {
    char c = line[i];
    if (c == ' ') {
      char next = i + 1 < size ? line[i + 1] : '\0';
      bool commaBefore = kept > 0 && line[kept - 1] == ',';
      ++i;
      if (commaBefore || next == ',' || next == ' ') continue;
      line[kept++] = '_';
      continue;
    }
    if (static_cast<unsigned char>(c) > 127) {
      line[kept++] = '?';
      ++i;
      continue;
    }
    // A run of ordinary characters moves down as a whole.
    std::size_t end = NextBlankOrHigh(line, i);
    if (kept != i) std::memmove(line.data() + kept, line.data() + i, end - i);
    kept += end - i;
    i = end;
  }
  line.resize(kept);
}

void SplitNodelistLine(RunContext& ctx, LineContext& lines, std::string_view line, File* output) {
  const ControlSettings& s = ctx.settings;
  NodelistEntry& e = lines.entry;
  e.Keyword = {};
  e.Flags.Clear();
  e.LineNumberValue = 0;

  bool leadingComma = !line.empty() && line[0] == ',';
  int row = 0;
  if (!leadingComma) {
    row = MatchLevelRow(line);
    if (row >= 0) lines.CurrentLevel = static_cast<std::int16_t>(row);
  }
  lines.lineRow = row;

  // Fields: runs of commas and line ends count as one separator. Each field
  // is a view into the line.
  const SeparatorBits separators(line);
  SeparatorBits::Fields fields(separators);
  std::size_t pos = 0;
  const std::size_t size = line.size();
  auto nextField = [&]() __attribute__((always_inline)) -> std::string_view {
    std::size_t start;
    fields.Next(start, pos);
    return std::string_view(line.data() + start, pos - start);
  };
  if (!leadingComma) e.Keyword = nextField();
  e.Number = nextField();
  e.Name = nextField();
  e.Location = nextField();
  e.Sysop = nextField();
  e.Phone = nextField();
  e.LineNumberValue = ParseNumber16(e.Number);
  lines.lineNumberField = e.LineNumberValue;

  auto separator = [output]() {
    if (output) output->Write(";\n");
  };
  switch (row) {
    case kLevelNode:
      if (lines.SegmentLevelOfFile == 0) separator();
      if (lines.CurrentNet == 0) lines.CurrentNet = s.OwnNet;
      break;
    case kLevelHub:
      if (s.Private == kPrivateHub) lines.HubPhone = e.Phone;
      if (lines.SegmentLevelOfFile == kLevelHub) separator();
      if (lines.CurrentNet == 0) lines.CurrentNet = s.OwnNet;
      break;
    case kLevelHost:
    case kLevelNetwork:
    case kLevelRegion:
    case kLevelZone:
      separator();
      if (row == kLevelRegion) {
        if (s.Private == kPrivateRegion) lines.RegionPhone = e.Phone;
      } else if (row == kLevelZone) {
        if (s.Private == kPrivateZone) lines.ZonePhone = e.Phone;
      } else if (IsHostPolicy(s.Private)) {
        lines.HostPhone = e.Phone;
      }
      lines.CurrentNet = e.LineNumberValue;
      e.LineNumberValue = 0;
      lines.CurrentLevel = static_cast<std::int16_t>(row);
      break;
    default: break;
  }

  e.Baud = nextField();
  // The line from its keyword (or leading comma) to the end of the baud
  // rate reads as the rebuilt line does when each field follows the one
  // before after exactly one comma (the number after the leading comma):
  // then no run of separators was made one, and no line end stands for a
  // comma.
  auto follows = [](std::string_view before, std::string_view field) {
    // Both are views into the line, `field` the later one.
    return static_cast<std::size_t>(field.data() - before.data()) == before.size() + 1 &&
           before.data()[before.size()] == ',';
  };
  bool plain = leadingComma ? e.Number.data() == line.data() + 1 : follows(e.Keyword, e.Number);
  plain = plain && follows(e.Number, e.Name) && follows(e.Name, e.Location) && follows(e.Location, e.Sysop) &&
          follows(e.Sysop, e.Phone) && follows(e.Phone, e.Baud);
  const char* head = leadingComma ? line.data() : e.Keyword.data();
  e.Head = plain ? std::string_view(head, static_cast<std::size_t>(line.data() + pos - head)) : std::string_view();

  // The flags: every further field led by one comma (a run of separators
  // gives one), as far as the field's capacity reaches. Every field here
  // follows a separator, since the baud rate's scan stopped at one.
  //
  // Mostly the rest of the line already reads so (",CM,XA" and the line
  // end): it is then taken as it stands.
  // Within the text before the first line end every separator is a comma.
  std::size_t textEnd = separators.NextLineEnd(pos);
  std::string_view text = line.substr(pos, textEnd - pos);
  bool tailOnlySeparators = separators.NextOther(textEnd) == size;
  if (tailOnlySeparators && (text.empty() || (text.size() > 1 && text[0] == ',' && text.back() != ',' &&
                                              !separators.HasAdjacent(pos, textEnd)))) {
    e.Flags.Assign(text);
    return;
  }
  char flags[decltype(e.Flags)::kCapacity];
  std::size_t length = 0;
  bool separated = false;
  for (std::size_t i = pos; i < size; ++i) {
    char c = line[i];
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

int CheckDuplicateAddress(RunContext& ctx, LineContext& lines, std::int16_t number) {
  const ControlSettings& s = ctx.settings;
  if (lines.duplicates.empty()) {
    int row = lines.lineRow;
    lines.SegmentLevelOfFile = static_cast<std::int16_t>(row < 0 ? 0 : row == kLevelHost ? kLevelNetwork : row);
    lines.SegmentNumber = lines.lineNumberField;
  }
  // The key is the text "%d%04d%04d" of zone, net and node read as a number
  // (wrapping at 32 bits). With net and node of four digits at most the text
  // is zone * 10^8 + net * 10^4 + node, which unsigned arithmetic gives with
  // the same wrap-around; other values go through the text.
  std::int32_t key;
  if (s.OwnZone >= 0 && lines.CurrentNet >= 0 && lines.CurrentNet <= 9999 && number >= 0 && number <= 9999) {
    key = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.OwnZone) * 100000000u +
                                    static_cast<std::uint32_t>(lines.CurrentNet) * 10000u +
                                    static_cast<std::uint32_t>(number));
  } else {
    char text[24];
    char* end = AppendDecimal(text, s.OwnZone, 0);
    end = AppendDecimal(end, lines.CurrentNet, 4);
    end = AppendDecimal(end, number, 4);
    key = ParseWrapping32(std::string_view(text, static_cast<std::size_t>(end - text)));
  }
  if (lines.duplicates.count(key)) return 1;
  // A full table records nothing more; keys already in it are still found.
  if (static_cast<int>(lines.duplicates.size()) < lines.duplicateCapacity) {
    lines.duplicates.insert(key);
  } else if (!lines.duplicatesFullReported) {
    lines.duplicatesFullReported = true;
    LogMessage(ctx,
               Format("Duplicate table full (%d addresses) in %s - later duplicates are not detected",
                      lines.duplicateCapacity, lines.fileName.c_str()) +
                   (lines.duplicateCapacity < kOs2Build.duplicateCapacity ? " - talven2 holds 30000" : ""),
               1, 1);
  }
  return 0;
}

bool CarriesInternetFlag(std::string_view flags) {
  static constexpr std::string_view kInternetFlags[] = {"IBN", "IFC", "ITN", "IVM", "INA", "IP"};
  while (!flags.empty()) {
    if (flags[0] == ',') {
      flags.remove_prefix(1);
      continue;
    }
    std::string_view flag = flags.substr(0, flags.find(','));
    flags.remove_prefix(flag.size());
    std::string_view name = flag.substr(0, flag.find(':'));
    for (std::string_view internet : kInternetFlags)
      if (EqualsNoCase(name, internet)) return true;
  }
  return false;
}

std::int16_t CountPhoneParts(RunContext& ctx, const NodelistEntry& entry) {
  std::string_view keyword = entry.Keyword;
  bool unlisted = !keyword.empty() && (StartsWithNoCase(keyword, "PVT") || StartsWithNoCase(keyword, "DOWN") ||
                                       StartsWithNoCase(keyword, "HOLD"));
  // A node reached over the Internet needs no phone: its unpublished one is
  // as good as a number.
  if (EqualsNoCase(entry.Phone, "-Unpublished-") && (unlisted || CarriesInternetFlag(entry.Flags.view())))
    return ctx.settings.MinPhone;
  // One part, and one more for every '-' after the first character.
  std::string_view phone = entry.Phone;
  int parts = 1;
  std::size_t i = 1;
  if constexpr (kLittleEndian) {
    if (phone.size() >= 9) {
      for (; i + 8 <= phone.size(); i += 8) parts += LanesSet(LanesEqualExact(Load8(phone.data() + i), '-'));
      if (i < phone.size()) {
        // The last eight bytes, without the lanes counted already.
        std::size_t seen = i + 8 - phone.size();
        parts += LanesSet(LanesEqualExact(Load8(phone.data() + phone.size() - 8), '-') >> (8 * seen));
      }
      return static_cast<std::int16_t>(parts);
    }
  }
  for (; i < phone.size(); ++i)
    if (phone[i] == '-') ++parts;
  return static_cast<std::int16_t>(parts);
}

bool IsValidBaudRate(RunContext& ctx, const NodelistEntry& entry) {
  long long baud = LeadingNumber(entry.Baud);
  for (std::int32_t rate : ctx.settings.BaudRates) {
    if (rate == 0) break;
    if (rate == baud) return true;
  }
  return false;
}

LineFindings CheckNodelistLine(RunContext& ctx, LineContext& lines, const SegmentFileEntry& segment, CheckMode mode,
                               int duplicate, bool checkIdentity) {
  const ControlSettings& s = ctx.settings;
  NodelistEntry& e = lines.entry;
  LineFindings found;
  auto error = [&found](const char* text) {
    ++found.ErrorCount;
    found.Text.Append(text);
  };

  if (duplicate == 1) error("<Duplicate NodeNumber> ");

  if (checkIdentity) {
    if (segment.Level != lines.SegmentLevelOfFile) {
      found.identity = IdentityError::kType;
      found.identityMessages[0] = "Error Segment file not correct type";
      found.identityMessages[1] = Format("%s is configured as %s but is %s", segment.FileName.c_str(),
                                         LevelName(segment.Level), LevelName(lines.SegmentLevelOfFile));
      return found;
    }
    bool byNet = segment.Level >= kLevelHost;
    std::int16_t configured = byNet ? segment.Net : segment.Node;
    if (configured != lines.SegmentNumber) {
      found.identity = IdentityError::kNumber;
      found.identityMessages[0] = "Error Segment file not correct number";
      found.identityMessages[1] =
          Format("%s is configured as %s %d but is %s %d", segment.FileName.c_str(), LevelName(segment.Level),
                 configured, LevelName(lines.SegmentLevelOfFile), lines.SegmentNumber);
      return found;
    }
  }

  int keywordRow = -1;
  if (!e.Keyword.empty()) {
    for (int row = 0; kLineKeywordTable[row].word; ++row) {
      if (StartsWithNoCase(e.Keyword, kLineKeywordTable[row].abbreviation)) {
        keywordRow = row;
        break;
      }
    }
    if (keywordRow < 0) error("<Unknown Type> ");
  }

  if (keywordRow == kPrivateRow) {
    if (s.Private == kPrivateNone) {
      error("<PVT not allowed at any time> ");
    } else if (s.PvtLevel < lines.CurrentLevel) {
      ++found.ErrorCount;
      found.Text.Append("<PVT not allowed above the ");
      found.Text.Append(LevelName(s.PvtLevel));
      found.Text.Append(" level> ");
    } else if (mode == CheckMode::kCompile) {
      const FixedText<79>* phone = nullptr;
      if (s.Private == kPrivateHub) phone = &lines.HubPhone;
      else if (IsHostPolicy(s.Private)) phone = &lines.HostPhone;
      else if (s.Private == kPrivateRegion) phone = &lines.RegionPhone;
      else if (s.Private == kPrivateZone) phone = &lines.ZonePhone;
      if (phone && !phone->empty()) {
        e.Phone = phone->view();  // the context's copy outlives the line's use
        e.Keyword = {};
        e.Head = {};  // the fields no longer read as the line has them
        // The published line no longer says it is private: the log does.
        LogMessage(ctx, Format("Private node %d published with phone %s", e.LineNumberValue, phone->c_str()), 2, 1);
      }
    }
  }

  bool warningsOnly = s.Warnings == 'Y';
  if (s.MinPhone != 0) {
    std::int16_t parts = CountPhoneParts(ctx, e);
    if (parts != s.MinPhone) {
      found.Text.Append(parts < s.MinPhone ? "<Phone Number too few parts> " : "<Phone Number too many parts> ");
      if (!warningsOnly) ++found.ErrorCount;
    }
  }

  if (!IsValidBaudRate(ctx, e)) {
    found.Text.Append("<Invalid Baud Rate> ");
    if (!warningsOnly) ++found.ErrorCount;
  }

  if (FlagChecker* checker = lines.flagChecker()) {
    if (checker->CheckFlags(e.Flags.view()) == 1) {
      found.FlagError = true;
      found.Text.Append("<Flags Error> ");
    }
  }
  return found;
}

LineFindings CheckDataLine(RunContext& ctx, LineContext& lines, std::string& line, const SegmentFileEntry& segment,
                           CheckMode mode, File* output, bool checkIdentity) {
  if (mode == CheckMode::kCompile) CleanLine(line);
  SplitNodelistLine(ctx, lines, line, output);
  int duplicate = CheckDuplicateAddress(ctx, lines, lines.entry.LineNumberValue);
  return CheckNodelistLine(ctx, lines, segment, mode, duplicate, checkIdentity);
}

namespace {


}  // namespace

std::size_t RebuiltLineSize(const NodelistEntry& e, const std::string* flags) {
  return 6 + e.Keyword.size() + e.Number.size() + e.Name.size() + e.Location.size() + e.Sysop.size() +
         e.Phone.size() + e.Baud.size() + (flags ? flags->size() : e.Flags.size());
}

char* PutRebuiltLine(char* to, const NodelistEntry& e, const std::string* flags) {
  if (!e.Head.empty()) {
    std::memcpy(to, e.Head.data(), e.Head.size());
    to += e.Head.size();
    std::string_view tail = flags ? std::string_view(*flags) : e.Flags.view();
    MoveShort(to, tail.data(), tail.size());
    return to + tail.size();
  }
  const std::string_view pieces[] = {e.Keyword, e.Number, e.Name, e.Location, e.Sysop, e.Phone, e.Baud,
                                     flags ? std::string_view(*flags) : e.Flags.view()};
  for (std::size_t k = 0; k < std::size(pieces); ++k) {
    MoveShort(to, pieces[k].data(), pieces[k].size());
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

std::string AddressText(RunContext& ctx, const LineContext& lines) {
  return Format("-- %d:%d/%d --", ctx.settings.OwnZone, lines.CurrentNet, lines.entry.LineNumberValue);
}

int DataStatementLine(RunContext& ctx) {
  std::unique_ptr<File> in = ctx.platform.Open(ctx.settings.ControlFile.str(), OpenMode::kRead, FileForm::kText);
  if (!in) return 0;
  int lineNumber = 0;
  int dataLine = 0;
  std::string line;
  while (in->ReadLine(line, kControlLineCapacity)) {
    ++lineNumber;
    std::string_view text = line;
    while (!text.empty() && text[0] == ' ') text.remove_prefix(1);
    std::size_t semicolon = text.find(';');
    if (semicolon != std::string_view::npos) text = text.substr(0, semicolon);
    if (text.size() < 4) continue;
    // No other statement's abbreviation begins with "DAT".
    if (StartsWithNoCase(text, "DAT")) dataLine = lineNumber;
  }
  in->Close();
  return dataLine;
}

}  // namespace talven
