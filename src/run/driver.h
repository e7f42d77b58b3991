// The run driver: banner, log, command line, configuration, the modes in
// their fixed order, the final status line and the exit status.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"
#include "run/build_variant.h"
#include "run/run_context.h"

namespace talven {

// Switch codes of the command line; 99 for an argument that is no switch.
enum SwitchCode {
  kSwitchProcess = 1,
  kSwitchTest = 2,
  kSwitchMerge = 3,
  kSwitchName = 4,
  kSwitchDisplay = 5,
  kSwitchForce = 6,
  kSwitchHelp = 7,
  kSwitchCompile = 8,
  kSwitchTestAll = 9,
  kSwitchStats = 10,
  kSwitchLast = 11,
  kSwitchErrors = 12,
  kSwitchLate = 13,
  kSwitchNone = 99,
};

// Matches one argument against the switch table. '-' leads a switch like
// '/'; an argument that begins with '/' and has a further '/' before any '='
// is a path (/home/fido/talven.ctl), never a switch.
int MatchSwitch(const std::string& argument);

extern const char* const kErrorLevelText[3];

// Runs the program; `args` holds the program name and every argument.
// Returns the exit status.
int RunMain(Platform& platform, BuildVariant variant, const std::vector<std::string>& args);

// The same on a context the caller made (tests inspect it afterwards).
int RunWithContext(RunContext& ctx, const std::vector<std::string>& args);

}  // namespace talven
