// A received archive of hub 100, unpacked by a stand-in archiver that
// creates whatever the input lists (files, links to anywhere, directories,
// names of other hubs and in any letter case) inside the directory it is
// given, then taken in by the receipt with every check and move. Whatever
// it holds: nothing outside the configured directories changes, hub 200's
// waiting segment is neither lost nor replaced, only hub 100's files reach
// UPDATE or BADFILES, no link is taken, no unpack directory is left, every
// line of the log and the console is one the program wrote as one line,
// and no line of a message body is a kludge the writer did not write.
//
// Input: records of a kind byte ('f' file, 'l' link, 'd' directory, others
// skipped), a name and the contents or link target, separated by NUL bytes.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "config/settings.h"
#include "core/log.h"
#include "core/run_stop.h"
#include "fuzz_support.h"
#include "segment/receive.h"

namespace {

using namespace talven;
namespace fs = std::filesystem;

// The archive's entries, as a careful archiver would write them: every name
// is kept inside the target (empty, "." and ".." components dropped), so
// anything that escapes is the receipt's doing.
class StandInArchiverPlatform : public fuzz::QuietPlatform {
 public:
  // The receipt starts its archivers within bounds: the stand-in too.
  SpawnResult RunLimited(const std::vector<std::string>& argv, const SpawnLimits&) override { return Run(argv); }
  SpawnResult Run(const std::vector<std::string>& argv) override {
    SpawnResult result;
    if (argv.size() != 3 || argv[0] != "standin") {
      result.failure = SpawnFailure::kNotFound;
      return result;
    }
    std::string archive = fuzz::ReadWhole(argv[1]);
    fs::path target(argv[2]);
    std::vector<std::string_view> fields;
    std::string_view rest(archive);
    while (!rest.empty() && fields.size() < 3 * 24) {
      std::size_t at = rest.find('\0');
      fields.push_back(rest.substr(0, at));
      rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
    }
    std::error_code error;
    for (std::size_t i = 0; i + 1 < fields.size(); i += 3) {
      std::string_view kind = fields[i];
      std::string name = Inside(fields[i + 1]);
      std::string_view contents = i + 2 < fields.size() ? fields[i + 2] : std::string_view();
      if (kind.empty() || name.empty()) continue;
      fs::path path = target / name;
      fs::create_directories(path.parent_path(), error);
      switch (kind[0]) {
        case 'f': fuzz::WriteInput(path.string(), contents); break;
        case 'l': fs::create_symlink(std::string(contents), path, error); break;
        case 'd': fs::create_directories(path, error); break;
        default: break;
      }
    }
    return result;
  }

 private:
  static std::string Inside(std::string_view name) {
    std::string kept;
    int depth = 0;
    while (!name.empty() && depth < 6) {
      std::size_t at = name.find('/');
      std::string_view part = name.substr(0, at);
      name = at == std::string_view::npos ? std::string_view() : name.substr(at + 1);
      if (part.empty() || part == "." || part == ".." || part.size() > 64) continue;
      if (!kept.empty()) kept += '/';
      kept += part;
      ++depth;
    }
    return kept;
  }
};

std::string Listing(const std::string& dir) {
  std::string out;
  std::error_code error;
  for (const auto& e : fs::recursive_directory_iterator(dir, error))
    out += e.path().string() + ":" + (e.is_symlink() ? "link" : fuzz::ReadWhole(e.path().string())) + "\n";
  return out;
}

bool BelongsTo(const fs::path& file, std::string_view hub) {
  std::string name = file.filename().string();
  return EqualsNoCase(std::string_view(name).substr(0, name.find('.')), hub);
}

constexpr const char* kGenuine =
    ";A Hub Nodelist for Friday, December 25, 2026 -- Day number 359 : 00000\r\n"
    "Hub,200,Hub_200,Berlin,Sysop,49-30-200,33600,CM\r\n\x1A";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::EnterScratchDirectory();
  std::error_code error;
  static bool prepared = false;
  if (!prepared) {
    fs::create_directory("m");
    fuzz::InstallSourceFile("examples/net250/master/HUB100.352", "m/HUB100.352");
    prepared = true;
  }
  for (const char* dir : {"u", "b", "in", "msg", "outside"}) {
    fs::remove_all(dir, error);
    fs::create_directory(dir);
  }
  fuzz::WriteInput("outside/SECRET", "outside the configured directories");
  fuzz::WriteInput("in/HUB200.359", kGenuine);
  fuzz::WriteInput("in/HUB100.Z59", data, size);
  const std::string outsideBefore = Listing("outside");
  const std::string masterBefore = Listing("m");

  StandInArchiverPlatform platform;
  RunContext ctx(platform, kDosBuild);
  std::remove("TALVEN.LOG");
  ResetSettings(ctx.settings, ctx.segments);
  ControlSettings& s = ctx.settings;
  s.LogLevel = 5;
  OpenLog(ctx);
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
  s.BaudRates = {300, 1200, 2400, 9600, 14400, 33600};
  s.NotifyReceipt.on = 'Y';
  s.NotifyErrors.on = 'Y';
  ArchiverSlot& standIn = ctx.archivers[0];
  standIn.ExtensionLetter = 'Z';
  standIn.ExtractCommand = "standin %a %f";
  for (int i : {1, 2}) {
    SegmentFileEntry& hub = ctx.segments[static_cast<std::size_t>(i)];
    hub.FileName = i == 1 ? "HUB100" : "HUB200";
    hub.Level = kLevelHub;
    hub.Zone = 2;
    hub.Net = 250;
    hub.Node = static_cast<std::int16_t>(i * 100);
    hub.NotifyAddress = Format("2:250/%d", i * 100);
  }
  s.SegmentCount = 2;
  try {
    ReceiveSegments(ctx);
  } catch (const RunStop&) {
  }
  CloseLog(ctx);

  // Member names of any bytes: each log and console line is one the
  // program wrote, and no body line is a kludge it did not write.
  fuzz::RequireWholeLogAndConsoleLines(platform);
  fuzz::RequireOnlyOurKludges("msg");
  fuzz::Require(Listing("outside") == outsideBefore);
  fuzz::Require(Listing("m") == masterBefore);
  // Hub 200's segment, whatever hub 100's archive held.
  fuzz::Require(fuzz::ReadWhole("u/HUB200.359") == kGenuine);
  bool archiveGone = !fs::exists(fs::symlink_status("in/HUB100.Z59"));
  bool yielded = false;
  for (const char* dir : {"u", "b", "in"}) {
    for (const auto& e : fs::directory_iterator(dir, error)) {
      fuzz::Require(!e.is_symlink() && e.is_regular_file());
      std::string name = e.path().filename().string();
      fuzz::Require(name.rfind(kUnpackDirectoryPrefix, 0) != 0);
      if (e.path() == fs::path("u/HUB200.359")) continue;
      fuzz::Require(BelongsTo(e.path(), "HUB100"));
      if (name != "HUB100.Z59") yielded = true;
    }
  }
  // The sender's archive is deleted only for a file of its segment.
  fuzz::Require(!archiveGone || yielded || fs::exists("b/HUB100.Z59"));
  return 0;
}
