#include "core/log.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "base/calendar_names.h"
#include "base/text.h"
#include "core/run_stop.h"

namespace talven {

constexpr std::array<LogEventRow, 77> kLogEventTable = {{
    {LogEntry::kInfoMake, "INFO MAKE  ", 5, 2},
    {LogEntry::kInfoName, "INFO NAME  ", 5, 2},
    {LogEntry::kInfoPublish, "INFO PUBLISH  ", 5, 2},
    {LogEntry::kInfoProcess, "INFO PROCESS  ", 5, 2},
    {LogEntry::kInfoMerge, "INFO MERGE  ", 5, 2},
    {LogEntry::kInfoPrivate, "INFO PRIVATE  ", 5, 2},
    {LogEntry::kInfoMinPhone, "INFO MINPHONE  ", 5, 2},
    {LogEntry::kInfoBaudRate, "INFO BAUDRATE  ", 5, 2},
    {LogEntry::kInfoMaster, "INFO MASTER  ", 5, 2},
    {LogEntry::kInfoUploads, "INFO UPLOADS  ", 5, 2},
    {LogEntry::kInfoMailFiles, "INFO MAILFILES  ", 5, 2},
    {LogEntry::kInfoUpdate, "INFO UPDATE  ", 5, 2},
    {LogEntry::kInfoBadFiles, "INFO BADFILES  ", 5, 2},
    {LogEntry::kInfoOutFile, "INFO OUTFILE  ", 5, 2},
    {LogEntry::kInfoOutPath, "INFO OUTPATH  ", 5, 2},
    {LogEntry::kInfoThreshold, "INFO THRESHOLD  ", 5, 2},
    {LogEntry::kInfoArc, "INFO ARC  ", 5, 2},
    {LogEntry::kInfoOutDiff, "INFO OUTDIFF  ", 5, 2},
    {LogEntry::kInfoCleanup, "INFO CLEANUP  ", 5, 2},
    {LogEntry::kInfoNetAddress, "INFO NETADDRESS  ", 5, 2},
    {LogEntry::kInfoMessages, "INFO MESSAGES  ", 5, 2},
    {LogEntry::kInfoSubmit, "INFO SUBMIT  ", 5, 2},
    {LogEntry::kInfoNotify, "INFO NOTIFY  ", 5, 2},
    {LogEntry::kInfoCopyRight, "INFO COPYRIGHT  ", 5, 2},
    {LogEntry::kInfoProlog, "INFO PROLOG  ", 5, 2},
    {LogEntry::kInfoEpilog, "INFO EPILOG  ", 5, 2},
    {LogEntry::kInfoComments, "INFO COMMENTS  ", 5, 2},
    {LogEntry::kInfoData, "INFO DATA  ", 5, 2},
    {LogEntry::kInfoFiles, "INFO FILES  ", 5, 2},
    {LogEntry::kInfoFlags, "INFO FLAGS  ", 5, 2},
    {LogEntry::kInfoPvtLevel, "INFO PVTlevel  ", 5, 2},
    {LogEntry::kAbortConfiguration, "ABORT -- Errors in configuration file", 0, 0},
    {LogEntry::kMakeError, "MAKE control statement error ", 0, 0},
    {LogEntry::kNameError, "NAME control statement error ", 0, 0},
    {LogEntry::kPublishError, "PUBLISH control statement error ", 0, 0},
    {LogEntry::kProcessError, "PROCESS control statement error ", 0, 0},
    {LogEntry::kMergeError, "MERGE control statement error ", 0, 0},
    {LogEntry::kPrivateError, "PRIVATE control statement error ", 0, 0},
    {LogEntry::kMinPhoneError, "MINPHONE control statement error ", 0, 0},
    {LogEntry::kBaudRateError, "BAUDRATE control statement error ", 0, 0},
    {LogEntry::kMasterError, "MASTER control statement error ", 0, 0},
    {LogEntry::kUploadsError, "UPLOADS control statement error ", 0, 0},
    {LogEntry::kMailFilesError, "MAILFILES control statement error ", 0, 0},
    {LogEntry::kUpdateError, "UPDATE control statement error ", 0, 0},
    {LogEntry::kBadFilesError, "BADFILES control statement error ", 0, 0},
    {LogEntry::kOutFileError, "OUTFILE control statement error ", 0, 0},
    {LogEntry::kOutPathError, "OUTPATH control statement error ", 0, 0},
    {LogEntry::kThresholdError, "THRESHOLD control statement error ", 0, 0},
    {LogEntry::kArcError, "ARC control statement error ", 0, 0},
    {LogEntry::kOutDiffError, "OUTDIFF control statement error ", 0, 0},
    {LogEntry::kCleanupError, "CLEANUP control statement error ", 0, 0},
    {LogEntry::kNetAddressError, "NETADDRESS control statement error ", 0, 0},
    {LogEntry::kNetAddressInvalid, "NETADDRESS Invalid net address ", 0, 0},
    {LogEntry::kMessagesError, "MESSAGES control statement error ", 0, 0},
    {LogEntry::kSubmitError, "SUBMIT control statement error ", 0, 0},
    {LogEntry::kNotifyError, "NOTIFY control statement error ", 0, 0},
    {LogEntry::kCopyRightError, "COPYRIGHT control statement error ", 0, 0},
    {LogEntry::kPrologError, "PROLOG control statement error ", 0, 0},
    {LogEntry::kEpilogError, "EPILOG control statement error ", 0, 0},
    {LogEntry::kCommentsError, "COMMENTS control statement error ", 0, 0},
    {LogEntry::kDataError, "DATA control statement error ", 0, 0},
    {LogEntry::kDataCommentIgnored, "DATA Comment Line Ignored ", 5, 2},
    {LogEntry::kFilesError, "FILES control statement error ", 0, 0},
    {LogEntry::kFilesInvalidSegmentType, "FILES error invalid segment type ", 0, 0},
    {LogEntry::kFilesInvalidFileName, "FILES error invalid file name ", 0, 0},
    {LogEntry::kLogLevelError, "Loglevel Control Line error ", 0, 0},
    {LogEntry::kCompressError, "Compress Control Line error ", 0, 0},
    {LogEntry::kPvtLevelError, "PVTlevel Control Line error ", 0, 0},
    {LogEntry::kUnknownStatement, "Unknown control statement ", 0, 0},
    {LogEntry::kRunStarted, "SYSTEM Start-up", 0, 1},
    {LogEntry::kRunFinished, "SYSTEM Finish ", 0, 1},
    {LogEntry::kControlFileProcessing, "SYSTEM Control File Processing ", 4, 1},
    {LogEntry::kCommandLine, "SYSTEM Command Line ", 5, 1},
    {LogEntry::kAbortCommandLine, "ABORT -- Errors in Command line", 0, 0},
    {LogEntry::kMaxAgeError, "MAXAGE control statement error", 0, 0},
    {LogEntry::kMaxFilesReached, "Error - Max submission FILES reached.", 0, 0},
    {static_cast<LogEntry>(kLogEventCount), nullptr, 99, 0},
}};

namespace {

// LogEvent finds an entry's row by its number.
constexpr bool RowsStandAtTheirEntries() {
  for (int n = 0; n < kLogEventCount; ++n)
    if (kLogEventTable[static_cast<std::size_t>(n)].entry != static_cast<LogEntry>(n)) return false;
  return true;
}
static_assert(RowsStandAtTheirEntries());

}  // namespace

char SeverityLetter(int level) {
  switch (level) {
    case 0: return '!';
    case 1: return '*';
    case 2: return '+';
    case 3: return ':';
    case 4: return '#';
    default: return ' ';
  }
}

namespace {

// PutTwoDigits for a value outside 0..99.
char* PutOtherNumber(char* out, int value) {
  if (value >= 1000 && value < 10000) {  // a year
    out[0] = static_cast<char>('0' + value / 1000);
    out[1] = static_cast<char>('0' + value / 100 % 10);
    out[2] = static_cast<char>('0' + value / 10 % 10);
    out[3] = static_cast<char>('0' + value % 10);
    return out + 4;
  }
  return AppendDecimal(out, value, 2);
}

// Puts `value` at `out` as printf's "%02d" would; gives the end. Inline:
// each stamp puts five numbers, nearly all of two digits.
inline char* PutTwoDigits(char* out, int value) {
  if (value < 0 || value >= 100) return PutOtherNumber(out, value);
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
  return out + 2;
}

// Room for the longest stamp: the letter, five numbers of up to 11
// characters, the month's abbreviation and the punctuation.
constexpr std::size_t kStampRoom = sizeof(LogStampMemo::text);
static_assert(kStampRoom >= 2 + 5 * 11 + 32 + 8);

// A log line up to this size is put together on the stack.
constexpr std::size_t kLineRoom = 640;

bool SameTime(const LocalTime& a, const LocalTime& b) {
  return a.second == b.second && a.minute == b.minute && a.hour == b.hour && a.day == b.day && a.month == b.month &&
         a.year == b.year;
}

// "%02d-%s-%02d %02d:%02d:%02d - " of `now`, built without printf into `out`
// (kStampRoom bytes); gives its length.
std::size_t PutStampTime(char* out, const LocalTime& now) {
  char* p = out;
  p = PutTwoDigits(p, now.day);
  *p++ = '-';
  std::string_view month = MonthAbbreviation(now.month);
  month = month.substr(0, 32);
  p = std::copy(month.begin(), month.end(), p);
  *p++ = '-';
  p = PutTwoDigits(p, now.year);
  *p++ = ' ';
  p = PutTwoDigits(p, now.hour);
  *p++ = ':';
  p = PutTwoDigits(p, now.minute);
  *p++ = ':';
  p = PutTwoDigits(p, now.second);
  *p++ = ' ';
  *p++ = '-';
  *p++ = ' ';
  return static_cast<std::size_t>(p - out);
}

// "%c %02d-%s-%02d %02d:%02d:%02d - " of severity and local time into `out`
// (kStampRoom bytes); gives the stamp's length. A busy run stamps every log
// line, nearly all within the second of the line before: the time part is
// put together once per second shown and copied while the clock shows the
// same one. StampNumbersOfAnyWidthAreWrittenAsPrintfWould and
// StampFollowsEveryChangeOfTheClock hold the stamp to printf.
std::size_t PutStamp(char* out, RunContext& ctx, int level) {
  LocalTime now = ctx.platform.Now();
  LogStampMemo& memo = ctx.logStamp;
  if (!memo.valid || !SameTime(memo.time, now)) {
    memo.size = PutStampTime(memo.text, now);
    memo.time = now;
    memo.valid = true;
  }
  out[0] = SeverityLetter(level);
  out[1] = ' ';
  std::memcpy(out + 2, memo.text, memo.size);
  return memo.size + 2;
}

// TALVEN.LOG as the run writes it: lines are gathered in memory and handed
// to the file in blocks of whole lines, one system write each, so that a
// busy run does not pay a write per line and a line appended by another
// process still never lands inside one of ours. A line arrives whole, in
// one write, appended to the block, which goes to the file once it holds
// kBlock bytes and ends with a line end. The start of an external program
// (which may write to the log too), a stop and the end of the run flush
// what is pending (see FlushLog, CloseLog); a run killed outright loses at
// most the last block of lines. A level-0 line waits like any other: it is
// on the console at once, and a run that writes many of them (a receipt
// for every zone of the world list) paid a write for each.
// The file below buffers too, but in blocks that may end inside a line;
// LinesGoInBlocksOfWholeLinesAndAllArriveByAFlush holds this.
class BufferedLog final : public File {
 public:
  explicit BufferedLog(std::unique_ptr<File> file) : file_(std::move(file)) { pending_.reserve(2 * kBlock); }
  ~BufferedLog() override { Drain(); }

