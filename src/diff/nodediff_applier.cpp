// The nodediff applier: turns the MASTER copy of a segment into its new
// edition in UPDATE with a received nodediff, accepting the result only when
// its header CRC is right.
#include <cerrno>

#include "base/text.h"
#include "calendar/numbered_files.h"
#include "calendar/received_dates.h"
#include "diff/nodediff.h"
#include "files/file_ops.h"
#include "netmail/message_writer.h"
#include "run/log.h"
#include "segment/inbound_limits.h"
#include "segment/crc.h"

namespace talven {

int HeaderDayNumber(std::string_view line) {
  // Three digits, " : ", five CRC digits and the line feed.
  constexpr std::size_t kTail = 12;
  if (line.size() < kTail) return 0;
  long long day = ParseLeadingNumber(line.substr(line.size() - kTail));
  return day >= 1 && day <= 999 ? static_cast<int>(day) : 0;
}

PatchOutcome RunNodediffCommands(File& diff, File& old, File& out) {
  std::string command;
  std::string line;
  bool wrote = false;
  // Every loop ends when its file has no more text, whatever the counts say.
  while (diff.ReadLine(command, kNodelistLineCapacity)) {
    char letter = command[0];
    if (letter != 'A' && letter != 'C' && letter != 'D') continue;
    long long count = ParseLeadingNumber(std::string_view(command).substr(1));
    for (long long k = 0; k < count; ++k) {
      File& source = letter == 'A' ? diff : old;
      if (!source.ReadLine(line, kNodelistLineCapacity)) return PatchOutcome::kRanOut;
      if (letter != 'D') {
        if (!out.Write(line)) return PatchOutcome::kNotStored;
        wrote = true;
      }
    }
  }
  return wrote ? PatchOutcome::kDone : PatchOutcome::kNoLines;
}

PatchOutcome PatchEdition(RunContext& ctx, const std::string& diffPath, const std::string& oldPath,
                          const std::string& newPath) {
  std::unique_ptr<File> diff = ctx.platform.Open(diffPath, OpenMode::kRead, FileForm::kText);
  std::unique_ptr<File> old = ctx.platform.Open(oldPath, OpenMode::kRead, FileForm::kText);
  if (!diff || !old) return PatchOutcome::kNotStored;
  std::string first;
  diff->ReadLine(first, kNodelistLineCapacity);
  ReplacingFile out(ctx.platform, newPath, FileForm::kText);
  if (!out.is_open()) return PatchOutcome::kNotStored;
  PatchOutcome outcome = RunNodediffCommands(*diff, *old, out.file());
  if (outcome != PatchOutcome::kDone) return outcome;
  return out.Commit() ? PatchOutcome::kDone : PatchOutcome::kNotStored;
}

namespace {

// The segment's base name: the nodediff's file name up to its first '.'.
std::string BaseName(const std::string& diffPath) {
  std::string_view name = PathFileName(diffPath);
  return std::string(name.substr(0, name.find('.')));
}

void MoveToBadFiles(RunContext& ctx, const std::string& diffPath) {
  MoveFileToDirectory(ctx, diffPath, ctx.settings.BadFiles.str());
}

// A nodediff, or the edition it gives, larger than SIZELIMIT: the nodediff
// goes to BADFILES and its sender is told why.
int RejectOversized(RunContext& ctx, const std::string& diffPath, int entryIndex, const std::string& what) {
  std::string why = Format("%s larger than SIZELIMIT %d MB", what.c_str(), static_cast<int>(ctx.settings.SizeLimit));
  LogMessage(ctx, "Apply Diff Failed! " + why, 0, 1);
  MoveToBadFiles(ctx, diffPath);
  LogMessage(ctx, "Moved Diff to BadFiles ", 1, 1);
  if (ctx.settings.NotifyErrors.on == 'Y') {
    AppendMessageText(ctx, "\r" + why);
    AppendMessageText(ctx, "\rFile not processed! \r\r---\r");
    WriteNetmailMessage(ctx, "Apply Diff Failed! Too large!", entryIndex, MessageKind::kErrors);
  }
  return 1;
}

}  // namespace

int ApplyNodediffFile(RunContext& ctx, const std::string& diffPath, int entryIndex) {
  ControlSettings& s = ctx.settings;
  std::string base = BaseName(diffPath);
  std::unique_ptr<File> diff = ctx.platform.Open(diffPath, OpenMode::kRead, FileForm::kText);
  if (!diff) {
    LogMessage(ctx, Format("No Diff to process for %s", diffPath.c_str()), 5, 1);
    return 1;
  }
  if (FileSize(ctx, diffPath) > SizeLimitBytes(s)) {
    diff->Close();
    return RejectOversized(ctx, diffPath, entryIndex, Format("Nodediff %s", diffPath.c_str()));
  }

  std::string line;
  diff->ReadLine(line, kNodelistLineCapacity);
  int oldDay = HeaderDayNumber(line);
  std::string oldPath = s.Master.str() + base + Format(".%03d", oldDay);
  std::unique_ptr<File> old =
      oldDay == 0 ? nullptr : OpenDataFile(ctx, oldPath, FileForm::kText);
  if (!old) {
    LogMessage(ctx, Format("Can not find segment <%s> to apply diff to", oldPath.c_str()), 5, 1);
    diff->Close();
    MoveToBadFiles(ctx, diffPath);
    return 1;
  }

  std::int64_t commands = diff->Tell();
  for (int k = 0; k < 3; ++k)
    if (!diff->ReadLine(line, kNodelistLineCapacity)) line.clear();
  int newDay = HeaderDayNumber(line);
  if (newDay == 0) {
    LogMessage(ctx, "Can not figure new segment name from diff file", 5, 1);
    diff->Close();
    old->Close();
    MoveToBadFiles(ctx, diffPath);
    return 1;
  }

  std::string newPath = s.Update.str() + base + Format(".%03d", newDay);
  // The new edition is built under a temporary name and takes its real name
  // only after its CRC proved right; an earlier file of that name stays
  // until then.
  ReplacingFile out(ctx.platform, newPath, FileForm::kText);
  // The new edition could not be stored (a full disk): not the nodediff's
  // fault, it stays for another run; the run itself failed.
  auto notStored = [&ctx, &newPath](int error) {
    LogMessage(ctx, "Apply Diff Failed! ", 1, 1);
    LogMessage(ctx, Format("Can not write %s <%s>", newPath.c_str(), ctx.platform.ErrorText(error ? error : EIO).c_str()),
               1, 1);
    ctx.fileOperationFailed = true;
    return 1;
  };
  if (!out.is_open()) {
    diff->Close();
    old->Close();
    return notStored(out.error());
  }

  diff->Seek(commands, Whence::kSet);
  PatchOutcome outcome = RunNodediffCommands(*diff, *old, out.file());
  diff->Close();
  old->Close();
  // The edition can grow no larger than the old one and the nodediff
  // together, both within SIZELIMIT; the limit holds for it too.
  const bool tooLarge = out.file().Tell() > SizeLimitBytes(s);
  bool stored = out.Close();
  if (tooLarge) {
    out.Discard();
    return RejectOversized(ctx, diffPath, entryIndex, Format("New edition %s", newPath.c_str()));
  }

  if (outcome == PatchOutcome::kNotStored || !stored) {
    int error = out.error();
    out.Discard();
    return notStored(error);
  }
  if (outcome != PatchOutcome::kDone) {
    out.Discard();
    MoveToBadFiles(ctx, diffPath);
    LogMessage(ctx, "Apply Diff Failed! ", 1, 1);
    LogMessage(ctx, "Moved Diff to BadFiles ", 1, 1);
    return 1;
  }

  std::string message;
  if (CheckHeaderCrc(ctx, out.temporaryPath(), message) == 1) {
    out.Discard();
    MoveToBadFiles(ctx, diffPath);
    LogMessage(ctx, "Apply Diff Failed! CRC invalid", 1, 1);
    LogMessage(ctx, "Moved Diff to BadFiles ", 1, 1);
    if (s.NotifyErrors.on == 'Y') {
      AppendMessageText(ctx, "\rFile not processed! \r\r---\r");
      WriteNetmailMessage(ctx, "Apply Diff Failed! CRC invalid!", entryIndex, MessageKind::kErrors);
    }
    return 1;
  }
  if (!out.Commit()) return notStored(out.error());
  // Dated as it arrived, like every segment taken into UPDATE.
  SetFileTimeToNow(ctx, out.target());

  RemoveFile(ctx, diffPath);
  LogMessage(ctx, "Applied Diff sucessful!", 1, 1);
  AppendMessageText(ctx, "\rApplied Diff sucessful! \r\r---\r");
  WriteNetmailMessage(ctx, "Info", entryIndex, MessageKind::kErrors);
  return 0;
}

int ApplyNodediff(RunContext& ctx, const std::string& name, int entryIndex) {
  if (name.find('.') != std::string::npos) {
    LogMessage(ctx, "Can not apply Diff with explicit file name", 5, 1);
    return 1;
  }
  // A nodediff may arrive by mail or by upload. A directory that is not
  // configured is not searched at all: an empty setting would otherwise
  // search the current directory, where the program's own files live.
  std::string found;
  for (const std::string& directory : {ctx.settings.MailFiles.str(), ctx.settings.Uploads.str()}) {
    if (directory.empty()) continue;
    std::string diffPath = directory + name;
    if (FindDiffExtension(ctx, diffPath) != 0) continue;
    if (!FileIsMissing(ctx, diffPath)) return ApplyNodediffFile(ctx, diffPath, entryIndex);
    found = diffPath;
  }
  if (found.empty()) return 1;
  // ApplyNodediffFile logs "No Diff to process" for a nodediff that cannot be opened.
  return ApplyNodediffFile(ctx, found, entryIndex);
}

}  // namespace talven
