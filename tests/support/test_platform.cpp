/*
 * Gives tests a settable clock, a throwaway working directory and a lookup for real nodelist data.
 * The fixture enters the scratch directory before each test and leaves it afterwards, so relative
 * paths in the file helpers land there.
 */
#include "test_platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/settings.h"
#include "core/build_variant.h"

namespace talven::testing {

void TestPlatform::SetDate(int year, int month, int day, int hour, int minute, int second) {
  // Runs the date through UTC only to get the weekday: 7 January 1999 becomes year 99, month 0,
  // and yields weekday 4.
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  std::time_t t = timegm(&tm);
  std::tm out{};
  gmtime_r(&t, &out);
  now = LocalTime{year, month, day, out.tm_wday, hour, minute, second};
}

void ScratchDirTest::SetUp() {
  previousDir = std::filesystem::current_path().string();
  std::string templ = (std::filesystem::temp_directory_path() / "talven-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so templ holds the real path only after this call.
  ASSERT_NE(mkdtemp(templ.data()), nullptr);
  scratch = templ;
  std::filesystem::current_path(scratch);
}

void ScratchDirTest::TearDown() {
  std::filesystem::current_path(previousDir);
  std::error_code ec;
  // Restores owner access in case a test removed it, since removal needs it.
  std::filesystem::permissions(scratch, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(scratch, ec);
}

void ScratchDirTest::WriteFile(const std::string& path, const std::string& contents) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

std::string ScratchDirTest::ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A missing file reads as an empty string, like an empty one.
  s << in.rdbuf();
  return s.str();
}

bool ScratchDirTest::Exists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<std::string> ScratchDirTest::TemporariesIn(const std::string& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    // The suffix is 11 characters; a bare ".talven-tmp" doesn't count.
    if (name.size() > 11 && name.compare(name.size() - 11, 11, ".talven-tmp") == 0) found.push_back(name);
  }
  return found;
}

void ScratchDirTest::MakeDir(const std::string& path) { std::filesystem::create_directories(path); }

// The base class is constructed first, so platform exists before ctx takes it.
ContextTest::ContextTest() : ctx(platform, kDosBuild) { ResetSettings(ctx.settings, ctx.segments); }

std::string RealDataDir() {
  if (const char* env = std::getenv("TALVEN_REAL_DATA"); env && *env) {
    if (std::filesystem::exists(env)) return env;
    // A set but nonexistent path doesn't fall back to the compiled-in directory.
    return std::string();
  }
#ifdef TALVEN_REAL_DATA_DIR
  if (std::filesystem::exists(TALVEN_REAL_DATA_DIR "/world-1996")) return TALVEN_REAL_DATA_DIR;
#endif
  return std::string();
}

}  // namespace talven::testing
