#include "core/signal_stop.h"

#include "base/text.h"
#include "core/log.h"
#include "core/run_stop.h"

namespace talven {

void StopWhenSignalled(RunContext& ctx) {
  if (int signal = ctx.platform.StopSignal(); signal != 0) SignalStop(ctx, signal);
}

void SignalStop(RunContext& ctx, int signal) {
  LogMessage(ctx, Format("Stopped by signal %d", signal), 0, Stamp::kYes);
  LogEvent(ctx, LogEntry::kRunFinished, 0);
  CloseLog(ctx);
  // A stop is a fatal end of the run, told apart by its log line.
  const ControlSettings& s = ctx.settings;
  throw RunStop{s.SwitchProcess != 'Y' && s.SwitchTest == 'Y' ? 5 : 2};
}

}  // namespace talven
