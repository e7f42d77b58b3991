// The run driver: banner, log, command line, configuration, the modes in
// their fixed order, the final status line and the exit status.
#pragma once

#include <string>
#include <vector>

#include "core/build_variant.h"
#include "core/run_context.h"
#include "platform/platform.h"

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
  kSwitchBad = 98,
  kSwitchNone = 99,
};

// Matches one argument against the switch table: the abbreviation followed
// by nothing but further letters of the switch's name (/P, /PROC, /PROCESS;
// /M=... and /N=... with their value), in any letter case. '-' leads a
// switch like '/'. An argument that begins with '/' and has a further '/'
// before any '=' is a path (/home/fido/talven.ctl), never a switch; any
// other argument that begins with '/' or '-' and matches no row is a bad
// switch (kSwitchBad), never a control file name.
int MatchSwitch(const std::string& argument);

extern const char* const kErrorLevelText[3];

// The help text, line after line as the console shows it.
extern const char* const kHelpText[19];

// Handles one command-line argument by its switch code: sets the run
// switches, MERGE and NAME, removes QUICK.LST for /COMpile, takes the
// control file name; reports a bad switch on the console. The help switch
// is answered before the run begins and does nothing here.
void HandleArgument(RunContext& ctx, const std::string& argument);

// The command line as the log shows it: the program name and every
// argument, each followed by a blank, cut to 511 characters.
std::string CommandLineText(const std::vector<std::string>& args);

// Prints the final status line for the run's ErrorLevel and gives the exit
// status (a test run's outcome raised by 3; 0 when neither process nor test
// ran).
int FinalStatus(RunContext& ctx, int level);

// The lock file that keeps a second run out of the current directory.
inline constexpr const char* kRunLockFile = "TALVEN.LCK";

// Runs the program; `args` holds the program name and every argument.
// Returns the exit status.
int RunMain(Platform& platform, BuildVariant variant, const std::vector<std::string>& args);

// The same on a context the caller made (tests inspect it afterwards).
int RunWithContext(RunContext& ctx, const std::vector<std::string>& args);

}  // namespace talven
