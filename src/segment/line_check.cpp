#include "segment/line_check.h"

#include <cstring>

#include "base/text.h"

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

}  // namespace

LineContext::LineContext(RunContext& ctx) : duplicateCapacity(ctx.variant.duplicateCapacity) {
  if (ctx.settings.Flags == 'Y' || ctx.settings.AutoFlag == 'Y') flagChecker_ = std::make_unique<FlagChecker>(ctx);
  duplicates.reserve(static_cast<std::size_t>(duplicateCapacity > 0 ? duplicateCapacity : 0));
}

LineContext::~LineContext() = default;

void LineContext::StartFile() {
  SegmentLevelOfFile = 0;
  duplicates.clear();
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
  // (earlier blanks already handled) and the character after it.
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ') {
      char next = i + 1 < line.size() ? line[i + 1] : '\0';
      bool commaBefore = !out.empty() && out.back() == ',';
      if (commaBefore || next == ',' || next == ' ') continue;
      out.push_back('_');
      continue;
    }
    out.push_back(static_cast<unsigned char>(c) > 127 ? '?' : c);
  }
  line.swap(out);
}

void SplitNodelistLine(RunContext& ctx, LineContext& lines, std::string_view line, File* output) {
  const ControlSettings& s = ctx.settings;
  NodelistEntry& e = lines.entry;
  e = NodelistEntry{};

  bool leadingComma = !line.empty() && line[0] == ',';
  int row = 0;
  if (!leadingComma) {
    row = MatchLevelRow(line);
    if (row >= 0) lines.CurrentLevel = static_cast<std::int16_t>(row);
  }
  lines.lineRow = row;

  // Fields: runs of commas and line ends count as one separator.
  std::size_t pos = 0;
  auto nextField = [&]() -> std::string_view {
    auto isSeparator = [](char c) { return c == ',' || c == '\r' || c == '\n'; };
    while (pos < line.size() && isSeparator(line[pos])) ++pos;
    std::size_t start = pos;
    while (pos < line.size() && !isSeparator(line[pos])) ++pos;
    return line.substr(start, pos - start);
  };
  if (!leadingComma) e.Keyword = nextField();
  e.Number = nextField();
  e.Name = nextField();
  e.Location = nextField();
  e.Sysop = nextField();
  e.Phone = nextField();
  e.LineNumberValue = ParseInt16(e.Number);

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
  for (std::string_view field = nextField(); !field.empty(); field = nextField()) {
    e.Flags.Append(',');
    e.Flags.Append(field);
    if (e.Flags.size() == e.Flags.kCapacity) break;
  }
}

int CheckDuplicateAddress(RunContext& ctx, LineContext& lines, std::int16_t number) {
  const ControlSettings& s = ctx.settings;
  if (lines.duplicates.empty()) {
    int row = lines.lineRow;
    lines.SegmentLevelOfFile = static_cast<std::int16_t>(row < 0 ? 0 : row == kLevelHost ? kLevelNetwork : row);
    lines.SegmentNumber = ParseInt16(lines.entry.Number);
  }
  std::int32_t key = ParseWrapping32(Format("%d%04d%04d", s.OwnZone, lines.CurrentNet, number));
  if (lines.duplicates.count(key)) return 1;
  // A full table records nothing more; keys already in it are still found.
  if (static_cast<int>(lines.duplicates.size()) < lines.duplicateCapacity) lines.duplicates.insert(key);
  return 0;
}

std::int16_t CountPhoneParts(RunContext& ctx, const NodelistEntry& entry) {
  std::string_view keyword = entry.Keyword;
  bool unlisted = StartsWithNoCase(keyword, "PVT") || StartsWithNoCase(keyword, "DOWN") ||
                  StartsWithNoCase(keyword, "HOLD");
  if (unlisted && EqualsNoCase(entry.Phone, "-Unpublished-")) return ctx.settings.MinPhone;
  int parts = 1;
  for (std::size_t i = 1; i < entry.Phone.size(); ++i)
    if (entry.Phone[i] == '-') ++parts;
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
        e.Phone = phone->str();
        e.Keyword.clear();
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

std::string RebuiltLine(const NodelistEntry& e, const std::string* flags) {
  std::string out;
  out.reserve(e.Keyword.size() + e.Number.size() + e.Name.size() + e.Location.size() + e.Sysop.size() +
              e.Phone.size() + e.Baud.size() + e.Flags.size() + 8);
  for (const std::string* field : {&e.Keyword, &e.Number, &e.Name, &e.Location, &e.Sysop, &e.Phone}) {
    out += *field;
    out += ',';
  }
  out += e.Baud;
  if (flags) out += *flags;
  else out += e.Flags.view();
  return out;
}

std::string RebuiltFirstPiece(const NodelistEntry& e) {
  return e.Keyword + ',' + e.Number + ',' + e.Name + ',' + e.Location + ',' + e.Sysop;
}

std::string RebuiltSecondPiece(const NodelistEntry& e) {
  return ',' + e.Phone + ',' + e.Baud + std::string(e.Flags.view());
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
