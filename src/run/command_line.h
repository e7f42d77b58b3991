// The command line as a GNU program reads it, around the DOS switches.
//
// Long options may be abbreviated as long as the abbreviation is unique
// (--vers, --dir=DIR); `--` ends the options, and every argument after it
// is a control file name. An argument that is a DOS switch stays that
// switch: -COM is /COMpile, never -C with the directory OM. Everything
// else that is no option is left, in order, to the switch table.
#pragma once

#include <string>
#include <vector>

#include "core/run_context.h"

namespace talven {

// One argument left to the run: a DOS switch or a control file name.
struct RunArgument {
  std::string text;
  bool nameOnly = false;  // after `--`: a control file name, never a switch
};

struct CommandLine {
  std::vector<std::string> arguments;  // as given, the program name first
  bool help = false;                   // --help, -h, /H, /?
  bool version = false;                // --version, -V
  bool check = false;                  // --check, --dry-run
  bool quiet = false;                  // -q, --quiet
  // -C DIR, -CDIR, --directory DIR, --directory=DIR, in order.
  std::vector<std::string> directories;
  std::vector<RunArgument> rest;
  // A fault that stops the run before any file is touched (an unknown or
  // ambiguous long option, an option without its directory): the line to
  // show, empty when there is none.
  std::string fault;
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);

// Hands the arguments to the run: each switch to HandleArgument, each name
// after `--` to the control file (".CTL" added to a name without '.').
void TakeRunArguments(RunContext& ctx, const CommandLine& line);

// The lines --help adds after the help text of the switches.
extern const char* const kOptionHelpText[];

// The --version text: `NAME (TALVEN) 1.10`, the banner line, the copyright
// and the licence.
std::string VersionText(const BuildVariant& variant);

// The copyright line of the banner and of --version.
extern const char* const kCopyrightLine;

// Shows a line that must be seen: on the console, and kept for standard
// error should the run stop.
void ShowMustSee(RunContext& ctx, const std::string& line);

// What the run tells at its end beyond the transcript: with status 2, 5,
// 254 or 255 the final status line and, for a stop, every line of it that
// had to be seen go to standard error as `NAME: TEXT`; a quiet run (-q)
// shows its final line then on standard output too (a stop without one:
// its lines). A check (--check) ending 2 or 255 puts its problems there.
void ReportEnd(RunContext& ctx, const CommandLine& line, int status);

}  // namespace talven
