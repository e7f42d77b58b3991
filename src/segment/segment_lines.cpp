#include "segment/segment_lines.h"

#include <vector>

#include "base/text.h"
#include "flags/flag_check.h"

namespace talven {

bool IsDataLine(std::string_view line) {
  if (line.empty() || line[0] == ';') return false;
  return !(line == "\n" || line == "\r\n" || line == "\r");
}

const char* LevelNameOf(int level) {
  for (const LevelRow& row : kLevelTable) {
    if (!row.name) break;
    if (row.number == level) return row.name;
  }
  return "";
}

int ShownNumberOf(const SegmentFileEntry& entry) { return entry.Level <= kLevelHub ? entry.Node : entry.Net; }

int DataStatementLine(RunContext&) { return 0; }

// Interim line checks, until the shared nodelist line checks are in place.
struct SegmentLineChecker::State {
  int currentNet = 0;
  int currentLevel = 0;
  int levelOfFile = 0;
  int segmentNumber = 0;
  std::vector<std::int32_t> seen;
};

SegmentLineChecker::SegmentLineChecker(RunContext& ctx, FlagChecker* flags, PassMode mode)
    : ctx_(ctx), flags_(flags), mode_(mode), state_(std::make_unique<State>()) {}

SegmentLineChecker::~SegmentLineChecker() = default;

void SegmentLineChecker::BeginFile() {
  state_->levelOfFile = 0;
  state_->seen.clear();
}

namespace {

int MatchLevel(std::string_view line) {
  for (const LevelRow& row : kLevelTable) {
    if (!row.name) break;
    if (StartsWithNoCase(line, row.name)) return row.number;
  }
  return -1;
}

}  // namespace

LineVerdict SegmentLineChecker::Check(const std::string& line, const SegmentFileEntry& entry, bool identityKnown) {
  const ControlSettings& s = ctx_.settings;
  State& st = *state_;
  LineVerdict v;
  int row = line[0] == ',' ? 0 : MatchLevel(line);
  if (row > 0) st.currentLevel = row;
  std::vector<std::string> fields;
  std::string field;
  for (char c : line) {
    if (c == ',' || c == '\r' || c == '\n') {
      if (!field.empty()) fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  if (!field.empty()) fields.push_back(field);
  std::size_t next = 0;
  auto take = [&]() { return next < fields.size() ? fields[next++] : std::string(); };
  std::string keyword = line[0] == ',' ? std::string() : take();
  std::string number = take(), name = take(), location = take(), sysop = take(), phone = take(), baud = take();
  std::string flags;
  while (next < fields.size()) flags += "," + fields[next++];
  int value = static_cast<int>(ParseLeadingNumber(number));
  if (row == 0 || row == 1) {
    if (st.currentNet == 0) st.currentNet = s.OwnNet;
  } else if (row >= 2 && row <= 5) {
    st.currentNet = value;
    value = 0;
  }
  bool first = st.seen.empty();
  if (first) {
    int level = MatchLevel(line);
    st.levelOfFile = level < 0 ? 0 : (level == kLevelHost ? kLevelNetwork : level);
    st.segmentNumber = static_cast<int>(ParseLeadingNumber(number));
  }
  std::int32_t key = static_cast<std::int32_t>(ParseLeadingNumber(Format("%d%04d%04d", s.OwnZone, st.currentNet, value)));
  bool duplicate = false;
  for (std::int32_t k : st.seen) duplicate = duplicate || k == key;
  if (!duplicate && static_cast<int>(st.seen.size()) < ctx_.variant.duplicateCapacity) st.seen.push_back(key);

  v.zone = s.OwnZone;
  v.currentNet = st.currentNet;
  v.lineNumber = value;
  v.head = keyword + "," + number + "," + name + "," + location + "," + sysop;
  v.tail = "," + phone + "," + baud + flags;
  if (duplicate) {
    ++v.errorCount;
    v.findings += "<Duplicate NodeNumber> ";
  }
  if (!identityKnown) {
    if (entry.Level != st.levelOfFile) {
      v.identity = LineVerdict::Identity::kType;
      v.identityMessage = "Error Segment file not correct type";
      v.identityDetail = Format("%s is configured as %s but is %s", entry.FileName.c_str(), LevelNameOf(entry.Level),
                                LevelNameOf(st.levelOfFile));
      return v;
    }
    int configured = entry.Level >= kLevelHost ? entry.Net : entry.Node;
    if (configured != st.segmentNumber) {
      v.identity = LineVerdict::Identity::kNumber;
      v.identityMessage = "Error Segment file not correct number";
      v.identityDetail = Format("%s is configured as %s %d but is %s %d", entry.FileName.c_str(),
                                LevelNameOf(entry.Level), configured, LevelNameOf(st.levelOfFile), st.segmentNumber);
      if (mode_ == PassMode::kTest) return v;
    }
  }
  static const char* const kKeywords[] = {",", "PVT", "DOW", "HOL", "HUB", "HOS", "REG", "ZON"};
  if (!keyword.empty()) {
    bool known = false;
    for (const char* k : kKeywords) known = known || StartsWithNoCase(keyword, k);
    if (!known) {
      ++v.errorCount;
      v.findings += "<Unknown Type> ";
    }
  }
  if (s.MinPhone != 0) {
    int parts = 1;
    for (std::size_t i = 1; i < phone.size(); ++i) parts += phone[i] == '-';
    if (parts != s.MinPhone) {
      v.findings += parts < s.MinPhone ? "<Phone Number too few parts> " : "<Phone Number too many parts> ";
      if (s.Warnings != 'Y') ++v.errorCount;
    }
  }
  long long rate = ParseLeadingNumber(baud);
  bool validBaud = false;
  for (std::int32_t b : s.BaudRates) validBaud = validBaud || (b != 0 && b == rate);
  if (!validBaud) {
    v.findings += "<Invalid Baud Rate> ";
    if (s.Warnings != 'Y') ++v.errorCount;
  }
  if (flags_ && flags_->CheckFlags(flags) == 1) {
    v.flagError = true;
    v.findings += "<Flags Error> ";
  }
  return v;
}

}  // namespace talven
