#include "segment/line_check.h"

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
    {"Node", ",", 0},   {"Private", "PVT", 1}, {"Down", "DOW", 3}, {"Hold", "HOL", 4},     {"Hub", "HUB", 5},
    {"Host", "HOS", 6}, {"Region", "REG", 6},  {"Zone", "ZON", 7}, {nullptr, nullptr, 99},
};
// An index into kLineKeywordTable, so reordering the rows means changing it too.
constexpr int kPrivateRow = 1;

bool IsHostPolicy(int policy) { return policy == 2 || policy == kPrivateHost; }

// The first LevelTable row whose full name begins the line, -1 for none.
int MatchLevelRow(std::string_view line) {
  // The table ends at a null name. The first match wins, so row order matters if one name begins
  // another.
  for (int row = 0; kLevelTable[static_cast<std::size_t>(row)].name; ++row)
    if (StartsWithNoCase(line, kLevelTable[static_cast<std::size_t>(row)].name)) return row;
  return -1;
}

// A decimal text read into a signed 32-bit integer the way a C long of that
// width takes it: digits beyond its range wrap around.
std::int32_t ParseWrapping32(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Unsigned arithmetic makes the wrap-around well defined; the same sum in a signed integer would
  // be undefined on overflow.
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

// The flags the check found fault with, as the line wrote them (each list
// without its leading comma, one blank between the lists); the whole field
// when the lists name none.
std::string FaultyFlags(const FlagFindings& findings, std::string_view field) {
  std::string faulty;
  for (const std::string* list : {&findings.Unknown, &findings.CaseErrors, &findings.Duplicates, &findings.Redundant}) {
    std::string_view items = TrimLeft(TrimRight(*list));
    while (items.starts_with(',')) items.remove_prefix(1);
    if (items.empty()) continue;
    if (!faulty.empty()) faulty.push_back(' ');
    faulty.append(items);
  }
  if (faulty.empty()) {
    if (field.starts_with(',')) field.remove_prefix(1);
    faulty.assign(field);
  }
  return faulty;
}

}  // namespace

void SplitNodelistLine(const ControlSettings& s, LineContext& lines, std::string_view line, File* output,
                       bool addressOnly) {
  NodelistEntry& e = lines.Entry;
  SplitIntoFields(line, e, addressOnly);

  int row = 0;
  if (line.empty() || line[0] != ',') row = MatchLevelRow(line);
  // Coordinator lines change what carries over; what they found is kept
  // for a line that is refused for its level.
  lines.LineChangedCarry = row >= kLevelHub;
  if (lines.LineChangedCarry) lines.BeforeLine = lines.Save();
  if (row >= 0) lines.CurrentLevel = static_cast<std::int16_t>(row);
  lines.LineRow = row;
  lines.LineNumberField = e.LineNumberValue;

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
        lines.CurrentZone = e.LineNumberValue;
      } else if (IsHostPolicy(s.Private)) {
        lines.HostPhone = e.Phone;
      }
      lines.CurrentNet = e.LineNumberValue;
      e.LineNumberValue = 0;
      lines.CurrentLevel = static_cast<std::int16_t>(row);
      break;
    default: break;
  }
}

std::int32_t AddressKey(int zone, int net, int number) {
  // The key is the text "%d%04d%04d" of zone, net and node read as a number
  // (wrapping at 32 bits). With net and node of four digits at most the text
  // is zone * 10^8 + net * 10^4 + node, which unsigned arithmetic gives with
  // the same wrap-around; other values go through the text.
  std::int32_t key;
  if (zone >= 0 && net >= 0 && net <= 9999 && number >= 0 && number <= 9999) {
    key = static_cast<std::int32_t>(static_cast<std::uint32_t>(zone) * 100000000u +
                                    static_cast<std::uint32_t>(net) * 10000u + static_cast<std::uint32_t>(number));
  } else {
    char text[24];
    char* end = AppendDecimal(text, zone, 0);
    end = AppendDecimal(end, net, 4);
    end = AppendDecimal(end, number, 4);
    key = ParseWrapping32(std::string_view(text, static_cast<std::size_t>(end - text)));
  }
  return key;
}

std::int32_t SegmentKey(const ControlSettings& settings, const LineContext& lines, int number) {
  return AddressKey(lines.CurrentZone != 0 ? lines.CurrentZone : settings.OwnZone, lines.CurrentNet, number);
}