  bool ReadLine(std::string& line, std::size_t capacity) override {
    Drain();
    return file_->ReadLine(line, capacity);
  }
  std::size_t Read(void* buffer, std::size_t size) override {
    Drain();
    return file_->Read(buffer, size);
  }
  bool Write(std::string_view data) override {
    pending_.append(data);
    if (pending_.size() >= kBlock && pending_.back() == '\n') Drain();
    return !file_->WriteFailed();
  }
  bool Seek(std::int64_t offset, Whence whence) override {
    Drain();
    return file_->Seek(offset, whence);
  }
  std::int64_t Tell() override {
    Drain();
    return file_->Tell();
  }
  bool AtEnd() const override { return file_->AtEnd(); }
  bool WriteFailed() const override { return file_->WriteFailed(); }
  bool Close() override {
    Drain();
    return file_->Close();
  }
  bool Flush() override {
    Drain();
    return !file_->WriteFailed();
  }

 private:
  static constexpr std::size_t kBlock = 4096;

  void Drain() {
    if (pending_.empty()) return;
    file_->Write(pending_);
    file_->Flush();
    pending_.clear();
  }

  std::unique_ptr<File> file_;
  std::string pending_;
};

bool AnyNeedsEscape(std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces)
    for (char c : piece)
      if (IsControlByte(c)) return true;
  return false;
}

// The pieces one after the other, each control byte written as \xNN: a
// name or line from another coordinator can then neither start a line of
// its own in the log nor send escape sequences to a terminal.
void AppendEscapedPieces(std::string& out, std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) AppendEscaped(out, piece);
}

