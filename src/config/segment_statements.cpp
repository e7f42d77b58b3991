#include "config/segment_statements.h"

#include <limits>
#include <string>
#include <vector>

#include "base/text.h"
#include "config/control_file.h"
#include "core/log.h"

namespace talven {

namespace {

// Skips spaces but not tabs. A text of nothing but spaces gives an empty view at its end.
std::string_view SkipBlanks(std::string_view text) {
  std::size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? text.substr(text.size()) : text.substr(start);
}

// The text after the next blank of `text`, blanks skipped; false when none.
bool AfterNextBlank(std::string_view text, std::string_view& after) {
  // From "HUB 100 X" this gives "100 X". When nothing but blanks follows, the result is true with
  // an empty rest, so a caller that needs a word must test for that.
  std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return false;
  after = SkipBlanks(text.substr(blank));
  return true;
}

// Has to be asked before narrowing to 16 bits: 40000 would otherwise turn into -25536.
bool FitsInt16(long long value) {
  return value >= std::numeric_limits<std::int16_t>::min() && value <= std::numeric_limits<std::int16_t>::max();
}

std::string_view Token(std::string_view text) { return text.substr(0, static_cast<std::size_t>(TokenLength(text))); }

// A MAKE source file and a DATA block both describe the own segment.
void CheckNoMakeSource(RunContext& ctx) {
  if (ctx.settings.MakeSource.empty()) return;
  LogMessage(ctx, "Master input file and DATA stream both specified", 0, Stamp::kYes);
  ConfigurationStop(ctx);
}

// SegmentCount is the next free row and kMaxSegmentEntry the last usable one, so this must run
// before that row is touched.
void CheckRoomForEntry(RunContext& ctx) {
  if (ctx.settings.SegmentCount > kMaxSegmentEntry) StatementError(ctx, LogEntry::kMaxFilesReached);
}

// What the notify address field of an entry holds.
constexpr std::size_t kNotifyAddressLimit = 14;

// A notify address must name a node that a netmail header can hold, within
// the characters the entry keeps: otherwise every receipt to that hub would
// be lost, or go to an address cut short.
void CheckNotifyAddress(RunContext& ctx, std::string_view word) {
  std::size_t end = 0;
  if (IsNodeAddress(word, &end) && end <= kNotifyAddressLimit) return;
  LogMessage(ctx,
             Format("Invalid notify address %.*s - a node address zone:net/node is expected",
                    static_cast<int>(word.size()), word.data()),
             0, Stamp::kYes);
  StatementError(ctx, LogEntry::kFilesError);
}

// A source file name longer than this does not fit entry 0 of the table.
constexpr std::size_t kFileNameLimit = 13;

}  // namespace

void HandleMake(RunContext& ctx, std::string_view line) {
  ControlSettings& s = ctx.settings;
  StatementValue value = ValueOf(line);
  if (!value.hasBlank) StatementError(ctx, LogEntry::kMakeError);
  int level = MatchLevel(value.rest);
  if (level < 0) StatementError(ctx, LogEntry::kMakeError);
  s.MakeLevel = static_cast<std::uint8_t>(level);
  // Number and source are optional. Clearing them first keeps a later "MAKE HUB" from retaining
  // those of an earlier MAKE.
  s.MakeNumber = 0;
  s.MakeSource.Clear();
  std::string_view numberText;
  if (AfterNextBlank(value.rest, numberText)) {
    long long number = ParseLeadingNumber(numberText);
    if (!FitsInt16(number)) StatementError(ctx, LogEntry::kMakeError);
    s.MakeNumber = static_cast<std::int16_t>(number);
    std::string_view sourceText;
    if (AfterNextBlank(numberText, sourceText)) {
      std::string_view source = Token(sourceText);
      // The name goes into entry 0 of the segment table; a cut name would
      // name another file.
      if (source.size() > kFileNameLimit) StatementError(ctx, LogEntry::kMakeError);
      s.MakeSource = NativePath(source);
    }
  }
  LogEvent(ctx, LogEntry::kInfoMake, 0);
  LogMessage(ctx, Format("%s [%d] [%s]", LevelName(level), s.MakeNumber, s.MakeSource.c_str()), 5, Stamp::kNo);
}

// With a MAKE source already given, the run stops here, before a data line is copied.
void HandleDataStatement(RunContext& ctx) { CheckNoMakeSource(ctx); }

void HandleDataLine(RunContext& ctx, std::string_view line, File& dataFile) {
  CheckNoMakeSource(ctx);
  std::string text(line);
  // A last line of the control file may lack its line end; adding it keeps one record per line in
  // the temporary file.
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  dataFile.Write(text);
  // One number is added per line written, in the same order; DataLineNumber relies on this.
  ctx.dataLineNumbers.push_back(ctx.settings.LineNumber);
}

// Counter 2 stands for the first data line. With the stored numbers 30 and 31, counter 3 gives 31,
// while 1 and 4 give 0 because no line belongs to them.
int DataLineNumber(const RunContext& ctx, int counter) {
  const std::vector<std::int16_t>& numbers = ctx.dataLineNumbers;
  if (counter < 2 || static_cast<std::size_t>(counter - 2) >= numbers.size()) return 0;
  return numbers[static_cast<std::size_t>(counter - 2)];
}

void HandleFilesStatement(RunContext& ctx) { CheckRoomForEntry(ctx); }

void HandleFilesLine(RunContext& ctx, std::string_view line) {
  ControlSettings& s = ctx.settings;
  CheckRoomForEntry(ctx);
  SegmentFileEntry& entry = ctx.segments[static_cast<std::size_t>(s.SegmentCount)];

  int level = MatchLevel(line);
  if (level < 0) StatementError(ctx, LogEntry::kFilesInvalidSegmentType);
  entry.Level = static_cast<std::int16_t>(level);

  std::string_view numberText;
  if (!AfterNextBlank(line, numberText)) StatementError(ctx, LogEntry::kFilesError);
  if (level >= s.MakeLevel) {
    LogEvent(ctx, LogEntry::kFilesInvalidSegmentType, s.LineNumber);
    LogMessage(ctx, Format("A %s segment can not contain a %s segment", LevelName(s.MakeLevel), LevelName(level)), 0,
               Stamp::kYes);
    ConfigurationStop(ctx);
  }

  long long number = ParseLeadingNumber(numberText);
  if (!FitsInt16(number)) StatementError(ctx, LogEntry::kFilesError);
  auto n = static_cast<std::int16_t>(number);
  switch (level) {
    case kLevelNode:
    case kLevelHub:
      entry.Zone = s.OwnZone;
      entry.Net = s.OwnNet;
      entry.Node = n;
      break;
    case kLevelZone:
      entry.Zone = n;
      entry.Net = n;
      entry.Node = 0;
      break;
    default:
      entry.Zone = s.OwnZone;
      entry.Net = n;
      entry.Node = 0;
      break;
  }

  std::string_view nameText;
  if (!AfterNextBlank(numberText, nameText)) StatementError(ctx, LogEntry::kFilesError);
  std::string_view fileName = Token(nameText);
  if (fileName.empty()) StatementError(ctx, LogEntry::kFilesError);
  entry.FileName = NativePath(fileName);
  if (fileName.size() >= 14) {
    LogEvent(ctx, LogEntry::kFilesInvalidFileName, s.LineNumber);
  } else {
    LogInfo(ctx, LogEntry::kInfoFiles, entry.FileName.view());
  }

  std::string_view rest;
  if (AfterNextBlank(nameText, rest)) {
    std::size_t end = rest.find_first_of(" \r\n");
    std::string_view word = rest.substr(0, end);
    // The first word is the notify address when it is one: a '/' outside a
    // submitter's name.
    bool address = !word.empty() && word[0] != '<' && word.find('/') != std::string_view::npos;
    if (address) CheckNotifyAddress(ctx, word);
    entry.NotifyAddress = address ? word : word.substr(0, 0);
    entry.SubmitterName = BracketedName(rest);
  }
  ++s.SegmentCount;
}

}  // namespace talven
