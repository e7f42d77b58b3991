/*
 * Passes each report of a segment pass straight on to the writer functions, holding nothing itself
 * but the run context they share.
 */
#include "segment/pass_output.h"

#include "files/file_ops.h"
#include "flags/flag_check.h"

namespace talven {

void PassOutput::Append(std::string_view text) { AppendMessageText(ctx_, text); }

void PassOutput::Send(std::string_view subject, int entryIndex, MessageKind kind) {
  WriteNetmailMessage(ctx_, subject, entryIndex, kind);
}

void PassOutput::Discard() { DiscardMessageText(ctx_); }

// The checker is not handed this output, so a subclass that collects text overrides this too:
// EntryMessage passes messageMode 0 here and queues the lines itself.
void PassOutput::ReportFlags(FlagChecker& checker, int messageMode, int statsMode) {
  checker.ReportFlagFindings(messageMode, statsMode);
}

int PassOutput::OpenStats(const std::string& path) { return OpenStatsFile(ctx_, path); }

void PassOutput::StatsLine(std::string_view text) { WriteStatsLine(ctx_, text); }

void PassOutput::CloseStats() { CloseStatsFile(ctx_); }

}  // namespace talven
