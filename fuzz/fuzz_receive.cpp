// A received segment of hub 100 arriving in MAILFILES, taken in with every
// check, receipt and notice (netmail into MESSAGES) and filed into UPDATE or
// BADFILES. Whatever happens, the sender's file is never lost.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/run_stop.h"
#include "fuzz_support.h"
#include "segment/receive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talven;
  fuzz::Session session;
  RunContext& ctx = session.ctx;
  // The directories and the master edition are set up once per process; "m" is not among those
  // emptied below, so its edition stays for later inputs.
  static bool prepared = false;
  if (!prepared) {
    for (const char* dir : {"m", "u", "b", "in", "msg"}) std::filesystem::create_directory(dir);
    fuzz::InstallSourceFile("examples/net250/master/HUB100.352", "m/HUB100.352");
    prepared = true;
  }
  std::error_code error;
  // A file left by an earlier input could hold the same bytes and satisfy the check at the end, so
  // these directories start empty.
  for (const char* dir : {"u", "b", "in", "msg"})
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
      std::filesystem::remove(entry.path(), error);
  fuzz::InstallExampleQuickList(ctx);
  // Extension 359 is the day of the year of the session's fixed clock, 25 December 2026, seven
  // days after the master edition's 352.
  fuzz::WriteInput("in/HUB100.359", data, size);

  ControlSettings& s = ctx.settings;
  s.Master = "m/";
  s.Update = "u/";
  s.BadFiles = "b/";
  s.MailFiles = "in/";
  s.Messages = "msg/";
  s.NetAddress = "2:250/0";
  s.OwnZone = 2;
  s.OwnNet = 250;
  s.MakeLevel = kLevelNetwork;
  s.MakeNumber = 250;
  s.BaudRate = ",300,1200,2400,9600,14400,33600";
  // The list is filled in beside its text form because no control file is read here to derive it.
  s.BaudRates = {300, 1200, 2400, 9600, 14400, 33600};
  s.MinPhone = 4;
  s.PvtLevel = kLevelNetwork;
  s.Flags = 'Y';
  s.Warnings = 'Y';
  s.MaxAge = 1;
  s.SwitchLate = 'Y';
  s.NotifyReceipt.on = 'Y';
  s.NotifyErrors.on = 'Y';
  s.NotifyErrors.crash = 'Y';
  SegmentFileEntry& hub = ctx.segments[1];
  hub.FileName = "HUB100";
  hub.Level = kLevelHub;
  hub.Zone = 2;
  hub.Net = 250;
  hub.Node = 100;
  hub.NotifyAddress = "2:250/100";
  hub.SubmitterName = "Anna Berg";
  s.SegmentCount = 1;
  try {
    ReceiveSegments(ctx);
  } catch (const RunStop&) {
  }

  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The search goes by content and not by name, so a file renamed on its way still counts. It also
  // runs after a RunStop, which must not lose the file either.
  bool kept = false;
  for (const char* dir : {"u", "b", "in"})
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
      kept = kept || fuzz::ReadWhole(entry.path().string()) == input;
  fuzz::Require(kept);
  return 0;
}
