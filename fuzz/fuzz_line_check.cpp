// A nodelist segment line by line through the line checks and the flag check,
// the way a compilation (with its output file) and a test pass read it. A
// compiled line holds no control byte and nothing above 127.
#include <memory>
#include <string>
#include <string_view>

#include "config/control_file.h"
#include "core/run_stop.h"
#include "fuzz_support.h"
#include "segment/line_check.h"

namespace {

using namespace talven;

bool Publishable(std::string_view line) {
  for (char c : line) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 127) return false;
  }
  return true;
}

void Pass(talven::RunContext& ctx, const talven::SegmentFileEntry& segment, talven::CheckMode mode) {
  std::unique_ptr<File> in = ctx.platform.Open("NET250.TXT", OpenMode::kRead, FileForm::kText);
  if (!in) return;
  std::unique_ptr<File> out;
  if (mode == CheckMode::kCompile) out = ctx.platform.Open("OUT.TMP", OpenMode::kWrite, FileForm::kText);
  LineContext lines(ctx);
  lines.StartFile();
  std::string line;
  while (in->ReadLine(line, kNodelistLineCapacity)) {
    CutAtNul(line);
    if (!IsDataLine(line)) continue;
    LineFindings found = CheckDataLine(ctx, lines, line, segment, mode, out.get());
    if (found.FlagError && lines.flagChecker()) lines.flagChecker()->ReportFlagFindings(0, 'N');
    std::string rebuilt = RebuiltLine(lines.Entry);
    rebuilt += RebuiltFirstPiece(lines.Entry) + RebuiltSecondPiece(lines.Entry) + AddressText(ctx.settings, lines);
    if (mode == CheckMode::kCompile) {
      // A compiled line is written with one line end of its own and is read
      // on terminals: the rebuilt text, with or without the corrected flags,
      // holds no line end, no other control byte and nothing above 127.
      fuzz::Require(Publishable(RebuiltLine(lines.Entry)));
      if (lines.flagChecker()) {
        std::string corrected = lines.flagChecker()->findings().Corrected;
        fuzz::Require(Publishable(RebuiltLine(lines.Entry, &corrected)));
      }
    }
  }
  if (out) out->Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talven;
  fuzz::Session session;
  RunContext& ctx = session.ctx;
  fuzz::InstallExampleQuickList(ctx);
  fuzz::WriteInput("NET250.TXT", data, size);
  ControlSettings& s = ctx.settings;
  s.OwnZone = 2;
  s.OwnNet = 250;
  s.MakeLevel = kLevelNetwork;
  s.MakeNumber = 250;
  s.BaudRate = ",300,1200,2400,9600,14400,33600";
  ParseBaudRates(s);
  s.MinPhone = 4;
  s.Private = kPrivateHost;
  s.PvtLevel = kLevelNetwork;
  s.Flags = 'Y';
  s.Warnings = 'Y';
  SegmentFileEntry segment;
  segment.FileName = "NET250.TXT";
  segment.Level = kLevelNetwork;
  segment.Zone = 2;
  segment.Net = 250;
  try {
    Pass(ctx, segment, CheckMode::kCompile);
    s.AutoFlag = 'Y';
    Pass(ctx, segment, CheckMode::kTest);
  } catch (const RunStop&) {
  }
  return 0;
}
