/*
 * Reports configuration slips and looks up statement lines; a level-1 slip that LogLevel 0 keeps
 * out of the log still reaches console and notices.
 */
#include "config/slips.h"

#include "core/log.h"

namespace talven {

void NoteSlip(RunContext& ctx, std::string_view text, int level) {
  LogMessage(ctx, text, level, Stamp::kYes);
  if (level != 0) ConsoleLine(ctx, text);
  ctx.record.notices.emplace_back(text);
}

int StatementLine(const RunContext& ctx, std::string_view keyword) {
  auto at = ctx.statementLines.find(keyword);
  return at == ctx.statementLines.end() ? 0 : at->second;
}

}  // namespace talven
