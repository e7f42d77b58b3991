// Where the reports of a segment pass go: the pending netmail text and the
// messages made from it, the flag findings, and the statistics file. The
// passes write through this seam so that the order and content of what
// each coordinator is told can be checked on its own.
#pragma once

#include <string>
#include <string_view>

#include "core/run_context.h"
#include "netmail/message_writer.h"

namespace talven {

class FlagChecker;

class PassOutput {
 public:
  explicit PassOutput(RunContext& ctx) : ctx_(ctx) {}
  virtual ~PassOutput() = default;
  PassOutput(const PassOutput&) = delete;
  PassOutput& operator=(const PassOutput&) = delete;

  // Adds a line to the pending message text.
  virtual void Append(std::string_view text);
  // Writes one message from the pending text; the writer removes the text.
  virtual void Send(std::string_view subject, int entryIndex, MessageKind kind);
  // Throws away pending text that no message took.
  virtual void Discard();
  // The flag findings of the last checked line, to the log and, as asked,
  // to the pending text and the statistics file.
  virtual void ReportFlags(FlagChecker& checker, int messageMode, int statsMode);

  // The statistics file: 0 when open.
  virtual int OpenStats(const std::string& path);
  virtual void StatsLine(std::string_view text);
  virtual void CloseStats();

 protected:
  RunContext& ctx_;
};

}  // namespace talven
