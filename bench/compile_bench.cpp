// Compiles the region written by make_zone.py with the settings its
// TALVEN.CTL gives, without the control-file reader: run it in that
// directory. Times the compilation pass alone (the process run of
// process_bench.sh adds start-up and configuration).
#include <cstdio>
#include <string>

#include "base/text.h"
#include "config/settings.h"
#include "core/build_variant.h"
#include "core/log.h"
#include "core/run_context.h"
#include "platform/posix_platform.h"
#include "segment/compile.h"

int main() {
  using namespace talven;
  PosixPlatform platform;
  RunContext ctx(platform, kOs2Build);
  ResetSettings(ctx.settings, ctx.segments);
  ControlSettings& s = ctx.settings;
  s.ControlFile = "TALVEN.CTL";
  s.MakeLevel = kLevelRegion;
  s.MakeNumber = 25;
  s.MakeSource = "REGION25.TXT";
  s.Name = "Region25";
  s.Publish = "Friday";
  s.OwnZone = 2;
  s.OwnNet = 25;
  s.Master = "master/";
  s.OutFile = "out/REGION25.359";
  s.MinPhone = 4;
  s.BaudRates = {300, 1200, 2400, 9600, 33600};
  s.Private = kPrivateHost;
  s.PvtLevel = kLevelNetwork;
  s.Flags = 'Y';
  s.CopyRight = "NONE";
  s.Prolog = "NONE";
  s.Epilog = "NONE";
  s.LogLevel = 2;
  ctx.segments[0] = {"REGION25.TXT", kLevelRegion, 2, 25, 0, "2:25/0", ""};
  int index = 1;
  for (int net = 2400; net < 2498 && index <= kMaxSegmentEntry; ++net, ++index) {
    SegmentFileEntry& e = ctx.segments[static_cast<std::size_t>(index)];
    e.FileName = Format("NET%d.352", net);
    e.Level = kLevelNetwork;
    e.Zone = 2;
    e.Net = static_cast<std::int16_t>(net);
  }
  s.SegmentCount = static_cast<std::int16_t>(index - 1);
  platform.MakeDirectory("out");
  OpenLog(ctx);
  int level = CompileSegment(ctx);
  CloseLog(ctx);
  std::printf("ErrorLevel %d\n", level);
  return level > 2 ? level : 0;
}
