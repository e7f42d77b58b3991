/*
 * Splits the command line into options and run arguments, applies the latter to the settings, and
 * at the end tells the error console why a run failed. ParseCommandLine() handles the long
 * options, -C, -q, -V and help itself and touches no settings; what it leaves in rest keeps its
 * order for TakeRunArguments(). A parsing fault is stored, not thrown, and the first one is kept.
 * Lines recorded by ShowMustSee() during the run are what ReportEnd() repeats when it stops.
 */
#include "run/command_line.h"

#include <string_view>

#include "base/text.h"
#include "core/log.h"
#include "run/driver.h"

namespace talven {

namespace {

enum class LongOption { kHelp, kVersion, kCheck, kQuiet, kDirectory };

// Several names may share one option; takesDirectory marks a name that needs a value.
struct LongOptionRow {
  const char* name;
  LongOption option;
  bool takesDirectory;
};

constexpr LongOptionRow kLongOptions[] = {
    {"help", LongOption::kHelp, false},   {"version", LongOption::kVersion, false},
    {"check", LongOption::kCheck, false}, {"dry-run", LongOption::kCheck, false},
    {"quiet", LongOption::kQuiet, false}, {"directory", LongOption::kDirectory, true},
};

// The row a long option's name (without "--" and "=VALUE") names: the
// exact name, or the one row it abbreviates. Null with `fault` set when
// none or several do.
const LongOptionRow* FindLongOption(std::string_view name, std::string& fault) {
  const LongOptionRow* found = nullptr;
  int candidates = 0;
  // "ver" fits version alone and is taken. "d" fits dry-run and then directory, two different
  // options, so the count reaches 2 and it is ambiguous.
  for (const LongOptionRow& row : kLongOptions) {
    std::string_view full = row.name;
    if (full == name) return &row;
    // The empty name, as in "--=x", would be a prefix of every row; it is kept out and ends as
    // unrecognized.
    if (!name.empty() && full.substr(0, name.size()) == name) {
      // --check and --dry-run are one option: an abbreviation of both is
      // still unambiguous.
      if (found == nullptr || found->option != row.option) ++candidates;
      found = &row;
    }
  }
  if (candidates == 1) return found;
  // The name is a view into the argument with no terminator of its own, so its length is passed
  // along.
  fault = Format(candidates == 0 ? "unrecognized option '--%.*s'" : "option '--%.*s' is ambiguous",
                 static_cast<int>(name.size()), name.data());
  return nullptr;
}

void SetOption(CommandLine& line, LongOption option) {
  switch (option) {
    case LongOption::kHelp: line.help = true; break;
    case LongOption::kVersion: line.version = true; break;
    case LongOption::kCheck: line.check = true; break;
    case LongOption::kQuiet: line.quiet = true; break;
    // Nothing to set here: the parser stores the directory itself.
    case LongOption::kDirectory: break;
  }
}

}  // namespace

const char* const kCopyrightLine =
    "Copyright (c) The TALVEN developers. Nodelist segment maintenance for coordinators.";

// The null pointer marks the end of the list and must stay last.
const char* const kOptionHelpText[] = {
    "-Options:\n",
    "-C DIR, --directory=DIR  Run in DIR, the net's directory (TALVEN.CTL, COMPRESS.CTL).\n",
    "--check, --dry-run       Check the configuration and show it; write nothing.\n",
    "-q, --quiet              Print nothing unless the run ends 2, 5, 254 or 255.\n",
    "--help, -h               Show this help.   --version, -V  Show the version.\n",
    "--                       What follows is the control file's name.\n",
    "Without /Process or /Test the PROCESS day decides: a process run on that day,\n",
    "a test run on the others.\n",
    "Exit status: 0 no errors, 1 errors, 2 fatal errors (process run); 3, 4, 5 the\n",
    "same for a test run; 254 I/O problem or another run active; 255 configuration\n",
    "or command-line error.\n",
    "The manual: man talven\n",
    nullptr,
};

std::string VersionText(const BuildVariant& variant) {
  return Format("%s (TALVEN) 1.10\n%s\n%s\n%s\n", variant.programName, variant.versionLine, kCopyrightLine,
                "License GPLv2+: GNU GPL version 2 or later <https://www.gnu.org/licenses/gpl-2.0.html>.\n"
                "This is free software: you are free to change and redistribute it.\n"
                "There is NO WARRANTY, to the extent permitted by law.");
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  line.arguments = args;
  bool optionsEnded = false;
  // Starts at 1, since the first argument is the program's own name.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded) {
      // Marked as a name, so that TakeRunArguments() does not read it as a switch even when it
      // looks like one.
      line.rest.push_back({arg, true});
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      std::size_t equals = arg.find('=');
      // The position of '=' counts the two dashes, hence the subtraction: in "--directory=out" it
      // is 11 and the name is 9 long. Without '=' npos takes the rest.
      std::string_view name = std::string_view(arg).substr(2, equals == std::string::npos ? equals : equals - 2);
      std::string fault;
      const LongOptionRow* row = FindLongOption(name, fault);
      if (row == nullptr) {
        if (line.fault.empty()) line.fault = fault;
        continue;
      }
      if (!row->takesDirectory) {
        // The fault is noted and the option is set all the same.
        if (equals != std::string::npos && line.fault.empty())
          line.fault = Format("option '--%s' doesn't allow an argument", row->name);
        SetOption(line, row->option);
      } else if (equals != std::string::npos) {
        line.directories.push_back(arg.substr(equals + 1));
      } else if (i + 1 < args.size()) {
        // Takes the next argument whatever it looks like, and steps over it so that the loop does
        // not read it again.
        line.directories.push_back(args[++i]);
      } else if (line.fault.empty()) {
        line.fault = Format("Missing directory after --%s", row->name);
      }
      continue;
    }
    // Matched first because a run switch may also begin with -C; only what the switch table does
    // not know can be a directory.
    int code = MatchSwitch(arg);
    if (code == kSwitchHelp) {
      line.help = true;
    } else if (arg == "-V") {
      line.version = true;
    } else if (arg == "-q") {
      line.quiet = true;
    } else if (arg.compare(0, 2, "-C") == 0 && (code == kSwitchBad || code == kSwitchNone)) {
      // -C DIR or -CDIR; -COM and its longer forms are /COMpile.
      if (arg.size() > 2) {
        line.directories.push_back(arg.substr(2));
      } else if (i + 1 < args.size()) {
        line.directories.push_back(args[++i]);
      } else if (line.fault.empty()) {
        line.fault = "Missing directory after -C";
      }
    } else {
      line.rest.push_back({arg, false});
    }
  }
  return line;
}

