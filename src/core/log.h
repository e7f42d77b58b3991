// The activity log TALVEN.LOG: stamped lines with a severity letter, filtered
// by ControlSettings.LogLevel; level-0 lines are shown on the console too.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "core/run_context.h"

namespace talven {

// The fixed entries of the log, in the order of kLogEventTable.
enum class LogEntry : int {
  // The INFO entry of each statement, completed by the value it set.
  kInfoMake,
  kInfoName,
  kInfoPublish,
  kInfoProcess,
  kInfoMerge,
  kInfoPrivate,
  kInfoMinPhone,
  kInfoBaudRate,
  kInfoMaster,
  kInfoUploads,
  kInfoMailFiles,
  kInfoUpdate,
  kInfoBadFiles,
  kInfoOutFile,
  kInfoOutPath,
  kInfoThreshold,
  kInfoArc,
  kInfoOutDiff,
  kInfoCleanup,
  kInfoNetAddress,
  kInfoMessages,
  kInfoSubmit,
  kInfoNotify,
  kInfoCopyRight,
  kInfoProlog,
  kInfoEpilog,
  kInfoComments,
  kInfoData,
  kInfoFiles,
  kInfoFlags,
  kInfoPvtLevel,
  kAbortConfiguration,
  // A statement that is wrong, logged with its control-file line number.
  kMakeError,
  kNameError,
  kPublishError,
  kProcessError,
  kMergeError,
  kPrivateError,
  kMinPhoneError,
  kBaudRateError,
  kMasterError,
  kUploadsError,
  kMailFilesError,
  kUpdateError,
  kBadFilesError,
  kOutFileError,
  kOutPathError,
  kThresholdError,
  kArcError,
  kOutDiffError,
  kCleanupError,
  kNetAddressError,
  kNetAddressInvalid,
  kMessagesError,
  kSubmitError,
  kNotifyError,
  kCopyRightError,
  kPrologError,
  kEpilogError,
  kCommentsError,
  kDataError,
  kDataCommentIgnored,
  kFilesError,
  kFilesInvalidSegmentType,
  kFilesInvalidFileName,
  kLogLevelError,
  kCompressError,
  kPvtLevelError,
  kUnknownStatement,
  // The run's start, end, control file and command line.
  kRunStarted,
  kRunFinished,
  kControlFileProcessing,
  kCommandLine,
  kAbortCommandLine,
  kMaxAgeError,
  kMaxFilesReached,
};

struct LogEventRow {
  LogEntry entry;    // the row's own name: row n is entry n
  const char* text;  // nullptr in the end row
  std::int16_t level;
  std::int16_t form;  // 0, 1 or 2
};

// The 76 entries and the end row.
extern const std::array<LogEventRow, 77> kLogEventTable;
inline constexpr int kLogEventCount = 76;

inline const char* LogEntryText(LogEntry entry) { return kLogEventTable[static_cast<std::size_t>(entry)].text; }

// Whether a log line starts with the severity letter and the time.
enum class Stamp { kNo, kYes };

// '!', '*', '+', ':', '#', then a blank for level 5 and above.
char SeverityLetter(int level);

// 0 when TALVEN.LOG is open, 254 when it cannot be opened.
int OpenLog(RunContext& ctx);
int CloseLog(RunContext& ctx);

// Hands the log lines gathered so far to the file. CloseLog (at the end of
// the run and at every stop) does this on its own; call it before starting
// another program. Lines of any level wait in memory until then, or until
// a block of some 4 kB of whole lines is full.
void FlushLog(RunContext& ctx);

// Writes one line at `level`: the pieces one after the other, put together
// on the stack (a line often logged makes no string) and handed to the log
// in one write. The line end is the line's only control byte: every byte
// below 0x20 and DEL in the pieces is written as \xNN, so that a name or a
// line a sender wrote never makes a second line or reaches a terminal raw.
// The echo of a level-0 line on the console is the same text.
void LogMessage(RunContext& ctx, std::initializer_list<std::string_view> pieces, int level, Stamp stamp);
inline void LogMessage(RunContext& ctx, std::string_view text, int level, Stamp stamp) {
  LogMessage(ctx, {text}, level, stamp);
}

// Shows the pieces on the console as one line, escaped as LogMessage
// escapes a log line, followed by the line end. Any console line that
// carries a name or text from outside goes through here.
void ConsoleLine(RunContext& ctx, std::initializer_list<std::string_view> pieces);
inline void ConsoleLine(RunContext& ctx, std::string_view text) { ConsoleLine(ctx, {text}); }

// Writes `entry`; `line` is the control-file line number it concerns (below
// 1 for none).
void LogEvent(RunContext& ctx, LogEntry entry, int line);

// The message text for a system error number, as the log shows it: the
// platform's text up to number 39, nothing for higher numbers.
bool SystemErrorKnown(int error);

// A configuration stop: logs kAbortConfiguration and kRunFinished, closes
// the log and stops the run with status 255. The caller logs the reason first.
[[noreturn]] void ConfigurationStop(RunContext& ctx);

}  // namespace talven
