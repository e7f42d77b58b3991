// A control file read and its configuration completed. Completion makes the
// directories the file names, so every input runs in a fresh subdirectory
// that is removed afterwards, and inputs naming directories outside it are
// only read.
#include <filesystem>
#include <string_view>
#include <system_error>

#include "archive/archiver_config.h"
#include "config/completion.h"
#include "config/control_file.h"
#include "core/run_stop.h"
#include "fuzz_support.h"

namespace {

bool StaysInside(std::string_view path) {
  return path.empty() || (path[0] != '/' && path[0] != '\\' && path.find("..") == std::string_view::npos &&
                          path.find(':') == std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  talven::fuzz::EnterScratchDirectory();
  static const std::filesystem::path scratch = std::filesystem::current_path();
  std::error_code error;
  std::filesystem::remove_all(scratch / "run", error);
  std::filesystem::create_directory(scratch / "run");
  std::filesystem::current_path(scratch / "run");
  {
    talven::fuzz::Session session;
    talven::fuzz::WriteInput("TALVEN.CTL", data, size);
    talven::RunContext& ctx = session.ctx;
    ctx.settings.ControlFile = "TALVEN.CTL";
    try {
      if (talven::ReadControlFile(ctx) == 0) {
        const talven::ControlSettings& s = ctx.settings;
        bool inside = true;
        for (const auto* field : {&s.Master, &s.Uploads, &s.MailFiles, &s.Update, &s.BadFiles, &s.OutPath, &s.Messages})
          inside = inside && StaysInside(field->view());
        if (inside) {
          talven::ReadArchiverConfig(ctx);
          talven::CompleteConfiguration(ctx);
        }
      }
    } catch (const talven::RunStop&) {
    }
  }
  std::filesystem::current_path(scratch);
  std::filesystem::remove_all(scratch / "run", error);
  return 0;
}