int CheckDuplicateAddress(RunContext& ctx, LineContext& lines, std::int16_t number) {
  const ControlSettings& s = ctx.settings;
  lines.FirstLineOfFile = lines.Duplicates.empty();
  if (lines.FirstLineOfFile) {
    lines.SegmentLevelOfFile = static_cast<std::int16_t>(LineLevel(lines.LineRow));
    lines.SegmentNumber = lines.LineNumberField;
  }
  std::int32_t key = AddressKey(s.OwnZone, lines.CurrentNet, number);
  lines.LineKey = SegmentKey(s, lines, number);
  if (lines.Duplicates.count(key)) return 1;
  // A full table records nothing more; keys already in it are still found.
  if (static_cast<int>(lines.Duplicates.size()) < lines.DuplicateCapacity) {
    lines.Duplicates.insert(key);
  } else if (!lines.DuplicatesFullReported) {
    lines.DuplicatesFullReported = true;
    LogMessage(ctx,
               Format("Duplicate table full (%d addresses) in %s - later duplicates are not detected",
                      lines.DuplicateCapacity, lines.FileName.c_str()) +
                   (lines.DuplicateCapacity < kOs2Build.duplicateCapacity ? " - talven2 holds 30000" : ""),
               1, Stamp::kYes);
  }
  return 0;
}

int LineLevel(int row) { return row < 0 ? kLevelNode : row == kLevelHost ? kLevelNetwork : row; }

