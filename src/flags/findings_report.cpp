// The labelled report lines of a line's flag findings, and the statistics
// file of a test of all segments.
#include "base/text.h"
#include "core/log.h"
#include "files/file_ops.h"
#include "flags/flag_check.h"
#include "netmail/message_writer.h"

namespace talven {

namespace {

// Calls visit(label, list) for every report line of the findings, in order.
template <typename Visit>
void ForEachReportLine(const FlagFindings& findings, const ControlSettings& settings, Visit visit) {
  struct Row {
    const char* label;
    const std::string* list;
    bool shown;
  };
  const bool flags = settings.Flags == 'Y';
  const bool autoFlag = settings.AutoFlag == 'Y';
  const Row rows[] = {
      {"Unknown Flags                : ", &findings.Unknown, true},
      {"Warning, Case error          : ", &findings.CaseErrors, true},
      {"Duplicate Flags              : ", &findings.Duplicates, true},
      {"Redundant Flags              : ", &findings.Redundant, true},
      {"Change Requested (old -> new): ", &findings.Changes, flags},
      {"Replaced(Current -> Correct) : ", &findings.Changes, autoFlag},
      {"Auto Corrected Flags         : ", &findings.Corrected, autoFlag},
      {"Suggested Flags              : ", &findings.Corrected, flags},
  };
  for (const Row& row : rows)
    if (row.shown && !row.list->empty()) visit(row.label, *row.list);
}

constexpr int kFindingsLogLevel = 3;

}  // namespace

std::vector<std::string> FlagReportLines(const FlagFindings& findings, const ControlSettings& settings) {
  std::vector<std::string> lines;
  ForEachReportLine(findings, settings,
                    [&](const char* label, const std::string& list) { lines.push_back(label + list); });
  return lines;
}

void FlagChecker::ReportFlagFindings(int messageMode, int statsMode) {
  const bool toMessage = messageMode == 1 || messageMode == 'Y';
  const bool toStats = statsMode == 'Y';
  // Lines the log leaves out and nothing else takes need not be made.
  if (kFindingsLogLevel > ctx_.settings.LogLevel && !toMessage && !toStats) return;
  // A line holds the whole list: a label with the longest list is 542
  // characters, and none of it is cut. One buffer serves every line.
  ForEachReportLine(findings_, ctx_.settings, [&](const char* label, const std::string& list) {
    reportLine_.assign(label);
    reportLine_.append(list);
    LogMessage(ctx_, reportLine_, kFindingsLogLevel, Stamp::kYes);
    if (toMessage) AppendMessageText(ctx_, reportLine_);
    if (toStats) WriteStatsLine(ctx_, reportLine_);
  });
}

// The statistics are written under a temporary name beside the file and
// take its name once complete, so that a run that stops half way leaves the
// previous statistics, never a truncated file.
int OpenStatsFile(RunContext& ctx, const std::string& path) {
  int error = 0;
  ctx.stats = CreateTemporaryBeside(ctx.platform, path, FileForm::kText, ctx.statsTemporary, error);
  ctx.statsTarget = path;
  if (!ctx.stats) {
    LogMessage(ctx, {"Could not open stats file ! ", path}, 1, Stamp::kYes);
    // The run goes on without it, but it did not make the file it was asked for.
    ctx.fileOperationFailed = true;
    return 1;
  }
  return 0;
}

void WriteStatsLine(RunContext& ctx, std::string_view text) {
  if (!ctx.stats) return;
  ctx.stats->Write(text);
  ctx.stats->Write("\n");
}

void CloseStatsFile(RunContext& ctx) {
  if (!ctx.stats) return;
  bool ok = !ctx.stats->WriteFailed();
  ok = ctx.stats->Close() && ok;
  ctx.stats.reset();
  const std::string& temporary = ctx.statsTemporary;
  if (ok) ok = ctx.platform.RenameFile(temporary, ctx.statsTarget);
  if (!ok) {
    ctx.platform.RemoveFile(temporary);
    LogMessage(ctx, Format("Could not write stats file %s", ctx.statsTarget.c_str()), 0, Stamp::kYes);
    ctx.fileOperationFailed = true;
  }
}

}  // namespace talven
