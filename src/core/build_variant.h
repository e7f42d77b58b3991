// What tells the two deliverables apart: the version line and the capacity
// of the per-file duplicate-address table.
#pragma once

namespace talven {

struct BuildVariant {
  const char* versionLine;
  int duplicateCapacity;
  // The installed program's name: it leads the lines on standard error.
  const char* programName;
};

inline constexpr BuildVariant kDosBuild{"TALVEN V1.10wb(DOS)", 5000, "talven"};
inline constexpr BuildVariant kOs2Build{"TALVEN V1.10wb(OS/2)", 30000, "talven2"};

}  // namespace talven
