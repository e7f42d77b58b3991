/*
 * Turns the settings as read into settings the rest of the run can use, filling gaps, creating
 * directories and building full file names. Order matters: MASTER is settled first because OUTPATH
 * may default to it and the text files are looked up in it, and OUTPATH is settled before the
 * dated names are built on it. Directories end in a separator, so a file name can simply be
 * appended. Lesser gaps are logged and the run goes on, while fatal ones log a message and do not
 * return.
 */
#include "config/completion.h"

#include "base/text.h"
#include "calendar/day_number.h"
#include "calendar/numbered_files.h"
#include "config/control_file.h"
#include "config/slips.h"
#include "core/log.h"
#include "files/file_ops.h"

namespace talven {

namespace {

// Callers rely on this not returning: code after a call assumes the check has passed, and some
// switch cases have no break after it.
[[noreturn]] void Stop(RunContext& ctx, const char* message) {
  LogMessage(ctx, message, 0, Stamp::kYes);
  ConfigurationStop(ctx);
}

std::string CurrentDirectory(RunContext& ctx) {
  std::string dir = ctx.platform.CurrentDirectory();
  // Added only when absent, so a root directory that already ends in the separator does not get a
  // second one.
  if (dir.empty() || dir.back() != kPathSeparator) dir.push_back(kPathSeparator);
  return dir;
}

// A directory that was missing and has just been made is said with its
// statement and control-file line. One the segments arrive in is a warning:
// a mistyped name there receives nothing while the hubs' files sit in the
// real one.
void NoteDirectoryMade(RunContext& ctx, const FixedText<249>& field, const std::string& path) {
  // The setting is recognised by its address, not its text, so two statements naming the same
  // directory are still told apart. The caller must therefore pass the member of ctx.settings
  // itself; a copy would match no row and nothing would be said.
  const ControlSettings& s = ctx.settings;
  struct Row {
    const FixedText<249>* field;
    const char* keyword;
    bool readFrom;
  };
  const Row rows[] = {{&s.Master, "MASTER", false},      {&s.Uploads, "UPLOADS", true},
                      {&s.MailFiles, "MAILFILES", true}, {&s.Update, "UPDATE", false},
                      {&s.BadFiles, "BADFILES", false},  {&s.OutPath, "OUTPATH", false},
                      {&s.Messages, "MESSAGES", false}};
  for (const Row& row : rows) {
    if (row.field != &field) continue;
    std::string where = Format("%s Line #%d", s.ControlFile.c_str(), StatementLine(ctx, row.keyword));
    if (row.readFrom)
      NoteSlip(ctx,
               Format("Warning %s directory %s did not exist and was made empty (%s) - no file can have arrived "
                      "there; check the path",
                      row.keyword, path.c_str(), where.c_str()),
               0);
    else
      NoteSlip(ctx,
               Format("%s directory %s did not exist and was made (%s)", row.keyword, path.c_str(), where.c_str()));
    return;
  }
}

// Either slash counts, whatever the platform's own separator is.
bool HasSeparator(std::string_view path) { return path.find_first_of("/\\") != std::string_view::npos; }

// An optional directory: empty stays empty (the notice says what that means).
void OptionalDirectory(RunContext& ctx, FixedText<249>& field, const char* missing, int level, const char* creating) {
  if (field.empty()) {
    LogMessage(ctx, missing, level, Stamp::kYes);
  } else {
    EnsureDirectory(ctx, field, creating);
  }
}

// A directory that defaults to the current directory.
void DefaultedDirectory(RunContext& ctx, FixedText<249>& field, const char* missing, int level, const char* creating) {
  if (field.empty()) {
    LogMessage(ctx, missing, level, Stamp::kYes);
    // Already ends in the separator and is the directory the program runs in, so nothing has to be
    // created.
    field = CurrentDirectory(ctx);
  } else {
    EnsureDirectory(ctx, field, creating);
  }
}

// COPYRIGHT, PROLOG and EPILOG: NONE switches the text off; a bare name is
// looked for in the MASTER directory.
void ResolveTextFile(RunContext& ctx, FixedText<249>& field, const char* off, const char* missing) {
  if (field.view() == "NONE") {
    LogMessage(ctx, off, 5, Stamp::kYes);
    return;
  }
  // With MASTER at "master/", the bare name "PROLOG.TXT" becomes "master/PROLOG.TXT". A name with
  // a separator is taken as written. A file that is not found is only logged, and its name stays
  // in the setting.
  if (!HasSeparator(field.view())) {
    std::string path = ctx.settings.Master.str() + field.str();
    field = path;
  }
  if (FileIsMissing(ctx, field.str())) LogMessage(ctx, missing, 4, Stamp::kYes);
}

// The dated name: directory, name, '.', this week's three-digit day number.
std::string DatedName(RunContext& ctx, std::string_view name) {
  // The view need not end in a null, hence the explicit length. With OUTPATH "out/", the name
  // "LIST" and day number 7 the result is "out/LIST.007".
  return Format("%s%.*s.%03d", ctx.settings.OutPath.c_str(), static_cast<int>(name.size()), name.data(),
                GetDayNumber(ctx, 1));
}

// Fills entry 0, the segment being made. The number of the make directive is a node number for
// Node and Hub and a net number for the other levels: Hub 100 in own net 123 becomes 123/100,
// while Network 200 becomes 200/0.
void CompleteOwnEntry(RunContext& ctx) {
  ControlSettings& s = ctx.settings;
  SegmentFileEntry& own = ctx.segments[0];
  if (!s.MakeSource.empty()) {
    own.FileName = s.MakeSource.view();
    LogMessage(ctx, "Using Make Directive source file", 5, Stamp::kYes);
  } else {
    own.FileName = "DATA.TMP";
    LogMessage(ctx, "Make Directive does not contain a source file", 5, Stamp::kYes);
  }
  own.Level = static_cast<std::int16_t>(s.MakeLevel);
  own.Zone = s.OwnZone;
  if (s.MakeLevel == kLevelNode || s.MakeLevel == kLevelHub) {
    own.Net = s.OwnNet;
    own.Node = s.MakeNumber;
  } else {
    own.Net = s.MakeNumber;
    own.Node = 0;
  }
  own.NotifyAddress = s.NetAddress.view();
}

// Only Hub, Region and Zone stay as configured. Node and the remaining levels end as Network, so
// later code meets just four values.
void SettlePrivateLevel(RunContext& ctx) {
  ControlSettings& s = ctx.settings;
  switch (s.PvtLevel) {
    case kLevelNode:
      LogMessage(ctx, "Default - Private nodes are restricted to NETWORK/HUB level.", 5, Stamp::kYes);
      s.PvtLevel = kLevelNetwork;
      break;
    case kLevelHub: LogMessage(ctx, "Private nodes are restricted to HUB level.", 5, Stamp::kYes); break;
    case kLevelRegion:
      LogMessage(ctx, "Private nodes are restricted to REGION/NETWORK/HUB level.", 5, Stamp::kYes);
      break;
    case kLevelZone: LogMessage(ctx, "Private nodes are not restricted.", 5, Stamp::kYes); break;
    default:  // Host, Network, Composite and above
      LogMessage(ctx, "Private nodes are restricted to NETWORK/HUB level.", 5, Stamp::kYes);
      s.PvtLevel = kLevelNetwork;
      break;
  }
}

}  // namespace

void CheckDirectoryError(RunContext& ctx, MakeDirResult result, const std::string& path) {
  switch (result) {
    // The other cases either stop the run or, for a directory already present, return; coming back
    // from here means the directory can be used.
    case MakeDirResult::kCreated: return;
    case MakeDirResult::kParentMissing:
      LogMessage(ctx, "Critcal error can not create requested directory", 0, Stamp::kYes);
      Stop(ctx, Format("Directory not created: %s", path.c_str()).c_str());
    case MakeDirResult::kNoMemory: LogMessage(ctx, "Memory Problem.", 5, Stamp::kYes); ConfigurationStop(ctx);
    case MakeDirResult::kNoSpace: Stop(ctx, "No Space left on DISK.");
    case MakeDirResult::kOther:
      // Most often the directory is already there. When the name belongs to
      // something else (a file) or creation was refused, nothing could be
      // stored there later: stop now rather than fail file by file.
      if (!ctx.platform.IsDirectory(path)) {
        LogMessage(ctx, "Critcal error can not create requested directory", 0, Stamp::kYes);
        Stop(ctx, Format("Directory not created: %s", path.c_str()).c_str());
      }
      return;
  }
}

// The field must not be empty, since the last character of the path is read below; the callers
// here test for that first.
void EnsureDirectory(RunContext& ctx, FixedText<249>& field, const char* message) {
  std::string path = NativePath(field.view());
  // The directory is created by its name without the trailing separator. A path of one character
  // is left alone, so that the root does not become an empty name.
  if (path.size() > 1 && path.back() == kPathSeparator) path.pop_back();
  MakeDirResult result = ctx.platform.MakeDirectory(path);
  if (result == MakeDirResult::kCreated) {
    LogMessage(ctx, message, 1, Stamp::kYes);
    // Said only of a directory that is there now (a check of the
    // configuration makes none, and reports it missing instead).
    if (ctx.platform.IsDirectory(path)) NoteDirectoryMade(ctx, field, path);
  } else {
    CheckDirectoryError(ctx, result, path);
  }
  // Puts back the separator taken off above, or adds the one the statement lacked; the root
  // already has it.
  if (path.back() != kPathSeparator) path.push_back(kPathSeparator);
  field = path;
}

void CompleteConfiguration(RunContext& ctx) {
  ControlSettings& s = ctx.settings;

  // Every message would go from 0:0/0, and the receipts' addresses would
  // lack the own zone and net.
  if (s.NetAddress.empty()) NoteSlip(ctx, "No NetAddress statement - every message goes from 0:0/0");

  // Composite is the one level that may go without a number.
  if (s.MakeLevel != kLevelComposite && s.MakeNumber == 0) Stop(ctx, "Make Directive does not indicate a number ");

  // A zone without a name is left unnamed; the other levels take the name of the level.
  if (s.Name.empty() && s.MakeLevel != kLevelZone) s.Name = LevelName(s.MakeLevel);

  if (s.Publish.empty()) {
    LogMessage(ctx, "No Publish statement - Publish default : Friday", 4, Stamp::kYes);
    s.Publish = "Friday";
  }
  if (s.Process.empty()) LogMessage(ctx, "No Process statement - Processing day not set", 4, Stamp::kYes);

  if (s.Merge.empty()) {
    LogMessage(ctx, "No Merge statement - Merging not done", 4, Stamp::kYes);
  } else {
    // Kept apart because the search below may change its argument, and the message should show the
    // name from the statement.
    const std::string configured = s.Merge.str();
    std::string merge = configured;
    FindNewestNumberedFile(ctx, merge);
    s.Merge = merge;
    if (DataFileIsMissing(ctx, s.Merge.str())) {
      // Named as configured: without an edition there is no numbered name.
      LogMessage(ctx, {"Merge File not found - Merging not done ", configured}, 2, Stamp::kYes);
      // Emptied so that a missing file looks the same as no Merge statement from here on.
      s.Merge.Clear();
    }
  }

  if (s.BaudRate.empty()) {
    LogMessage(ctx, "No BaudRates statement - Def 300,1200,2400,4800,9600", 4, Stamp::kYes);
    s.BaudRate = ",300,1200,2400,4800,9600";
    // The default is set only as text, so it has to be parsed here.
    ParseBaudRates(s);
  }

  DefaultedDirectory(ctx, s.Master, "No Master statement Assuming Current Directory", 3,
                     "Master Directory not found - Creating");
  OptionalDirectory(ctx, s.Uploads, "No Uploads statement NotScanned", 3, "Uploads Directory not found - Creating");
  OptionalDirectory(ctx, s.MailFiles, "No MailFiles statement Can not receive segments", 1,
                    "MailFiles Directory not found - Creating");
  DefaultedDirectory(ctx, s.Update, "No Update statement Assuming Current Directory", 2,
                     "Update Directory not found - Creating");
  OptionalDirectory(ctx, s.BadFiles, "No BadFiles statement - Files will be deleted", 2,
                    "BadFiles Directory not found - Creating");
  if (s.OutPath.empty()) {
    LogMessage(ctx, "No OutPath statement Assuming Master Directory", 4, Stamp::kYes);
    // MASTER has been completed by now, so the copy already exists as a directory and ends in the
    // separator.
    s.OutPath = s.Master.view();
  } else {
    EnsureDirectory(ctx, s.OutPath, "OutPath Directory not found - Creating");
  }

  if (s.OutFile.empty()) Stop(ctx, "No OutFile statement critical error");
  std::string outName = s.OutFile.str();
  // Cleanup is carried over only for a name that gets a day number; a name with its own extension
  // keeps 'N' even when Cleanup is 'Y'.
  s.OutFileCleanup = 'N';
  if (outName.find('.') == std::string::npos) {
    s.OutFile = DatedName(ctx, outName);
    if (s.Cleanup == 'Y') s.OutFileCleanup = 'Y';
  } else {
    s.OutFile = s.OutPath.str() + outName;
    // A threshold of 0 or more cannot be combined with a fixed output name, so the run stops; a
    // negative one lets the name pass.
    if (s.ThresholdSecond >= 0) {
      LogEvent(ctx, LogEntry::kThresholdError, 0);
      Stop(ctx, "Can not create Diff - Outfile has an Explicit extension");
    }
  }

  if (s.OutDiff.empty()) {
    LogMessage(ctx, "No OutDiff statement - Diff not produced", 4, Stamp::kYes);
  } else {
    std::string diffName = s.OutDiff.str();
    // Stricter than OUTFILE: the extension is where the day number goes, so a name that brings its
    // own is fatal.
    if (diffName.find('.') != std::string::npos) {
      LogMessage(ctx, "OutDiff statement critical error", 0, Stamp::kYes);
      Stop(ctx, "OutDiff can not have an extension");
    }
    s.OutDiff = DatedName(ctx, diffName);
  }

  OptionalDirectory(ctx, s.Messages, "No Messages will be send including Attached segments", 1,
                    "Messages Directory not found - Creating");

  ResolveTextFile(ctx, s.CopyRight, "No CopyRight statement - None appended",
                  "CopyRight File not found - None appended");
  ResolveTextFile(ctx, s.Prolog, "No Prolog statement - None appended", "Prolog File not found - None appended");
  ResolveTextFile(ctx, s.Epilog, "No Epilog statement - None appended", "Epilog File not found - None appended");

  // Only logged; the setting keeps its value, be it empty or NONE.
  if (s.Comments.empty() || s.Comments.view() == "NONE")
    LogMessage(ctx, "No Comments statement - Nothing done.", 5, Stamp::kYes);

  CompleteOwnEntry(ctx);
  SettlePrivateLevel(ctx);
}

}  // namespace talven