void WriteLog(RunContext& ctx, std::string_view text) {
  // Write errors on the log are not looked at: the run goes on without it.
  if (ctx.log) ctx.log->Write(text);
}

void WriteStamp(RunContext& ctx, int level) {
  char stamp[kStampRoom];
  WriteLog(ctx, std::string_view(stamp, PutStamp(stamp, ctx, level)));
}

}  // namespace

bool SystemErrorKnown(int error) { return error >= 0 && error <= 39; }

int OpenLog(RunContext& ctx) {
  std::unique_ptr<File> file = ctx.platform.Open("TALVEN.LOG", OpenMode::kAppend, FileForm::kText);
  if (file) {
    ctx.log = std::make_unique<BufferedLog>(std::move(file));
    return 0;
  }
  int error = ctx.platform.LastError();
  std::string message = SystemErrorKnown(error) ? Format("Critial Error - Can not open TALVEN.LOG <%s>",
                                                         ctx.platform.ErrorText(error).c_str())
                                                : std::string("Critial Error - Can not open TALVEN.LOG <?}");
  LogMessage(ctx, message, 0, Stamp::kYes);
  return 254;
}

void FlushLog(RunContext& ctx) {
  if (ctx.log) ctx.log->Flush();
}

int CloseLog(RunContext& ctx) {
  if (!ctx.log) return 0;
  bool ok = ctx.log->Close();
  ctx.log.reset();
  return ok ? 0 : 1;
}