// Compares whole flag names without regard to case, up to any colon: "IBN:host" counts, while
// "IPX" does not match "IP".
bool CarriesInternetFlag(std::string_view flags) {
  static constexpr std::string_view kInternetFlags[] = {"IBN", "IFC", "ITN", "IVM", "INA", "IP"};
  while (!flags.empty()) {
    // Dropping commas one at a time skips empty flags, so `flag` below has at least one character
    // and the loop always advances.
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

// The result is compared with MinPhone for equality, so returning MinPhone itself is how an
// accepted unpublished number passes.
std::int16_t CountPhoneParts(const ControlSettings& settings, const NodelistEntry& entry) {
  std::string_view keyword = entry.Keyword;
  bool unlisted = !keyword.empty() && (StartsWithNoCase(keyword, "PVT") || StartsWithNoCase(keyword, "DOWN") ||
                                       StartsWithNoCase(keyword, "HOLD"));
  // A node reached over the Internet needs no phone: its unpublished one is
  // as good as a number.
  if (EqualsNoCase(entry.Phone, "-Unpublished-") && (unlisted || CarriesInternetFlag(entry.Flags)))
    return settings.MinPhone;
  // One part, and one more for every '-' after the first character.
  std::string_view phone = entry.Phone;
  // "1-23-456" has 3 parts. Starting at index 1 ignores a leading '-', so "-Unpublished-" without
  // the exception counts as 2.
  int parts = 1;
  for (std::size_t i = 1; i < phone.size(); ++i)
    if (phone[i] == '-') ++parts;
  return static_cast<std::int16_t>(parts);
}

bool IsValidBaudRate(const ControlSettings& settings, const NodelistEntry& entry) {
  long long baud = ParseLeadingNumber(entry.Baud);
  for (std::int32_t rate : settings.BaudRates) {
    // 0 ends a list shorter than the array, so a baud field that reads as 0 is not valid.
    if (rate == 0) break;
    if (rate == baud) return true;
  }
  return false;
}

LineFindings CheckNodelistLine(RunContext& ctx, LineContext& lines, const SegmentFileEntry& segment, CheckMode mode,
                               int duplicate, bool checkIdentity) {
  const ControlSettings& s = ctx.settings;
  NodelistEntry& e = lines.Entry;
  LineFindings found;
  auto note = [&found](std::string text, const char* field, std::string_view value, bool isError) {
    found.Fields.push_back(FieldFinding{std::move(text), field, std::string(value), isError});
  };
  auto error = [&found, &note](const char* text, const char* field, std::string_view value) {
    ++found.ErrorCount;
    found.Text.Append(text);
    note(text, field, value, true);
  };

  if (duplicate == 1) error("<Duplicate NodeNumber> ", "number", e.Number);

  if (checkIdentity) {
    if (segment.Level != lines.SegmentLevelOfFile) {
      found.Identity = IdentityError::kType;
      found.IdentityMessages[0] = "Error Segment file not correct type";
      found.IdentityMessages[1] = Format("%s is configured as %s but is %s", segment.FileName.c_str(),
                                         LevelName(segment.Level), LevelName(lines.SegmentLevelOfFile));
      note("<Segment file not correct type> ", "keyword", e.Keyword, true);
      return found;
    }
    bool byNet = segment.Level >= kLevelHost;
    std::int16_t configured = byNet ? segment.Net : segment.Node;
    if (configured != lines.SegmentNumber) {
      found.Identity = IdentityError::kNumber;
      found.IdentityMessages[0] = "Error Segment file not correct number";
      found.IdentityMessages[1] =
          Format("%s is configured as %s %d but is %s %d", segment.FileName.c_str(), LevelName(segment.Level),
                 configured, LevelName(lines.SegmentLevelOfFile), lines.SegmentNumber);
      note("<Segment file not correct number> ", "number", e.Number, true);
      return found;
    }
  }

  // After its first line a file holds only lines of the levels below its
  // own: a hub's file may not speak for its net, a net's for its region.
  // Such a line is refused and leaves the carried context as it found it,
  // so that the lines after it stay where the published list puts them.
  if (!lines.FirstLineOfFile && LineLevel(lines.LineRow) >= lines.SegmentLevelOfFile) {
    ++found.ErrorCount;
    found.Text.Append("<");
    found.Text.Append(LevelName(lines.LineRow < 0 ? kLevelNode : lines.LineRow));
    found.Text.Append(" line not allowed in a ");
    found.Text.Append(LevelName(lines.SegmentLevelOfFile));
    found.Text.Append(" segment> ");
    note(std::string("<") + LevelName(lines.LineRow < 0 ? kLevelNode : lines.LineRow) + " line not allowed in a " +
             LevelName(lines.SegmentLevelOfFile) + " segment> ",
         "keyword", e.Keyword, true);
    found.LevelError = true;
    if (lines.LineChangedCarry) {
      lines.Restore(lines.BeforeLine);
      lines.LineChangedCarry = false;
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
    if (keywordRow < 0) error("<Unknown Type> ", "keyword", e.Keyword);
  }

  if (keywordRow == kPrivateRow) {
    if (s.Private == kPrivateNone) {
      error("<PVT not allowed at any time> ", "keyword", e.Keyword);
    } else if (s.PvtLevel < lines.CurrentLevel) {
      ++found.ErrorCount;
      found.Text.Append("<PVT not allowed above the ");
      found.Text.Append(LevelName(s.PvtLevel));
      found.Text.Append(" level> ");
      note(std::string("<PVT not allowed above the ") + LevelName(s.PvtLevel) + " level> ", "keyword", e.Keyword, true);
    } else if (mode == CheckMode::kCompile) {
      const FixedText<79>* phone = nullptr;
      if (s.Private == kPrivateHub)
        phone = &lines.HubPhone;
      else if (IsHostPolicy(s.Private))
        phone = &lines.HostPhone;
      else if (s.Private == kPrivateRegion)
        phone = &lines.RegionPhone;
      else if (s.Private == kPrivateZone)
        phone = &lines.ZonePhone;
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
    std::int16_t parts = CountPhoneParts(s, e);
    if (parts != s.MinPhone) {
      const char* text = parts < s.MinPhone ? "<Phone Number too few parts> " : "<Phone Number too many parts> ";
      found.Text.Append(text);
      if (!warningsOnly) ++found.ErrorCount;
      note(text, "phone", e.Phone, !warningsOnly);
    }
  }

  if (!IsValidBaudRate(s, e)) {
    found.Text.Append("<Invalid Baud Rate> ");
    if (!warningsOnly) ++found.ErrorCount;
    note("<Invalid Baud Rate> ", "baud", e.Baud, !warningsOnly);
  }

  if (FlagChecker* checker = lines.flagChecker()) {
    if (checker->CheckFlags(e.Flags) == 1) {
      found.FlagError = true;
      found.Text.Append("<Flags Error> ");
      note("<Flags Error> ", "flags", FaultyFlags(checker->findings(), e.Flags), false);
    }
  }
  return found;
}

LineFindings CheckDataLine(RunContext& ctx, LineContext& lines, std::string& line, const SegmentFileEntry& segment,
                           CheckMode mode, File* output, bool checkIdentity) {
  // Cleaning changes `line`, so it must precede the split that takes the fields from it.
  if (mode == CheckMode::kCompile) CleanLine(line);
  SplitNodelistLine(ctx.settings, lines, line, output);
  // LineNumberValue is read after the split, so a line that opens a net is tested as node 0.
  int duplicate = CheckDuplicateAddress(ctx, lines, lines.Entry.LineNumberValue);
  return CheckNodelistLine(ctx, lines, segment, mode, duplicate, checkIdentity);
}

// Describes the line split last, for example "-- 2:5020/1042 --"; call it before the next line
// replaces the entry.
std::string AddressText(const ControlSettings& settings, const LineContext& lines) {
  return Format("-- %d:%d/%d --", settings.OwnZone, lines.CurrentNet, lines.Entry.LineNumberValue);
}

}  // namespace talven
