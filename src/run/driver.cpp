#include "run/driver.h"

#include <algorithm>
#include <cerrno>
#include <exception>

#include "archive/archiver_config.h"
#include "base/text.h"
#include "calendar/numbered_files.h"
#include "calendar/received_dates.h"
#include "config/completion.h"
#include "config/control_file.h"
#include "config/display.h"
#include "core/log.h"
#include "core/run_stop.h"
#include "core/signal_stop.h"
#include "diff/merge.h"
#include "files/file_ops.h"
#include "flags/flag_lookup.h"
#include "netmail/message_writer.h"
#include "netmail/notify.h"
#include "publish/publish.h"
#include "report/iso_time.h"
#include "report/run_report.h"
#include "run/check.h"
#include "run/command_line.h"
#include "segment/compile.h"
#include "segment/receive.h"
#include "segment/test_all.h"

namespace talven {

const char* const kErrorLevelText[3] = {"no errors encountered", "no fatal errors encuntered",
                                        "one or more fatal errors encountered"};

namespace {

struct SwitchRow {
  const char* word;
  const char* abbreviation;
  // The abbreviation and every further letter that may follow it.
  const char* fullForm;
  int code;
};

constexpr SwitchRow kSwitchTable[] = {
    {"PROCESS", "/P", "/PROCESS", kSwitchProcess},
    {"TEST", "/T", "/TEST", kSwitchTest},
    {"MERGE", "/M", "/MERGE", kSwitchMerge},
    {"NAME", "/N", "/NAME", kSwitchName},
    {"DISPLAY", "/D", "/DISPLAY", kSwitchDisplay},
    {"FORCE", "/F", "/FORCE", kSwitchForce},
    {"HELP", "/?", "/?", kSwitchHelp},
    {"HELP", "/H", "/HELP", kSwitchHelp},
    {"COMPILE", "/COM", "/COMPILE", kSwitchCompile},
    {"TESTALL", "/ALL", "/ALL", kSwitchTestAll},
    {"STATS", "/STA", "/STATS", kSwitchStats},
    {"LAST", "/LAS", "/LAST", kSwitchLast},
    {"ERRORS", "/ERR", "/ERRORS", kSwitchErrors},
    {"LATE", "/LAT", "/LATE", kSwitchLate},
    {nullptr, nullptr, nullptr, kSwitchNone},
};

}  // namespace

const char* const kHelpText[19] = {
    "Nodelist production/testing utility\n",
    "-Standard Functions:\n",
    "talven [talven.ctl] /P /F /T /M=[Nodelist] /N=[NetWork]\n\n",
    "/Process - Processes all segment files and submits changes, if needed.\n",
    "/Force   - During a production run, Forces submission to submit address\n",
    "/Test    - Tests & accepts new inbound segments. (default)\n",
    "/Merge=  - Creates a merged nodelist. [Nodelist + Segment]\n",
    "/Name=   - Network Name.\n",
    "-Statistic Files and Netmail:\n",
    "talven [talven.ctl] /ALL /ERR /STA /LAS\n\n",
    "/ALL     - Tests All & accepts new inbound segments.\n",
    "/ERRors  - NetMail Notify all (current errors).\n",
    "/STAts   - Saves stats to [talven].ERR.\n",
    "/LASt    - Last segment receive dates output to LASTIN.TXT.\n",
    "/LATe    - NetMail Notify all who's segments are older than MAXAGE.\n",
    "-Debugging and Flags:\n",
    "talven [talven.ctl] /D /COM\n\n",
    "/Display - Displays what is read from the *.ctl file. (debug)\n",
    "/COMpile - Refresh Database with FLAGS.CTL.\n",
};

namespace {

constexpr std::size_t kCommandLineCapacity = 511;

std::string CriticalStopLine(int level) { return Format("ERRORLEVEL %d - Critial stop - I/O problem\n", level); }

// The control file may be any readable file, a pipe too.
bool CanOpen(RunContext& ctx, const std::string& path) {
  return ctx.platform.Open(path, OpenMode::kReadAny, FileForm::kBinary) != nullptr;
}

// The control file an argument names: ".CTL" is added to a name that holds
// no '.' anywhere.
std::string ControlFileName(const std::string& argument) {
  std::string name = argument;
  if (name.find('.') == std::string::npos) name += ".CTL";
  return name;
}

// Sets ControlSettings.ControlFile from an argument that is no switch, or
// reports it when the control file is already chosen. The run has checked
// the name before (CheckNamedControlFile).
void TakeControlFileArgument(RunContext& ctx, const std::string& argument) {
  ControlSettings& s = ctx.settings;
  if (!s.ControlFile.empty()) {
    ctx.platform.Console(Format("Ignoring bad command in connand line <%s>\n", argument.c_str()));
    return;
  }
  std::string name = ControlFileName(argument);
  if (name.size() <= s.ControlFile.kCapacity) s.ControlFile = name;
}

// A stop for a fault in the command line found before any file is touched.
int CommandLineStop(RunContext& ctx, const std::string& line) {
  ShowMustSee(ctx, line);
  ShowMustSee(ctx, "ABORT -- Errors in Command line");
  return 255;
}

// Goes into each directory of -C / --directory in turn, as make does.
bool ChangeDirectories(RunContext& ctx, const CommandLine& line, int& status) {
  for (const std::string& dir : line.directories) {
    if (dir.empty() || !ctx.platform.ChangeDirectory(dir)) {
      std::string why = dir.empty() ? std::string("empty name") : ctx.platform.ErrorText(ctx.platform.LastError());
      status = CommandLineStop(ctx, Format("Can not change to directory %s <%s>", dir.c_str(), why.c_str()));
      return false;
    }
  }
  return true;
}

// The control file the arguments name, empty when none does.
std::string NamedControlFile(const std::vector<RunArgument>& rest) {
  for (const RunArgument& arg : rest)
    if (arg.nameOnly || MatchSwitch(arg.text) == kSwitchNone) return arg.text;
  return std::string();
}

// A control file named on the command line must exist: running another
// one (TALVEN.CTL, say another net's) instead would be worse than stopping.
bool CheckNamedControlFile(RunContext& ctx, const std::vector<RunArgument>& rest, int& status) {
  std::string arg = NamedControlFile(rest);
  if (arg.empty()) return true;
  std::string name = ControlFileName(arg);
  if (name.size() > ctx.settings.ControlFile.kCapacity) {
    status = CommandLineStop(ctx, Format("Control file name too long <%s>", arg.c_str()));
    return false;
  }
  if (!CanOpen(ctx, name)) {
    status = CommandLineStop(ctx, Format("%s Config File Not found", name.c_str()));
    return false;
  }
  return true;  // later ones are reported as bad commands
}

// The log, the lock and the temporary files are made in the directory the
// run stands in; it must be the net's. A run started from / or $HOME
// without -C stops here, before it leaves anything behind, and says where
// it looked.
bool ConfigurationFilesPresent(RunContext& ctx, const std::vector<RunArgument>& rest, int& status) {
  std::string here = ctx.platform.CurrentDirectory();
  const std::string advice = "Run TALVEN in the net's directory, or name that with -C DIR";
  if (NamedControlFile(rest).empty() && !CanOpen(ctx, "TALVEN.CTL")) {
    ShowMustSee(ctx, "Config File Not found assuming TALVEN.CTL");
    ShowMustSee(ctx, "TALVEN.CTL Config File Not found");
    ShowMustSee(ctx, Format("No TALVEN.CTL in %s. %s", here.c_str(), advice.c_str()));
    ShowMustSee(ctx, "ABORT -- Errors in Command line");
    status = 255;
    return false;
  }
  if (!CanOpen(ctx, "COMPRESS.CTL")) {
    ShowMustSee(ctx, "COMPRESS.CTL Archiver Config File Not found");
    ShowMustSee(ctx, Format("No COMPRESS.CTL in %s. %s", here.c_str(), advice.c_str()));
    ShowMustSee(ctx, "ABORT -- Errors in configuration file");
    status = 255;
    return false;
  }
  return true;
}

// An argument as a shell reads it back: as it is when it holds only
// characters a shell leaves alone, else in single quotes.
std::string ShellWord(const std::string& argument) {
  bool plain = !argument.empty();
  for (char c : argument)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
          std::string_view("_./=:,+@%-").find(c) != std::string_view::npos))
      plain = false;
  if (plain) return argument;
  std::string quoted = "'";
  for (char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A run as root in a directory another user owns would leave the log, the
// lock, BADFILES and messages owned by root, and every later run of that
// user (from cron or the timer) would end 254. Such a run stops before it
// writes anything and tells how to run it as the directory's owner.
bool RunsAsDirectoryOwner(RunContext& ctx, const CommandLine& line, int& status) {
  if (!ctx.platform.RunsAsSuperuser()) return true;
  const DirectoryOwner owner = ctx.platform.OwnerOf(".");
  if (!owner.known || owner.uid == 0) return true;
  const std::string user = owner.name.empty() ? std::to_string(owner.uid) : owner.name;
  std::string command = ctx.variant.programName;
  for (std::size_t i = 1; i < line.arguments.size(); ++i) {
    command += ' ';
    command += ShellWord(line.arguments[i]);
  }
  ShowMustSee(ctx, Format("TALVEN runs as the owner of %s (%s): run it as that user, e.g. runuser -u %s -- %s",
                          ctx.platform.CurrentDirectory().c_str(), user.c_str(), user.c_str(), command.c_str()));
  status = 255;
  return false;
}

// Saves the previous edition of the output segment as OUTFILE.TMP. False
// when there is one but it could not be saved: the run must then not
// compile, as a failed edition could not be undone. The save is a second
// name of the same file where one can be made: an edition is only ever
// replaced by a rename (and put back the same way, through ReplacingFile),
// never written in place, so the saved file keeps the previous bytes. Where
// no link can be made it is copied.
bool SavePreviousEdition(RunContext& ctx) {
  const ControlSettings& s = ctx.settings;
  std::string previous = s.OutFile.str();
  if (s.OutFileCleanup == 'Y') {
    previous.resize(previous.size() >= 4 ? previous.size() - 4 : 0);
    FindNewestNumberedFile(ctx, previous);
  }
  if (ctx.platform.LinkFile(previous, "OUTFILE.TMP") || CopyFile(ctx, previous, "OUTFILE.TMP") ||
      FileIsMissing(ctx, previous))
    return true;
  LogMessage(ctx, Format("Critial Error - Can not save previous edition %s to OUTFILE.TMP", previous.c_str()), 0,
             Stamp::kYes);
  return false;
}

// Takes TALVEN.LCK for the run. False when another run holds it, or when a
// link or anything else but a regular file stands at its name: that is
// reported on the console and, as one whole line, in TALVEN.LOG (the other
// run writes its log line by line, so the line cannot land inside one of
// its lines). When the lock file cannot be made at all (a read-only
// directory) the run goes on without it and meets the directory's limits
// on its own.
bool TakeRunLock(RunContext& ctx) {
  ctx.runLock = ctx.platform.TryLock(kRunLockFile);
  const int error = ctx.platform.LastError();
  if (ctx.runLock || (error != EWOULDBLOCK && error != kErrorNotRegular)) return true;
  ctx.log = ctx.platform.Open("TALVEN.LOG", OpenMode::kAppend, FileForm::kText);
  // A link or other non-file planted at the lock's name is not followed,
  // and no run goes on unlocked because of it.
  LogMessage(ctx,
             error == EWOULDBLOCK ? "Another TALVEN run is active in this directory"
                                  : "Critial Error - TALVEN.LCK is not a regular file",
             0, Stamp::kYes);
  CloseLog(ctx);
  ctx.platform.Console(CriticalStopLine(254));
  return false;
}

// A killed run leaves what it was writing under temporary names beside
// the targets. They are removed under the run lock, before this run writes
// anything there: the current directory and every configured directory the
// program writes into.
void RemoveLeftoverTemporaries(RunContext& ctx) {
  const ControlSettings& s = ctx.settings;
  std::vector<std::string> directories = {std::string()};
  for (const std::string& path : {s.Master.str(), s.Update.str(), s.BadFiles.str(), s.MailFiles.str(), s.Uploads.str(),
                                  s.Messages.str(), s.OutPath.str()})
    if (!path.empty()) directories.push_back(path.back() == '/' || path.back() == '\\' ? path : path + kPathSeparator);
  for (const std::string& path : {s.OutFile.str(), s.OutDiff.str(), s.Merge.str()})
    directories.emplace_back(PathDirectory(path));
  std::sort(directories.begin(), directories.end());
  directories.erase(std::unique(directories.begin(), directories.end()), directories.end());
  for (const std::string& directory : directories) RemoveTemporaryLeftovers(ctx, directory);
}

int RunModes(RunContext& ctx) {
  ControlSettings& s = ctx.settings;
  int level = 0;
  if (s.SwitchProcess == 'Y') {
    // The weekly run in stages: receive, promote (UPDATE into MASTER),
    // compile (write and check the edition), publish (put it into place,
    // make its form, submit it, clean up).
    // A stop signal ends the run between them (and within them, between
    // files and entries); an edition compiled but not yet published is
    // discarded, and a publication begun is put back as it unwinds.
    level = ReceiveSegments(ctx);
    StopWhenSignalled(ctx);
    if (!SavePreviousEdition(ctx)) return 254;
    NotifyReceivedFiles(ctx);
    StopWhenSignalled(ctx);
    CompiledEdition edition;
    level = CompileEdition(ctx, edition);
    StopWhenSignalled(ctx);
    level = PublishEdition(ctx, edition, level);
    StopWhenSignalled(ctx);
  }
  if (s.SwitchTest == 'Y') level = ReceiveSegments(ctx);
  StopWhenSignalled(ctx);
  if (s.SwitchTestAll == 'Y') level = TestAllSegments(ctx);
  StopWhenSignalled(ctx);
  if (s.SwitchLast == 'Y') WriteReceivedDatesReport(ctx, "LASTIN.TXT");
  StopWhenSignalled(ctx);
  if (!s.Merge.empty()) MergeSegmentIntoNodelist(ctx, s.Merge.str());
  StopWhenSignalled(ctx);
  return level;
}

// The exit status FinalStatus gives for `level`, without printing it.
int StatusOf(const ControlSettings& s, int level) {
  if (level > 5 || level < 0) return level;
  int outcome = level < 3 ? level : 2;
  if (s.SwitchProcess == 'Y') return level;
  if (s.SwitchTest == 'Y') return outcome + 3;
  return 0;
}

int Run(RunContext& ctx, const CommandLine& line) {
  ControlSettings& s = ctx.settings;
  // Help and version touch no file, and neither does a faulty command line.
  if (line.version) {
    ctx.platform.Console(VersionText(ctx.variant));
    return 0;
  }
  ctx.platform.Console(Format("%s\n", ctx.variant.versionLine));
  ctx.platform.Console(Format("%s\n", kCopyrightLine));
  if (line.help) {
    for (const char* text : kHelpText) ctx.platform.Console(text);
    for (const char* const* text = kOptionHelpText; *text; ++text) ctx.platform.Console(*text);
    return 0;
  }
  if (!line.fault.empty()) return CommandLineStop(ctx, line.fault);
  int status = 0;
  if (!ChangeDirectories(ctx, line, status) || !CheckNamedControlFile(ctx, line.rest, status)) return status;
  if (!ConfigurationFilesPresent(ctx, line.rest, status)) return status;
  if (!RunsAsDirectoryOwner(ctx, line, status)) return status;
  if (line.check) return RunCheck(ctx, line);

  // Two runs in one directory would share DATA.TMP and
  // OUTFILE.TMP: the second one stops before it touches any file.
  if (!TakeRunLock(ctx)) return 254;

  int level = OpenLog(ctx);
  if (level > 0) {
    ctx.platform.Console(CriticalStopLine(level));
    return level;
  }
  LogEvent(ctx, LogEntry::kRunStarted, 0);
  ctx.record.start = IsoTime(ctx.platform.Now());
  RemoveFile(ctx, "DATA.TMP");
  RemoveFile(ctx, "OUTFILE.TMP");
  RemoveFile(ctx, kMessageTextFile);  // left by an older build
  ResetSettings(ctx.settings, ctx.segments);
  LogEvent(ctx, LogEntry::kCommandLine, 0);

  TakeRunArguments(ctx, line);
  LogMessage(ctx, CommandLineText(line.arguments), 5, Stamp::kYes);

  if (s.ControlFile.empty()) {
    LogMessage(ctx, "Config File Not found assuming TALVEN.CTL", 0, Stamp::kYes);
    s.ControlFile = "TALVEN.CTL";
  }
  if (!CanOpen(ctx, s.ControlFile.str())) {
    LogMessage(ctx, "TALVEN.CTL Config File Not found", 0, Stamp::kYes);
    LogEvent(ctx, LogEntry::kAbortCommandLine, 0);
    LogEvent(ctx, LogEntry::kRunFinished, 0);
    CloseLog(ctx);
    return 255;
  }
  LogEvent(ctx, LogEntry::kControlFileProcessing, 0);
  LogMessage(ctx, s.ControlFile.view(), 5, Stamp::kNo);

  level = ReadControlFile(ctx);
  if (level > 0) {
    ctx.platform.Console(CriticalStopLine(level));
    return level;
  }
  --s.SegmentCount;
  if (ReadArchiverConfig(ctx) == 1) {
    LogMessage(ctx, "COMPRESS.CTL Archiver Config File Not found", 0, Stamp::kYes);
    ctx.platform.Console("COMPRESS.CTL Archiver Config File Not found\n");
    ConfigurationStop(ctx);
  }
  LogMessage(ctx, "COMPRESS.CTL sucessful load.", 5, Stamp::kYes);
  CompleteConfiguration(ctx);
  RemoveLeftoverTemporaries(ctx);
  // Under the lock: no other run can be unpacking there now.
  RemoveLeftoverUnpackDirectories(ctx);
  if (s.Flags == 'Y' || s.AutoFlag == 'Y') RefreshFlagLookup(ctx);
  if (s.SwitchDisplay == 'Y') DisplayConfiguration(ctx);
  StopWhenSignalled(ctx);
  // A submission an earlier run could not make goes first.
  SendDueSubmission(ctx);
  StopWhenSignalled(ctx);

  level = RunModes(ctx);

  // A failed publication has put back what was there before it; nothing
  // else of this run (the test of all segments, the reports) undoes one.
  // A file of ours that could not be written or moved, or a message that
  // could not be stored, is a fatal error of the run (2, or 5 in a test
  // run): 1 and 4 tell of findings in the data.
  if (ctx.fileOperationFailed && level < 2) level = 2;
  // The reports of the run (TALVEN.JSON, TALVEN.HISTORY, the page) and its
  // summary; a report that cannot be written is a failure of the run.
  int finalStatus = StatusOf(s, level);
  if (!FinishRunReports(ctx, finalStatus) && level < 2) level = 2;
  RemoveFile(ctx, "DATA.TMP");
  RemoveFile(ctx, "OUTFILE.TMP");
  LogEvent(ctx, LogEntry::kRunFinished, 0);
  CloseLog(ctx);

  return FinalStatus(ctx, level);
}

}  // namespace

void HandleArgument(RunContext& ctx, const std::string& argument) {
  ControlSettings& s = ctx.settings;
  std::size_t equals = argument.find('=');
  switch (MatchSwitch(argument)) {
    case kSwitchProcess: s.SwitchProcess = 'Y'; break;
    case kSwitchTest: s.SwitchTest = 'Y'; break;
    case kSwitchMerge:
      if (equals != std::string::npos) s.Merge = ToUpper(std::string_view(argument).substr(equals + 1));
      break;
    case kSwitchName:
      if (equals != std::string::npos) s.Name = std::string_view(argument).substr(equals + 1);
      break;
    case kSwitchDisplay: s.SwitchDisplay = 'Y'; break;
    case kSwitchForce: s.SwitchForce = 'Y'; break;
    case kSwitchHelp: break;  // answered before the run began
    case kSwitchCompile: RemoveFile(ctx, "QUICK.LST"); break;
    case kSwitchTestAll: s.SwitchTestAll = 'Y'; break;
    case kSwitchStats:
      s.SwitchStats = 'Y';
      s.SwitchTestAll = 'Y';
      break;
    case kSwitchLast: s.SwitchLast = 'Y'; break;
    case kSwitchErrors:
      s.SwitchErrors = 'Y';
      s.SwitchTestAll = 'Y';
      break;
    case kSwitchLate:
      s.SwitchLate = 'Y';
      s.SwitchTest = 'Y';
      break;
    case kSwitchBad:
      ctx.platform.Console(Format("Ignoring bad command in connand line <%s>\n", argument.c_str()));
      break;
    default: TakeControlFileArgument(ctx, argument); break;
  }
}

std::string CommandLineText(const std::vector<std::string>& args) {
  std::string text = args.empty() || args[0].empty() ? std::string("talven") : args[0];
  text.push_back(' ');
  for (std::size_t i = 1; i < args.size() && text.size() < kCommandLineCapacity; ++i)
    text.append(args[i]).push_back(' ');
  if (text.size() > kCommandLineCapacity) text.resize(kCommandLineCapacity);
  return text;
}

int FinalStatus(RunContext& ctx, int level) {
  const ControlSettings& s = ctx.settings;
  if (level > 5 || level < 0) {
    ctx.platform.Console(CriticalStopLine(level));
    return level;
  }
  // A mode's outcome is 0, 1 or 2; the texts have no row beyond that.
  int outcome = level < 3 ? level : 2;
  if (s.SwitchProcess == 'Y') {
    ctx.platform.Console(Format("ERRORLEVEL %d Process mode - %s\n", level, kErrorLevelText[outcome]));
    return level;
  }
  if (s.SwitchTest == 'Y') {
    level = outcome + 3;
    ctx.platform.Console(Format("ERRORLEVEL %d Test mode - %s\n", level, kErrorLevelText[outcome]));
    return level;
  }
  return 0;
}

int MatchSwitch(const std::string& argument) {
  std::string arg = argument;
  if (arg.empty() || (arg[0] != '-' && arg[0] != '/')) return kSwitchNone;
  arg[0] = '/';
  std::size_t slash = arg.find('/', 1);
  std::size_t equals = arg.find('=');
  if (slash != std::string::npos && (equals == std::string::npos || slash < equals)) return kSwitchNone;
  // The abbreviation and then only further letters of the switch's name;
  // MERGE and NAME take their value after a '='.
  std::string_view key = std::string_view(arg).substr(0, equals);
  for (const SwitchRow* row = kSwitchTable; row->word; ++row) {
    std::string_view abbreviation = row->abbreviation, fullForm = row->fullForm;
    bool takesValue = row->code == kSwitchMerge || row->code == kSwitchName;
    if (equals != std::string::npos && !takesValue) continue;
    if (key.size() >= abbreviation.size() && key.size() <= fullForm.size() && StartsWithNoCase(fullForm, key))
      return row->code;
  }
  return kSwitchBad;
}

namespace {

int RunGuarded(RunContext& ctx, const CommandLine& line) {
  try {
    return Run(ctx, line);
  } catch (const RunStop& stop) {
    // The stopping step logged and printed its reason; a log it left open
    // is closed here.
    CloseLog(ctx);
    return stop.status;
  } catch (const std::exception& error) {
    // Nothing may end the run with a crash: an unexpected failure (memory,
    // the library) is a critical stop like any other I/O problem.
    LogMessage(ctx, Format("Critial Error - %s", error.what()), 0, Stamp::kYes);
    CloseLog(ctx);
    ctx.platform.Console(CriticalStopLine(254));
    return 254;
  }
}

}  // namespace

int RunWithContext(RunContext& ctx, const std::vector<std::string>& args) {
  CommandLine line = ParseCommandLine(args);
  if (line.quiet && !line.help && !line.version) ctx.platform.SetQuiet(true);
  int status = RunGuarded(ctx, line);
  ReportEnd(ctx, line, status);
  return status;
}

int RunMain(Platform& platform, BuildVariant variant, const std::vector<std::string>& args) {
  RunContext ctx(platform, variant);
  return RunWithContext(ctx, args);
}

}  // namespace talven
