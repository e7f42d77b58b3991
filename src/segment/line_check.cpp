#include "segment/line_check.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "core/build_variant.h"
#include "core/log.h"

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

bool IsHostPolicy(int policy) { return policy == 2 || policy == kPrivateHost; }

// The first LevelTable row whose full name begins the line, -1 for none.
int MatchLevelRow(std::string_view line) {
  for (int row = 0; kLevelTable[static_cast<std::size_t>(row)].name; ++row)
    if (StartsWithNoCase(line, kLevelTable[static_cast<std::size_t>(row)].name)) return row;
  return -1;
}

bool IsFieldSeparator(char c) { return c == ',' || c == '\r' || c == '\n'; }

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

// The low 16 bits of the field's leading number.
std::int16_t ParseNumber16(std::string_view text) {
  return static_cast<std::int16_t>(
      static_cast<std::uint16_t>(static_cast<unsigned long long>(ParseLeadingNumber(text)) & 0xFFFFu));
}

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
  char* data = line.data();
  const std::size_t size = line.size();
  // Most lines need nothing: start at the first blank or byte above 127.
  std::size_t kept =
      static_cast<std::size_t>(std::find_if(data, data + size, [](char c) {
                                 return c == ' ' || static_cast<unsigned char>(c) > 127;
                               }) - data);
  for (std::size_t i = kept; i < size; ++i) {
    char c = data[i];
    if (c == ' ') {
      char next = i + 1 < size ? data[i + 1] : '\0';
      bool commaBefore = kept > 0 && data[kept - 1] == ',';
      if (!commaBefore && next != ',' && next != ' ') data[kept++] = '_';
    } else {
      data[kept++] = static_cast<unsigned char>(c) > 127 ? '?' : c;
    }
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
  std::size_t pos = 0;
  const std::size_t size = line.size();
  const char* data = line.data();
  auto nextField = [&]() -> std::string_view {
    while (pos < size && IsFieldSeparator(data[pos])) ++pos;
    std::size_t start = pos;
    while (pos < size && !IsFieldSeparator(data[pos])) ++pos;
    return std::string_view(data + start, pos - start);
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
               1, Stamp::kYes);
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
  for (std::size_t i = 1; i < phone.size(); ++i)
    if (phone[i] == '-') ++parts;
  return static_cast<std::int16_t>(parts);
}

bool IsValidBaudRate(RunContext& ctx, const NodelistEntry& entry) {
  long long baud = ParseLeadingNumber(entry.Baud);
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
        // The published line no longer says it is private: the log does.
        LogMessage(ctx, Format("Private node %d published with phone %s", e.LineNumberValue, phone->c_str()), 2,
                   Stamp::kYes);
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

std::string AddressText(RunContext& ctx, const LineContext& lines) {
  return Format("-- %d:%d/%d --", ctx.settings.OwnZone, lines.CurrentNet, lines.entry.LineNumberValue);
}

}  // namespace talven
