// A received segment of hub 100 arriving in MAILFILES, taken in with every
// check, receipt and notice (netmail into MESSAGES) and filed into UPDATE or
// BADFILES, beside a nodediff of hub 200 named with the input's first bytes.
// Whatever happens, the sender's file is never lost, every line of the log
// and the console is one the program wrote as one line, and no line of a
// message body is a kludge the writer did not write.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/text.h"
#include "core/log.h"
#include "core/run_stop.h"
#include "fuzz_support.h"
#include "segment/receive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talven;
  fuzz::Session session;
  RunContext& ctx = session.ctx;
  static bool prepared = false;
  if (!prepared) {
    for (const char* dir : {"m", "u", "b", "in", "msg"}) std::filesystem::create_directory(dir);
    fuzz::InstallSourceFile("examples/net250/master/HUB100.352", "m/HUB100.352");
    prepared = true;
  }
  std::error_code error;
  for (const char* dir : {"u", "b", "in", "msg"})
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
      std::filesystem::remove(entry.path(), error);
  fuzz::InstallExampleQuickList(ctx);
  fuzz::WriteInput("in/HUB100.359", data, size);
  // The same bytes as a nodediff of hub 200, named with the input's first
  // bytes (all but '/' and NUL, which no name holds): the name reaches the
  // log, the console and the receipt.
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string diffName = "in/HUB200.D";
  for (char c : input.substr(0, 24)) diffName.push_back(c == '/' || c == '\0' ? '_' : c);
  fuzz::WriteInput(diffName, data, size);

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
  for (int i : {1, 2}) {
    SegmentFileEntry& hub = ctx.segments[static_cast<std::size_t>(i)];
    hub.FileName = i == 1 ? "HUB100" : "HUB200";
    hub.Level = kLevelHub;
    hub.Zone = 2;
    hub.Net = 250;
    hub.Node = static_cast<std::int16_t>(100 * i);
    hub.NotifyAddress = Format("2:250/%d", 100 * i);
    hub.SubmitterName = "Anna Berg";
  }
  s.SegmentCount = 2;
  try {
    ReceiveSegments(ctx);
  } catch (const RunStop&) {
  }
  CloseLog(ctx);

  // Whatever the lines and the name held, each log and console line is one
  // the program wrote, and no body line is a kludge it did not write.
  fuzz::RequireWholeLogAndConsoleLines(session.platform);
  fuzz::RequireOnlyOurKludges("msg");
  bool kept = false;
  for (const char* dir : {"u", "b", "in"})
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
      kept = kept || fuzz::ReadWhole(entry.path().string()) == input;
  fuzz::Require(kept);
  return 0;
}
