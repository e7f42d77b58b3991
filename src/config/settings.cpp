/*
 * Defines the keyword tables and the reset that starts a run, with entry 0 already naming
 * DATA.TMP.
 */
#include "config/settings.h"

namespace talven {

const std::array<LevelRow, 9> kLevelTable = {{
    {"Node", "NOD", 0},
    {"Hub", "HUB", 1},
    {"Host", "HOS", 2},
    {"Network", "NET", 3},
    {"Region", "REG", 4},
    {"Zone", "ZON", 5},
    {"Composite", "COM", 6},
    {"Unknown", "COM", 7},
    {nullptr, nullptr, 99},
}};

const char* LevelName(int level) {
  // Keeps the end row, whose name is nullptr, out of reach.
  if (level < 0 || level > kLevelUnknown) level = kLevelUnknown;
  return kLevelTable[static_cast<std::size_t>(level)].name;
}

const std::array<const char*, 6> kArchiverNameList = {"ARC", "ZIP", "ARJ", "RAR", "OTHER1", "OTHER2"};

void ResetSettings(ControlSettings& settings, SegmentFileTable& table) {
  settings = ControlSettings{};
  table = SegmentFileTable{};
  table[0].FileName = "DATA.TMP";
}

std::int64_t SizeLimitBytes(const ControlSettings& settings) {
  // Widened before multiplying, as 2048 megabytes would already overflow 32 bits.
  return static_cast<std::int64_t>(settings.SizeLimit) * 1024 * 1024;
}

}  // namespace talven