void TakeRunArguments(RunContext& ctx, const CommandLine& line) {
  ControlSettings& s = ctx.settings;
  for (const RunArgument& arg : line.rest) {
    if (!arg.nameOnly) {
      // Arguments are handled in order, so a control file named by an earlier one makes a later
      // bare name ignored.
      HandleArgument(ctx, arg.text);
    } else if (!s.ControlFile.empty()) {
      ctx.platform.Console(Format("Ignoring bad command in connand line <%s>\n", arg.text.c_str()));
    } else {
      std::string name = arg.text;
      // A dot anywhere in the text counts as an extension: "net" becomes net.CTL, while "net.cfg"
      // stays.
      if (name.find('.') == std::string::npos) name += ".CTL";
      if (name.size() <= s.ControlFile.kCapacity) s.ControlFile = name;
    }
  }
}

// Stored without the line end, which is added only for the console.
void ShowMustSee(RunContext& ctx, const std::string& line) {
  ctx.mustSeeLines.push_back(line);
  ctx.platform.Console(line + "\n");
}

namespace {

// The final status line the run printed, without its line end; empty when
// it printed none.
std::string FinalLine(const RunContext& ctx, int status) {
  const ControlSettings& s = ctx.settings;
  if (status == 255) return std::string();
  if (status > 5) return Format("ERRORLEVEL %d - Critial stop - I/O problem", status);
  // ReportEnd() lets only 2 and 5 come this far, the fatal ends of a process and a test run, so
  // both share the text at index 2.
  if (s.SwitchProcess == 'Y') return Format("ERRORLEVEL %d Process mode - %s", status, kErrorLevelText[2]);
  if (s.SwitchTest == 'Y') return Format("ERRORLEVEL %d Test mode - %s", status, kErrorLevelText[2]);
  return std::string();
}

// Recorded lines may bring their own line end; without this the added one would leave a blank
// line.
std::string TrimEnd(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

void ReportEnd(RunContext& ctx, const CommandLine& line, int status) {
  // Other statuses, such as 0 or 1, put nothing on the error console, and a quiet run then stays
  // silent.
  if (status != 2 && status != 5 && status != 254 && status != 255) return;
  // A check prints no final status line: its problems are what it ends with.
  std::string final = line.check ? std::string() : FinalLine(ctx, status);
  std::vector<std::string> errors;
  // A stop (a critical one, or a signal's) repeats the lines that say why.
  if (status >= 254 || line.check || ctx.platform.StopSignal() != 0)
    for (const std::string& seen : ctx.mustSeeLines) errors.push_back(TrimEnd(seen));
  if (!final.empty()) errors.push_back(final);
  for (const std::string& error : errors)
    ctx.platform.ErrorConsole(Format("%s: %s\n", ctx.variant.programName, error.c_str()));
  if (!line.quiet) return;
  // Must come before the output below, which a console still set to quiet would not show.
  ctx.platform.SetQuiet(false);
  if (!final.empty()) {
    // What the run says at its end: its summary, then the status line.
    for (const std::string& summary : ctx.record.summary) ConsoleLine(ctx, summary);
    ctx.platform.Console(final + "\n");
  } else {
    // The same lines again for the console, here without the program's name in front.
    for (const std::string& error : errors) ctx.platform.Console(error + "\n");
  }
}

}  // namespace talven
