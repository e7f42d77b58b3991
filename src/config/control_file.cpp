/*
 * Reads the control file line by line, recognises each statement by its first letters and stores
 * its value in ctx.settings. ReadControlFile cleans a line, MatchStatement gives its code and
 * CarryOut passes it to a handler, which usually splits off the value with ValueOf. Lines that
 * match no statement belong to the open DATA or FILES block; outside a block they stop the run.
 * DATA lines go to DATA.TMP, which is opened before the control file and closed after it. Errors
 * leave through StatementError or ConfigurationStop, and the handlers rely on these not returning.
 * Several statements keep their first value, so the order of lines matters.
 */
#include "config/control_file.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "base/text.h"
#include "calendar/day_number.h"
#include "config/segment_statements.h"
#include "config/slips.h"
#include "core/log.h"

namespace talven {

// Each row holds the full word, the letters that suffice to recognise it, and its code. No
// abbreviation is the beginning of another, so the order of rows doesn't decide a match; a new row
// has to keep that, as OUTF, OUTP and OUTD do. The codes must equal those of StatementCode, and
// the null row ends the table.
const std::array<KeywordRow, 41> kStatementTable = {{
    {"MAKE", "MAK", 1},       {"NAME", "NAM", 2},         {"PUBLISH", "PUB", 3},
    {"PROCESS", "PROC", 4},   {"MERGE", "MER", 5},        {"PRIVATE", "PRI", 6},
    {"MINPHONE", "MIN", 7},   {"BAUDRATE", "BAU", 8},     {"MASTER", "MAS", 9},
    {"UPLOADS", "UPL", 10},   {"MAILFILES", "MAI", 11},   {"UPDATE", "UPD", 12},
    {"BADFILES", "BAD", 13},  {"OUTFILE", "OUTF", 14},    {"OUTPATH", "OUTP", 15},
    {"THRESHOLD", "THR", 16}, {"ARC", "ARC", 17},         {"OUTDIFF", "OUTD", 18},
    {"CLEANUP", "CLE", 19},   {"NETADDRESS", "NETA", 20}, {"MESSAGES", "MES", 21},
    {"SUBMIT", "SUB", 22},    {"NOTIFY", "NOT", 23},      {"COPYRIGHT", "COP", 24},
    {"PROLOG", "PROL", 25},   {"EPILOG", "EPI", 26},      {"COMMENTS", "COMM", 27},
    {"DATA", "DAT", 28},      {"FILES", "FIL", 29},       {"LOGLEVEL", "LOG", 30},
    {"COMPRESS", "COMP", 31}, {"FLAGS", "FLAGS", 32},     {"AUTO-FLAG", "AUTO-FLAG", 33},
    {"WARNINGS", "WARN", 34}, {"PVTLEVEL", "PVTL", 35},   {"MAXAGE", "MAX", 36},
    {"SIZELIMIT", "SIZ", 37}, {"UNPACKTIME", "UNP", 38},  {"ERRORLIST", "ERR", 39},
    {"REPORT", "REPO", 40},   {nullptr, nullptr, 99},
}};

// HandlePrivate stores the code of the matched row and logs its full word, so an abbreviated value
// still shows in full.
const std::array<KeywordRow, 7> kPrivateTable = {{
    {"NONE", "NON", kPrivateNone},
    {"HUB", "HUB", kPrivateHub},
    {"HOST", "HOS", kPrivateHost},
    {"REGION", "REG", kPrivateRegion},
    {"ZONE", "ZON", kPrivateZone},
    {"OK", "OK", kPrivateOk},
    {nullptr, nullptr, 99},
}};

// ParseNotify pairs the first three rows by position with its own array of options, so rows can't
// be reordered here alone. It searches for the abbreviation, not the full word.
const std::array<KeywordRow, 4> kNotifyKindTable = {{
    {"RECEIPT", "REC", 1},
    {"ERRORS", "ERR", 2},
    {"SELF", "SEL", 3},
    {nullptr, nullptr, 99},
}};

// The position of a row selects the flag it sets in HandleSubmit and ParseNotify, whose arrays run
// crash, hold, intl, normal. A change of order here has to be made in both.
const std::array<KeywordRow, 5> kMessageAttributeTable = {{
    {"CRASH", "CRA", 1},
    {"HOLD", "HOL", 2},
    {"INTL", "INT", 3},
    {"NORMAL", "NOR", 4},
    {nullptr, nullptr, 99},
}};

namespace {

// Counts up from 1 in the order of kStatementTable, from MAKE as 1 to REPORT as 40. An entry
// inserted in the middle shifts the later ones away from the numbers written in that table.
enum StatementCode {
  kMake = 1,
  kName,
  kPublish,
  kProcess,
  kMerge,
  kPrivate,
  kMinPhone,
  kBaudRate,
  kMaster,
  kUploads,
  kMailFiles,
  kUpdate,
  kBadFiles,
  kOutFile,
  kOutPath,
  kThreshold,
  kArc,
  kOutDiff,
  kCleanup,
  kNetAddress,
  kMessages,
  kSubmit,
  kNotify,
  kCopyRight,
  kProlog,
  kEpilog,
  kComments,
  kData,
  kFiles,
  kLogLevel,
  kCompress,
  kFlags,
  kAutoFlag,
  kWarnings,
  kPvtLevel,
  kMaxAge,
  kSizeLimit,
  kUnpackTime,
  kErrorList,
  kReport,
};

// Tells ReadControlFile who gets a line that is no statement: the DATA handler, the FILES handler
// or, with kNone, nobody, which stops the run.
enum class Block { kNone, kData, kFiles };

// LineNumber stops counting here instead of overflowing, so lines after 32767 are reported with
// that number.
constexpr std::int16_t kMaxLineNumber = std::numeric_limits<std::int16_t>::max();

// The statements that store a path or name taken whole from their value.
struct PathStatement {
  int code;
  // A pointer to the member lets HandlePathStatement serve the whole table; a new path statement
  // needs a row, not a function.
  FixedText<249> ControlSettings::*field;
  std::size_t kept;  // characters kept from the value
  LogEntry errorEntry;
  // Applies when a blank follows the keyword but no value does: kAccepted says nothing, kLogged
  // logs the error entry and goes on, kFatal stops the run. A keyword with no blank at all stops
  // the run whatever stands here.
  enum { kAccepted, kLogged, kFatal } onEmpty;
  LogEntry infoEntry;
};

// OUTFILE and OUTDIFF keep 14 characters, so NODELISTLONG.TXT would be stored as NODELISTLONG.T.
// The other rows keep up to the full 249 of the field.
constexpr PathStatement kPathStatements[] = {
    {kMaster, &ControlSettings::Master, 249, LogEntry::kMasterError, PathStatement::kLogged, LogEntry::kInfoMaster},
    {kUploads, &ControlSettings::Uploads, 249, LogEntry::kUploadsError, PathStatement::kLogged, LogEntry::kInfoUploads},
    {kMailFiles, &ControlSettings::MailFiles, 249, LogEntry::kMailFilesError, PathStatement::kFatal,
     LogEntry::kInfoMailFiles},
    {kUpdate, &ControlSettings::Update, 249, LogEntry::kUpdateError, PathStatement::kFatal, LogEntry::kInfoUpdate},
    {kBadFiles, &ControlSettings::BadFiles, 249, LogEntry::kBadFilesError, PathStatement::kFatal,
     LogEntry::kInfoBadFiles},
    {kOutFile, &ControlSettings::OutFile, 14, LogEntry::kOutFileError, PathStatement::kFatal, LogEntry::kInfoOutFile},
    {kOutPath, &ControlSettings::OutPath, 249, LogEntry::kOutPathError, PathStatement::kFatal, LogEntry::kInfoOutPath},
    {kOutDiff, &ControlSettings::OutDiff, 14, LogEntry::kOutDiffError, PathStatement::kAccepted,
     LogEntry::kInfoOutDiff},
    {kMessages, &ControlSettings::Messages, 249, LogEntry::kMessagesError, PathStatement::kFatal,
     LogEntry::kInfoMessages},
};

// COPYRIGHT, PROLOG, EPILOG and COMMENTS: a file name that may be switched off.
struct TextFileStatement {
  int code;
  FixedText<249> ControlSettings::*field;
  LogEntry errorEntry;
  LogEntry infoEntry;
  // Null for COMMENTS, which has no default and therefore stays empty.
  const char* initial;      // the name taken back when the value is empty
  const char* emptyNotice;  // logged after the error entry
};

constexpr TextFileStatement kTextFileStatements[] = {
    {kCopyRight, &ControlSettings::CopyRight, LogEntry::kCopyRightError, LogEntry::kInfoCopyRight, "CPRRIGHT.TXT",
     "Assuming default CopyRight CPYRIGHT.TXT"},
    {kProlog, &ControlSettings::Prolog, LogEntry::kPrologError, LogEntry::kInfoProlog, "PROLOG.TXT",
     "Assuming default Prolog PROLOG.TXT"},
    {kEpilog, &ControlSettings::Epilog, LogEntry::kEpilogError, LogEntry::kInfoEpilog, "EPILOG.TXT",
     "Assuming default Epilog EPILOG.TXT"},
    {kComments, &ControlSettings::Comments, LogEntry::kCommentsError, LogEntry::kInfoComments, nullptr, "No File Name"},
};

// Leading blanks removed, then cut at the first ';' (the line end goes too).
std::string_view PrepareLine(std::string_view raw) {
  // "  MAKE HUB 5 ; x" becomes "MAKE HUB 5 ", with the blank before the semicolon kept. Tabs don't
  // count as leading blanks. The result points into the caller's text and is good only as long as
  // that text is unchanged.
  std::size_t start = raw.find_first_not_of(' ');
  if (start == std::string_view::npos) return raw.substr(raw.size());
  raw.remove_prefix(start);
  std::size_t semicolon = raw.find(';');
  if (semicolon != std::string_view::npos) raw = raw.substr(0, semicolon);
  return raw;
}

std::string_view SkipBlanks(std::string_view text) {
  std::size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? text.substr(text.size()) : text.substr(start);
}

// Asked before a parsed number is narrowed to a 16-bit field, because the cast itself would change
// a larger value without a sign of it.
bool FitsInt16(long long value) {
  return value >= std::numeric_limits<std::int16_t>::min() && value <= std::numeric_limits<std::int16_t>::max();
}

bool FitsInt32(long long value) {
  return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

// Also refuses a sign, so address parts such as "-1" don't pass as numbers.
bool StartsWithDigit(std::string_view text) { return !text.empty() && text[0] >= '0' && text[0] <= '9'; }

// The text as the user wrote it, without the line end.
std::string_view AsWritten(std::string_view text) {
  std::size_t end = text.find_last_not_of(" \r\n");
  return end == std::string_view::npos ? text.substr(0, 0) : text.substr(0, end + 1);
}

// A decimal number and nothing else: the value is taken as the user meant it.
bool IsWholeNumber(std::string_view text) {
  // One leading sign is allowed, but a sign alone or an empty text is no number: "+5" passes,
  // "12x" and "-" don't.
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A value that was read as something other than what stands there (a
// number with letters after it, a list cut at a blank) is named in the log
// with what was taken, so that the user sees why the run does what it does.
void NoteValueTaken(RunContext& ctx, const char* keyword, std::string_view read, std::string_view taken) {
  // The views aren't null-terminated, so they are printed with an explicit length.
  NoteSlip(ctx, Format("%s value <%.*s> taken as <%.*s> Line #%d", keyword, static_cast<int>(read.size()), read.data(),
                       static_cast<int>(taken.size()), taken.data(), ctx.settings.LineNumber));
}

// A number kept within its range: a value outside it is noted with what
// was taken.
long long Clamped(RunContext& ctx, const char* keyword, long long value, long long low, long long high) {
  // Needs low to be no greater than high, as std::clamp does. SIZELIMIT 5000 with the range
  // 1..2047 gives 2047 and a note; a value within the range gives no note.
  long long taken = std::clamp(value, low, high);
  if (taken != value)
    NoteSlip(ctx, Format("%s %lld is outside %lld..%lld, taken as %lld Line #%d", keyword, value, low, high, taken,
                         ctx.settings.LineNumber));
  return taken;
}

// Takes the number at the start of a statement's value, noting it when more
// than a number stands there.
long long NumberValue(RunContext& ctx, const char* keyword, const StatementValue& value) {
  // "12x" is read as 12 and noted. The range is left to the caller, since the limits differ
  // between statements.
  long long number = ParseLeadingNumber(value.token);
  if (!IsWholeNumber(value.token)) NoteValueTaken(ctx, keyword, value.token, Format("%lld", number));
  return number;
}

void CriticalOpenMessage(RunContext& ctx, const std::string& known, const std::string& unknown) {
  // The error belongs to the platform call made last, so this has to run before another call can
  // replace it.
  int error = ctx.platform.LastError();
  LogMessage(ctx, SystemErrorKnown(error) ? known : unknown, 0, Stamp::kYes);
}

void HandlePathStatement(RunContext& ctx, const PathStatement& statement, std::string_view line) {
  StatementValue value = ValueOf(line);
  // Without a blank there is no value to take, as in a line holding just MASTER.
  if (!value.hasBlank) StatementError(ctx, statement.errorEntry);
  FixedText<249>& field = ctx.settings.*statement.field;
  // The value is cut to its permitted length first and then turned into a native path, for example
  // "new\" into "new/". A repeated statement replaces the earlier value.
  field = NativePath(value.token.substr(0, statement.kept));
  if (field.empty()) {
    if (statement.onEmpty == PathStatement::kFatal) StatementError(ctx, statement.errorEntry);
    if (statement.onEmpty == PathStatement::kLogged) LogEvent(ctx, statement.errorEntry, ctx.settings.LineNumber);
  }
  LogInfo(ctx, statement.infoEntry, field.view());
}

void HandleTextFileStatement(RunContext& ctx, const TextFileStatement& statement, std::string_view line) {
  StatementValue value = ValueOf(line);
  FixedText<249>& field = ctx.settings.*statement.field;
  // Unlike the path statements, a keyword without a blank is no error here: the name already in
  // the field stays, and the defaults below apply only if that is empty.
  if (value.hasBlank) field = NativePath(value.token);
  if (field.empty()) {
    LogEvent(ctx, statement.errorEntry, ctx.settings.LineNumber);
    LogMessage(ctx, statement.emptyNotice, 5, Stamp::kYes);
    // The notice announces the default, so the default is what is used.
    if (statement.initial) field = statement.initial;
  }
  // COMMENTS is logged even when empty, because no default fills its field.
  if (!field.empty() || statement.code == kComments) LogInfo(ctx, statement.infoEntry, field.view());
}

void HandleWeekday(RunContext& ctx, std::string_view line, LogEntry errorEntry, LogEntry infoEntry,
                   FixedText<9>& field) {
  StatementValue value = ValueOf(line);
  if (!value.hasBlank) StatementError(ctx, errorEntry);
  int day = MatchWeekday(value.token);
  if (day < 0) StatementError(ctx, errorEntry);
  // Stores the table's full name instead of the user's spelling, so an abbreviated day becomes
  // "Friday". MatchWeekday returns the row's number and it's used here as an index, so the numbers
  // in kWeekdayTable must equal the row positions.
  field = kWeekdayTable[static_cast<std::size_t>(day)].name;
  LogInfo(ctx, infoEntry, field.view());
}

void HandleProcess(RunContext& ctx, std::string_view line) {
  ControlSettings& s = ctx.settings;
  HandleWeekday(ctx, line, LogEntry::kProcessError, LogEntry::kInfoProcess, s.Process);
  // The day is looked up again from the name just stored, as HandleWeekday doesn't return it.
  int processDay = MatchWeekday(s.Process.view());
  // On the processing day SwitchProcess becomes 'Y' unless SwitchTest is something other than 'N',
  // so a test run stays a test run. On other days a SwitchProcess of 'Y' turns SwitchTest to 'N';
  // otherwise SwitchTest becomes 'Y'.
  if (ctx.platform.Now().weekday == processDay) {
    s.SwitchProcess = s.SwitchTest == 'N' ? 'Y' : 'N';
  } else {
    s.SwitchTest = s.SwitchProcess == 'Y' ? 'N' : 'Y';
  }
}

void HandleMerge(RunContext& ctx, std::string_view line) {
  ControlSettings& s = ctx.settings;
  // The first value wins. When one is already set, the line isn't examined at all, so even a
  // faulty second MERGE passes and the kept name is logged again.
  if (s.Merge.empty()) {
    StatementValue value = ValueOf(line);
    if (!value.hasBlank) StatementError(ctx, LogEntry::kMergeError);
    s.Merge = NativePath(value.token);
  }
  // An empty name is logged as an error but doesn't stop the run.
  if (s.Merge.empty()) {
    LogEvent(ctx, LogEntry::kMergeError, s.LineNumber);
  } else {
    LogEvent(ctx, LogEntry::kInfoMerge, 0);
  }
  LogMessage(ctx, s.Merge.view(), 5, Stamp::kNo);
}

void HandlePrivate(RunContext& ctx, std::string_view line) {
  StatementValue value = ValueOf(line);
  if (!value.hasBlank) StatementError(ctx, LogEntry::kPrivateError);
  int row = MatchKeyword(kPrivateTable, value.token);
  // Has to end the run, because a negative row would be used as an index on the next line.
  if (row < 0) StatementError(ctx, LogEntry::kPrivateError);
  const KeywordRow& match = kPrivateTable[static_cast<std::size_t>(row)];
  ctx.settings.Private = static_cast<std::uint8_t>(match.code);
  LogInfo(ctx, LogEntry::kInfoPrivate, match.word);
}

void HandleMinPhone(RunContext& ctx, std::string_view line) {
  StatementValue value = ValueOf(line);
  if (!value.hasBlank || value.token.empty()) StatementError(ctx, LogEntry::kMinPhoneError);
  long long number = NumberValue(ctx, "MINPHONE", value);
  // 29 is accepted and 30 stops the run. The 16-bit check catches what the upper limit doesn't, a
  // large negative number.
  if (number >= 30 || !FitsInt16(number)) StatementError(ctx, LogEntry::kMinPhoneError);
  ctx.settings.MinPhone = static_cast<std::int16_t>(number);
  LogInfo(ctx, LogEntry::kInfoMinPhone, Format("%d", ctx.settings.MinPhone));
}

void HandleBaudRate(RunContext& ctx, std::string_view line) {
  StatementValue value = ValueOf(line);
  if (!value.hasBlank) StatementError(ctx, LogEntry::kBaudRateError);
  ControlSettings& s = ctx.settings;
  // The list is stored with a comma in front, as the default list is: "300,1200" becomes
  // ",300,1200".
  s.BaudRate = ",";
  s.BaudRate.Append(value.token);
  // A rate that does not fit the list's 32-bit entries is a typing error.
  std::string_view rest = s.BaudRate.view();
  // Looks at each entry before ParseBaudRates runs, including entries beyond the number that the
  // array can hold. A pass skips separators, tests the number at the front and moves on to the
  // next separator.
  while (!rest.empty()) {
    std::size_t start = rest.find_first_not_of(" ,\r\n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    if (!FitsInt32(ParseLeadingNumber(rest))) StatementError(ctx, LogEntry::kBaudRateError);
    std::size_t end = rest.find_first_of(" ,\r\n");
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  ParseBaudRates(s);
  // The list ends at the first blank: what follows it is not read.
  std::string_view written = AsWritten(value.rest);
  if (written.size() > value.token.size()) NoteValueTaken(ctx, "BAUDRATE", written, value.token);
}

// Takes one or two numbers separated by blanks; a missing second one counts as 0. Both are checked
// against 32 bits before either is stored.
void HandleThreshold(RunContext& ctx, std::string_view line) {
  StatementValue value = ValueOf(line);
  if (!value.hasBlank) StatementError(ctx, LogEntry::kThresholdError);
  std::string_view rest = value.rest;
  long long first = ParseLeadingNumber(rest);
  if (!IsWholeNumber(value.token)) NoteValueTaken(ctx, "THRESHOLD", value.token, Format("%lld", first));
  long long second = 0;
  std::size_t blank = rest.find(' ');
  if (blank != std::string_view::npos) {
    std::string_view next = SkipBlanks(rest.substr(blank));
    next = next.substr(0, static_cast<std::size_t>(TokenLength(next)));
    second = ParseLeadingNumber(next);
    // An empty text isn't noted: a comment cut from the line leaves a trailing blank behind, which
    // would otherwise look like a second value.
    if (!next.empty() && !IsWholeNumber(next)) NoteValueTaken(ctx, "THRESHOLD", next, Format("%lld", second));
  }
  if (!FitsInt32(first) || !FitsInt32(second)) StatementError(ctx, LogEntry::kThresholdError);
  ctx.settings.ThresholdFirst = static_cast<std::int32_t>(first);
  ctx.settings.ThresholdSecond = static_cast<std::int32_t>(second);
}

void HandleArc(RunContext& ctx, std::string_view line) {
  StatementValue value = ValueOf(line);
  if (!value.hasBlank) StatementError(ctx, LogEntry::kArcError);
  long long number = NumberValue(ctx, "ARC", value);
  ctx.settings.Arc = static_cast<std::uint8_t>(static_cast<unsigned long long>(number) & 0xFFu);
}

void HandleNetAddress(RunContext& ctx, std::string_view line) {
  ControlSettings& s = ctx.settings;
  StatementValue value = ValueOf(line);
  if (!value.hasBlank) StatementError(ctx, LogEntry::kNetAddressError);
  // Later addresses are not parsed, so the own zone, net and node stay those of the first.
  if (!s.NetAddress.empty()) {
    // The first address and its name stay; the log shows which one.
    LogInfo(ctx, LogEntry::kInfoNetAddress, s.NetAddress.view());
    return;
  }
  if (value.token.empty()) StatementError(ctx, LogEntry::kNetAddressError);
  s.NetAddress = value.token;
  // ParseNetAddress reads the address from the settings, so it has to be stored before this call.
  if (ParseNetAddress(s) != 0) StatementError(ctx, LogEntry::kNetAddressInvalid);
  LogInfo(ctx, LogEntry::kInfoNetAddress, s.NetAddress.view());
  // Entry 0 is the run's own segment. The name comes from the rest of the line, since the token
  // ends at the blank before the bracket.
  ctx.segments[0].SubmitterName = BracketedName(value.rest);
}

void HandleSubmit(RunContext& ctx, std::string_view line) {
  ControlSettings& s = ctx.settings;
  StatementValue value = ValueOf(line);
  if (!value.hasBlank) StatementError(ctx, LogEntry::kSubmitError);
  // The first SUBMIT settles address, flags and name together. A later one changes nothing and
  // logs the stored values again.
  if (s.Submit.empty()) {
    if (value.token.empty()) StatementError(ctx, LogEntry::kSubmitError);
    s.Submit = value.token;
    // The bracketed name is taken out before the search, so a person whose name contains "Hold"
    // doesn't set the hold flag.
    std::string options = ToUpper(OutsideBrackets(value.rest));
    char* flags[] = {&s.SubmitCrash, &s.SubmitHold, &s.SubmitIntl, &s.SubmitNormal};
    for (std::size_t i = 0; i < 4; ++i)
      if (options.find(kMessageAttributeTable[i].word) != std::string::npos) *flags[i] = 'Y';
    s.SubmitName = BracketedName(value.rest);
  }
  LogEvent(ctx, LogEntry::kInfoSubmit, 0);
  std::string text = Format("%s ", s.Submit.c_str());
  if (s.SubmitCrash == 'Y') text += "Crash,";
  if (s.SubmitHold == 'Y') text += "Hold,";
  if (s.SubmitIntl == 'Y') text += "Intl,";
  if (s.SubmitNormal == 'Y') text += "Normal,";
  LogMessage(ctx, text, 5, Stamp::kNo);
}

void HandleLogLevel(RunContext& ctx, std::string_view line) {
  StatementValue value = ValueOf(line);
  if (!value.hasBlank) StatementError(ctx, LogEntry::kLogLevelError);
  long long level = NumberValue(ctx, "LOGLEVEL", value);
  // Levels are adjusted instead of refused: below 0 gives 0, above 5 gives 5, so LOGLEVEL 9 is
  // noted and taken as 5.
  if (level < 0 || level > 5) {
    // Written before the new level applies, so that LOGLEVEL -1 still shows it.
    NoteSlip(ctx, Format("LOGLEVEL %lld is outside 0..5, taken as %d Line #%d", level, level < 0 ? 0 : 5,
                         ctx.settings.LineNumber));
  }
  if (level < 1) level = 0;
  if (level > 4) level = 5;
  ctx.settings.LogLevel = static_cast<std::int16_t>(level);
}

void HandleCompress(RunContext& ctx, std::string_view line) {
  StatementValue value = ValueOf(line);
  if (!value.hasBlank) StatementError(ctx, LogEntry::kCompressError);
  // Stores the position in kArchiverNameList, so the order of that list is part of the setting's
  // meaning. Case doesn't matter, and the first entry that begins the value wins.
  for (std::size_t i = 0; i < kArchiverNameList.size(); ++i) {
    if (StartsWithNoCase(value.token, kArchiverNameList[i])) {
      ctx.settings.Compress = static_cast<std::int16_t>(i);
      LogMessage(ctx, Format("Outbound compressor set to %s", kArchiverNameList[i]), 2, Stamp::kYes);
      return;
    }
  }
  // An unknown name doesn't stop the run; it selects entry 0 and says so in the log.
  ctx.settings.Compress = 0;
  LogMessage(ctx, Format("Outbound compressor default %s", kArchiverNameList[0]), 2, Stamp::kYes);
}

void HandlePvtLevel(RunContext& ctx, std::string_view line) {
  StatementValue value = ValueOf(line);
  if (!value.hasBlank) StatementError(ctx, LogEntry::kPvtLevelError);
  int level = MatchLevel(value.token);
  if (level < 0) StatementError(ctx, LogEntry::kPvtLevelError);
  // The level is stored as given. CompleteConfiguration later settles COMPOSITE and NODE at
  // network level.
  ctx.settings.PvtLevel = static_cast<std::uint8_t>(level);
  LogInfo(ctx, LogEntry::kInfoPvtLevel, LevelName(level));
}

void HandleMaxAge(RunContext& ctx, std::string_view line) {
  StatementValue value = ValueOf(line);
  if (!value.hasBlank) StatementError(ctx, LogEntry::kMaxAgeError);
  long long age = NumberValue(ctx, "MAXAGE", value);
  // A negative age counts as 0 without a further note, while one above 365 is noted. The note is
  // written before the value changes so that it can quote what the user gave.
  if (age < 1) age = 0;
  if (age > 365) {
    NoteSlip(ctx, Format("MAXAGE %lld is above 365, taken as 365 Line #%d", age, ctx.settings.LineNumber));
    age = 365;
  }
  ctx.settings.MaxAge = static_cast<std::int16_t>(age);
}

// SIZELIMIT, UNPACKTIME and ERRORLIST: a number, kept within its range.
void HandleLimit(RunContext& ctx, std::string_view line, const char* word, long long low, long long high,
                 std::int32_t& field) {
  StatementValue value = ValueOf(line);
  // Stricter than NumberValue: one character that isn't a digit stops the run, so "10k" and "+5"
  // are refused instead of being read as 10 and 5. A plain number outside the range is only
  // adjusted, for example SIZELIMIT 0 to 1.
  if (!value.hasBlank || value.token.empty() || value.token.find_first_not_of("0123456789") != std::string_view::npos) {
    // These statements have no log entry of their own, so the text is built here and padded to 45
    // characters before the line number.
    LogMessage(ctx,
               Format("%-45.45s Line #%d", Format("%s control statement error", word).c_str(), ctx.settings.LineNumber),
               0, Stamp::kYes);
    ConfigurationStop(ctx);
  }
  long long n = ParseLeadingNumber(value.token);
  field = static_cast<std::int32_t>(Clamped(ctx, word, n, low, high));
}

// Keeps the line the statement stands on, and notes a statement written
// otherwise than its keyword (PUBLSH is taken as PUBLISH, as its first
// letters match).
void NoteStatementRead(RunContext& ctx, int code, std::string_view line) {
  const KeywordRow* row = nullptr;
  for (const KeywordRow& r : kStatementTable)
    if (r.word && r.code == code) row = &r;
  if (!row) return;
  // Stored under the full word however the statement was spelled, so later messages can look it up
  // by that word. A repeated statement leaves its last line number.
  ctx.statementLines[row->word] = ctx.settings.LineNumber;
  // The search gives npos when nothing follows the keyword, and std::min turns that into the
  // length of the line.
  std::string_view word = line.substr(0, std::min(line.find_first_of(" \t\r\n"), line.size()));
  if (!EqualsNoCase(word, row->word))
    NoteSlip(ctx, Format("%s Line #%d: ", ctx.settings.ControlFile.c_str(), ctx.settings.LineNumber) +
                      std::string(word) + " taken as " + row->word);
}

// The two tables are tried first, so their codes have no case in the switch. The caller sets block
// to kNone beforehand; DATA and FILES alone set it to something else.
void CarryOut(RunContext& ctx, int code, std::string_view line, Block& block) {
  ControlSettings& s = ctx.settings;
  for (const PathStatement& statement : kPathStatements)
    if (statement.code == code) return HandlePathStatement(ctx, statement, line);
  for (const TextFileStatement& statement : kTextFileStatements)
    if (statement.code == code) return HandleTextFileStatement(ctx, statement, line);
  switch (code) {
    case kMake: HandleMake(ctx, line); break;
    case kName: {
      // Takes the first word only, and a blank with nothing after it gives an empty name without
      // an error.
      StatementValue value = ValueOf(line);
      if (!value.hasBlank) StatementError(ctx, LogEntry::kNameError);
      s.Name = value.token;
      LogInfo(ctx, LogEntry::kInfoName, s.Name.view());
      break;
    }
    case kPublish: HandleWeekday(ctx, line, LogEntry::kPublishError, LogEntry::kInfoPublish, s.Publish); break;
    case kProcess: HandleProcess(ctx, line); break;
    case kMerge: HandleMerge(ctx, line); break;
    case kPrivate: HandlePrivate(ctx, line); break;
    case kMinPhone: HandleMinPhone(ctx, line); break;
    case kBaudRate: HandleBaudRate(ctx, line); break;
    case kThreshold: HandleThreshold(ctx, line); break;
    case kArc: HandleArc(ctx, line); break;
    case kCleanup: s.Cleanup = 'Y'; break;
    case kNetAddress: HandleNetAddress(ctx, line); break;
    case kSubmit: HandleSubmit(ctx, line); break;
    // Gets the line unchecked: ParseNotify looks for words anywhere in it, so a line without a
    // value simply sets nothing.
    case kNotify: ParseNotify(s, line); break;
    case kData:
      HandleDataStatement(ctx);
      block = Block::kData;
      break;
    case kFiles:
      HandleFilesStatement(ctx);
      block = Block::kFiles;
      break;
    case kLogLevel: HandleLogLevel(ctx, line); break;
    case kCompress: HandleCompress(ctx, line); break;
    // NOCASE may stand anywhere on either statement and sets one shared switch, so giving it with
    // FLAGS applies to AUTO-FLAG too.
    case kFlags:
    case kAutoFlag:
      (code == kFlags ? s.Flags : s.AutoFlag) = 'Y';
      if (FindNoCase(line, "NOCASE") != std::string_view::npos) s.NoCase = 'Y';
      break;
    case kWarnings: s.Warnings = 'Y'; break;
    case kPvtLevel: HandlePvtLevel(ctx, line); break;
    case kMaxAge: HandleMaxAge(ctx, line); break;
    case kSizeLimit: HandleLimit(ctx, line, "SIZELIMIT", 1, 2047, s.SizeLimit); break;
    case kUnpackTime: HandleLimit(ctx, line, "UNPACKTIME", 1, 86400, s.UnpackTime); break;
    case kErrorList: HandleLimit(ctx, line, "ERRORLIST", 0, 100000, s.ErrorList); break;
    case kReport: {
      // The week's page: a file name, relative to the working directory
      // like the others. Without one no page is written.
      StatementValue value = ValueOf(line);
      // A keyword without a blank leaves the token empty as well, so both forms end in the message
      // below instead of a stop.
      s.Report = value.token;
      if (s.Report.empty())
        LogMessage(ctx, Format("REPORT without a file name at line %d - no page is written", s.LineNumber), 1,
                   Stamp::kYes);
      else
        LogMessage(ctx, Format("INFO REPORT   %s", s.Report.c_str()), 5, Stamp::kYes);
      break;
    }
    default: break;
  }
}

}  // namespace

// Logs the entry and stops the run. Callers use it as a call that doesn't return, and go straight
// on with values that are valid only when it wasn't reached.
void StatementError(RunContext& ctx, LogEntry entry) {
  LogEvent(ctx, entry, ctx.settings.LineNumber);
  // The entry names neither the file nor the value: one more line says
  // the statement as it was read.
  if (!ctx.controlStatement.empty())
    LogMessage(ctx,
               {ctx.settings.ControlFile.view(), Format(" Line #%d: ", ctx.settings.LineNumber), ctx.controlStatement},
               0, Stamp::kYes);
  ConfigurationStop(ctx);
}

// Counts up to the first blank, control character or semicolon, and at most 513 characters. The
// cast to unsigned keeps characters above 127 in the token; as negative chars they would compare
// as less than a blank.
int TokenLength(std::string_view text) {
  int n = 0;
  for (char c : text) {
    if (n >= 513 || static_cast<unsigned char>(c) <= ' ' || c == ';') break;
    ++n;
  }
  return n;
}

// Gives 99 for a line that is no statement, the value ReadControlFile tests for.
int MatchStatement(std::string_view line) {
  int row = MatchKeyword(kStatementTable, line);
  return row < 0 ? 99 : kStatementTable[static_cast<std::size_t>(row)].code;
}

// Compares with the table's abbreviation, so longer spellings match too. Gives the level's number,
// or -1 when nothing matches, which callers must check before using it.
int MatchLevel(std::string_view text) {
  for (const LevelRow& row : kLevelTable) {
    if (row.abbreviation == nullptr) break;
    if (StartsWithNoCase(text, row.abbreviation)) return row.number;
  }
  return -1;
}

int MatchWeekday(std::string_view text) {
  for (const WeekdayRow& row : kWeekdayTable) {
    if (row.abbreviation == nullptr) break;
    if (StartsWithNoCase(text, row.abbreviation)) return row.number;
  }
  return -1;
}

// "MAKE HUB 100" gives the rest "HUB 100" and the token "HUB". Only a space separates keyword and
// value, not a tab. The rest may still hold the line end, and both views point into the line.
StatementValue ValueOf(std::string_view line) {
  StatementValue value;
  std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return value;
  value.hasBlank = true;
  value.rest = SkipBlanks(line.substr(blank));
  value.token = value.rest.substr(0, static_cast<std::size_t>(TokenLength(value.rest)));
  return value;
}

std::string_view BracketedName(std::string_view text) {
  std::size_t open = text.find('<');
  std::size_t close = text.find('>');
  // Missing brackets, or a '>' that comes before the '<', give an empty name. The order check also
  // keeps the subtraction below from going under zero.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return text.substr(0, 0);
  std::size_t length = close - open - 1;
  return text.substr(open + 1, length < 72 ? length : 72);
}

// Removes the first bracketed part: "A <B> C" becomes "A  C" with both blanks kept. If the bracket
// isn't closed, everything from '<' on is dropped.
std::string OutsideBrackets(std::string_view text) {
  std::size_t open = text.find('<');
  if (open == std::string_view::npos) return std::string(text);
  std::size_t close = text.find('>', open);
  std::string out(text.substr(0, open));
  if (close != std::string_view::npos) out.append(text.substr(close + 1));
  return out;
}

// Returns 0 on success and 1 on a malformed address. "2:250/0" gives 2, 250 and 0, "250/3" gives
// zone 1, and "2:250" gives node 0; a bare "250" is refused.
int ParseNetAddress(ControlSettings& settings) {
  std::string_view text = settings.NetAddress.view();
  std::size_t colon = text.find(':');
  std::size_t slash = text.find('/');
  if (colon == std::string_view::npos && slash == std::string_view::npos) return 1;
  // zone:net/node, net/node (zone 1) or zone:net (node 0).
  long long zone = 1, net = 0, node = 0;
  std::string_view netText = colon == std::string_view::npos ? text : text.substr(colon + 1);
  if (colon != std::string_view::npos) {
    if (!StartsWithDigit(text)) return 1;
    zone = ParseLeadingNumber(text);
  }
  // Asks for a digit right at the start, so an empty net as in "2:/5" is refused instead of being
  // read as a number.
  if (!StartsWithDigit(netText)) return 1;
  net = ParseLeadingNumber(netText);
  if (slash != std::string_view::npos) {
    std::string_view nodeText = text.substr(slash + 1);
    if (!StartsWithDigit(nodeText)) return 1;
    node = ParseLeadingNumber(nodeText);
  }
  // The own address is written only after all three parts pass, so a refused address leaves the
  // earlier values whole.
  if (!FitsInt16(zone) || !FitsInt16(net) || !FitsInt16(node)) return 1;
  settings.OwnZone = static_cast<std::int16_t>(zone);
  settings.OwnNet = static_cast<std::int16_t>(net);
  settings.OwnNode = static_cast<std::int16_t>(node);
  return 0;
}

void ParseBaudRates(ControlSettings& settings) {
  // Cleared first, so that a shorter list doesn't leave old rates behind it: ",300,1200" gives
  // 300, 1200 and then zeros. Rates beyond the size of the array are left out.
  settings.BaudRates.fill(0);
  std::string_view rest = settings.BaudRate.view();
  for (std::size_t i = 0; i < settings.BaudRates.size(); ++i) {
    std::size_t start = rest.find_first_not_of(" ,\r\n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    std::size_t end = rest.find_first_of(" ,\r\n");
    std::string_view token = rest.substr(0, end);
    settings.BaudRates[i] = ParseInt32(token);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
}

void ParseNotify(ControlSettings& settings, std::string_view line) {
  // The whole line is searched in upper case, without the bracketed name, so the order of words
  // doesn't matter.
  std::string text = ToUpper(OutsideBrackets(line));
  NotifyOptions* kinds[] = {&settings.NotifyReceipt, &settings.NotifyErrors, &settings.NotifySelf};
  for (std::size_t k = 0; k < 3; ++k) {
    if (text.find(kNotifyKindTable[k].abbreviation) == std::string::npos) continue;
    NotifyOptions& options = *kinds[k];
    options.on = 'Y';
    // The attributes hold for every kind named on the same line: NOTIFY RECEIPT ERRORS CRASH sets
    // crash for both. Nothing is cleared, so several NOTIFY statements add up.
    char* flags[] = {&options.crash, &options.hold, &options.intl, &options.normal};
    for (std::size_t a = 0; a < 4; ++a)
      if (text.find(kMessageAttributeTable[a].word) != std::string::npos) *flags[a] = 'Y';
  }
}

// Writes a pair: the entry first, then its value at level 5 without a stamp.
void LogInfo(RunContext& ctx, LogEntry entry, std::string_view value) {
  LogEvent(ctx, entry, 0);
  LogMessage(ctx, value, 5, Stamp::kNo);
}

// Returns 0, or 254 when a file can't be opened or written. Faulty statements don't come back
// through this result; they stop the run from within the handlers.
int ReadControlFile(RunContext& ctx) {
  ControlSettings& s = ctx.settings;
  std::unique_ptr<File> data = ctx.platform.Open("DATA.TMP", OpenMode::kWrite, FileForm::kText);
  // The reason is the failing call's own: the open's, or the write's or
  // close's when the file could be opened but not written.
  auto temporaryFailure = [&ctx](int error) {
    LogMessage(ctx,
               SystemErrorKnown(error)
                   ? Format("Critial Error - Can not open temporary file <%s>", ctx.platform.ErrorText(error).c_str())
                   : std::string("Critial Error - Can not open temporary <?}"),
               0, Stamp::kYes);
    return 254;
  };
  if (!data) return temporaryFailure(ctx.platform.LastError());
  // Gives DATA.TMP a first line even when the control file has no DATA block.
  data->Write(";\n");
  ctx.dataLineNumbers.clear();

  std::unique_ptr<File> control = ctx.platform.Open(s.ControlFile.str(), OpenMode::kReadAny, FileForm::kText);
  if (!control) {
    CriticalOpenMessage(ctx,
                        Format("Critial Error - Can not open file %s <%s>", s.ControlFile.c_str(),
                               ctx.platform.ErrorText(ctx.platform.LastError()).c_str()),
                        Format("Critial Error - Can not open file %s <?}", s.ControlFile.c_str()));
    data->Close();
    return 254;
  }

  Block block = Block::kNone;
  std::string raw;
  std::string piece;
  while (control->ReadLine(raw, kControlLineCapacity)) {
    // A line longer than the buffer keeps its first 255 characters; the rest
    // of it is read past, so that it never counts as lines of its own.
    if (raw.back() != '\n') {
      // Reads on until a piece ends the line or the file does. The file's last line may lack a
      // line end; then the first call here fails and the line is used as it is.
      while (control->ReadLine(piece, kControlLineCapacity) && piece.back() != '\n') {
      }
    }
    // Counts lines of the file, including comments and empty ones, so the number matches what an
    // editor shows. An overlong line counts once.
    if (s.LineNumber < kMaxLineNumber) ++s.LineNumber;
    std::string_view line = PrepareLine(raw);
    // The length still includes a line end that wasn't cut off with a comment, so "ARC" and its
    // newline just pass. Shorter lines are skipped inside DATA and FILES blocks too.
    if (line.size() < 4) continue;
    // Kept for StatementError, which quotes it when a handler refuses the line.
    ctx.controlStatement = AsWritten(line);
    // Asked before the block is considered, so a line inside DATA or FILES that begins like a
    // statement is carried out as one and ends the block.
    int code = MatchStatement(line);
    if (code == 99) {
      if (block == Block::kData) {
        HandleDataLine(ctx, line, *data);
      } else if (block == Block::kFiles) {
        HandleFilesLine(ctx, line);
      } else {
        // The entry names neither the file nor the statement: one more
        // line at the same level says both.
        LogEvent(ctx, LogEntry::kUnknownStatement, s.LineNumber);
        LogMessage(ctx,
                   Format("%s Line #%d: %.*s", s.ControlFile.c_str(), s.LineNumber,
                          static_cast<int>(AsWritten(line).size()), AsWritten(line).data()),
                   0, Stamp::kYes);
        ConfigurationStop(ctx);
      }
      continue;
    }
    // Reset before CarryOut, which may open a new block; done after it, the reset would close that
    // block at once.
    block = Block::kNone;
    // Comes before CarryOut so that the line number and a misspelled keyword are recorded even if
    // the statement then stops the run.
    NoteStatementRead(ctx, code, line);
    CarryOut(ctx, code, line, block);
  }
  // Cleared so that an error reported after reading doesn't quote the last statement of the file.
  ctx.controlStatement.clear();
  control->Close();
  // The DATA lines are the coordinator's own segment: losing them unnoticed
  // would publish a segment without them.
  if (!data->Close()) return temporaryFailure(data->Error());
  return 0;
}

}  // namespace talven