void LogMessage(RunContext& ctx, std::initializer_list<std::string_view> pieces, int level, Stamp stamp) {
  if (level > ctx.settings.LogLevel) return;
  // The line is put together first and handed to the log in one write: a
  // busy run logs a line of some ten pieces for every faulty nodelist line.
  char stampText[kStampRoom];
  std::size_t stampSize = stamp == Stamp::kYes ? PutStamp(stampText, ctx, level) : 0;
  if (AnyNeedsEscape(pieces)) {
    // The line end is the only control byte of a log line.
    std::string line(stampText, stampSize);
    AppendEscapedPieces(line, pieces);
    line.push_back('\n');
    WriteLog(ctx, line);
    if (level == 0) {
      ctx.mustSeeLines.push_back(line.substr(stampSize, line.size() - stampSize - 1));
      ctx.platform.Console(line.substr(stampSize));
    }
    return;
  }
  std::size_t size = stampSize + 1;
  for (std::string_view piece : pieces) size += piece.size();
  char room[kLineRoom];
  std::string longer;
  char* start = room;
  if (size > sizeof room) {
    longer.resize(size);
    start = longer.data();
  }
  char* p = std::copy(stampText, stampText + stampSize, start);
  for (std::string_view piece : pieces) p = std::copy(piece.begin(), piece.end(), p);
  *p++ = '\n';
  WriteLog(ctx, std::string_view(start, static_cast<std::size_t>(p - start)));
  if (level == 0) {
    ctx.mustSeeLines.emplace_back(start + stampSize, static_cast<std::size_t>(p - start) - stampSize - 1);
    ctx.platform.Console(std::string_view(start + stampSize, static_cast<std::size_t>(p - start) - stampSize));
  }
}

void ConsoleLine(RunContext& ctx, std::initializer_list<std::string_view> pieces) {
  std::string line;
  AppendEscapedPieces(line, pieces);
  line.push_back('\n');
  ctx.platform.Console(line);
}

void LogEvent(RunContext& ctx, LogEntry entry, int line) {
  auto number = static_cast<std::size_t>(entry);
  if (number >= static_cast<std::size_t>(kLogEventCount)) return;
  const LogEventRow& row = kLogEventTable[number];
  if (row.level > ctx.settings.LogLevel) return;
  if (entry == LogEntry::kRunStarted) WriteLog(ctx, "\n");
  WriteStamp(ctx, row.level);
  switch (row.form) {
    case 0:
      if (line >= 1) {
        std::string text = Format("%-45.45s Line #%d\n", row.text, line);
        WriteLog(ctx, text);
        ctx.platform.Console(text);
        std::string_view name = row.text;
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        ctx.mustSeeLines.push_back(Format("%.*s Line #%d", static_cast<int>(name.size()), name.data(), line));
      } else {
        WriteLog(ctx, Format("%-45.45s\n", row.text));
        ctx.platform.Console(Format("%-45.45s \n", row.text));
        ctx.mustSeeLines.emplace_back(row.text);
      }
      break;
    case 1:
      WriteLog(ctx, Format("%-45.45s\n", row.text));
      break;
    default: WriteLog(ctx, Format("%-18.18s", row.text)); break;
  }
}

void ConfigurationStop(RunContext& ctx) {
  LogEvent(ctx, LogEntry::kAbortConfiguration, 0);
  LogEvent(ctx, LogEntry::kRunFinished, 0);
  CloseLog(ctx);
  throw RunStop{255};
}

}  // namespace talven
