// The nodediff applier: turns the MASTER copy of a segment into its new
// edition in UPDATE with a received nodediff, accepting the result only when
// its header CRC is right.
#include <cerrno>

#include "base/text.h"
#include "calendar/numbered_files.h"
#include "calendar/received_dates.h"
#include "core/log.h"
#include "diff/nodediff_applier.h"
#include "files/file_ops.h"
#include "netmail/message_writer.h"
#include "nodelist/crc.h"
#include "nodelist/nodelist_format.h"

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
  MoveFileKeepingOthers(ctx, diffPath, ctx.settings.BadFiles.str());
}

}  // namespace

NodediffBuild::NodediffBuild() = default;
NodediffBuild::NodediffBuild(NodediffBuild&&) noexcept = default;
NodediffBuild& NodediffBuild::operator=(NodediffBuild&&) noexcept = default;
NodediffBuild::~NodediffBuild() = default;

void NodediffDayNumbers(RunContext& ctx, const std::string& diffPath, int& oldDay, int& newDay) {
  oldDay = newDay = 0;
  std::unique_ptr<File> diff = ctx.platform.Open(diffPath, OpenMode::kRead, FileForm::kText);
  if (!diff) return;
  std::string line;
  if (!diff->ReadLine(line, kNodelistLineCapacity)) return;
  oldDay = HeaderDayNumber(line);
  for (int k = 0; k < 3; ++k)
    if (!diff->ReadLine(line, kNodelistLineCapacity)) return;
  newDay = HeaderDayNumber(line);
}

NodediffBuild BuildEditionFromNodediff(RunContext& ctx, const std::string& diffPath) {
  ControlSettings& s = ctx.settings;
  NodediffBuild build;
  std::string base = BaseName(diffPath);
  std::unique_ptr<File> diff = ctx.platform.Open(diffPath, OpenMode::kRead, FileForm::kText);
  if (!diff) {
    LogMessage(ctx, Format("No Diff to process for %s", diffPath.c_str()), 5, Stamp::kYes);
    return build;
  }
  auto reject = [&build](std::string reason) {
    build.outcome = NodediffBuild::Outcome::kRejected;
    build.reason = std::move(reason);
    return std::move(build);
  };
  // The new edition could not be stored (a full disk): not the nodediff's
  // fault, it stays for another run; the run itself failed.
  auto notStored = [&ctx, &build](const std::string& path, int error) {
    LogMessage(ctx, "Apply Diff Failed! ", 1, Stamp::kYes);
    LogMessage(ctx, Format("Can not write %s <%s>", path.c_str(), ctx.platform.ErrorText(error ? error : EIO).c_str()),
               1, Stamp::kYes);
    ctx.fileOperationFailed = true;
    build.outcome = NodediffBuild::Outcome::kNotStored;
    return std::move(build);
  };
  const std::string sizeLimit = Format("larger than SIZELIMIT %d MB", static_cast<int>(s.SizeLimit));
  if (FileSize(ctx, diffPath) > SizeLimitBytes(s)) {
    diff->Close();
    LogMessage(ctx, Format("Apply Diff Failed! Nodediff %s ", diffPath.c_str()) + sizeLimit, 1, Stamp::kYes);
    build.ranCommands = true;  // it was looked at: "Moved Diff to BadFiles" follows
    return reject("it is " + sizeLimit);
  }

  std::string line;
  diff->ReadLine(line, kNodelistLineCapacity);
  int oldDay = HeaderDayNumber(line);
  build.oldDay = oldDay;
  std::string edition = base + Format(".%03d", oldDay);
  std::string oldPath = s.Master.str() + edition;
  // The edition a nodediff before this one gave waits in UPDATE: a chain of
  // nodediffs is applied each to the result of the one before.
  std::string waiting = s.Update.str() + edition;
  std::unique_ptr<File> old;
  if (oldDay != 0 && !s.Update.empty() && ctx.platform.KindOf(waiting) == EntryKind::kRegular) {
    old = ctx.platform.Open(waiting, OpenMode::kRead, FileForm::kText);
    if (old) oldPath = waiting;
  }
  if (!old && oldDay != 0) old = OpenDataFile(ctx, oldPath, FileForm::kText);
  if (!old) {
    LogMessage(ctx, Format("Can not find segment <%s> to apply diff to", oldPath.c_str()), 5, Stamp::kYes);
    diff->Close();
    return reject(Format("no edition %s to apply it to", edition.c_str()));
  }

  std::int64_t commands = diff->Tell();
  for (int k = 0; k < 3; ++k)
    if (!diff->ReadLine(line, kNodelistLineCapacity)) line.clear();
  int newDay = HeaderDayNumber(line);
  build.newDay = newDay;
  if (newDay == 0) {
    LogMessage(ctx, "Can not figure new segment name from diff file", 5, Stamp::kYes);
    diff->Close();
    old->Close();
    return reject("its header names no new edition");
  }

  std::string newPath = s.Update.str() + base + Format(".%03d", newDay);
  // The new edition is built under a temporary name and takes its real name
  // only once accepted; an earlier file of that name stays until then.
  auto out = std::make_unique<ReplacingFile>(ctx.platform, newPath, FileForm::kText);
  if (!out->is_open()) {
    diff->Close();
    old->Close();
    return notStored(newPath, out->error());
  }

  diff->Seek(commands, Whence::kSet);
  PatchOutcome outcome = RunNodediffCommands(*diff, *old, out->file());
  diff->Close();
  old->Close();
  // The edition can grow no larger than the old one and the nodediff
  // together, both within SIZELIMIT; the limit holds for it too.
  const bool tooLarge = out->file().Tell() > SizeLimitBytes(s);
  bool stored = out->Close();
  if (tooLarge) {
    out->Discard();
    LogMessage(ctx, Format("Apply Diff Failed! New edition %s ", newPath.c_str()) + sizeLimit, 1, Stamp::kYes);
    build.ranCommands = true;
    return reject("the edition it gives is " + sizeLimit);
  }

  if (outcome == PatchOutcome::kNotStored || !stored) {
    int error = out->error();
    out->Discard();
    return notStored(newPath, error);
  }
  build.ranCommands = true;
  if (outcome != PatchOutcome::kDone) {
    out->Discard();
    LogMessage(ctx, "Apply Diff Failed! ", 1, Stamp::kYes);
    return reject(outcome == PatchOutcome::kNoLines ? "its commands give no lines"
                                                    : "its commands run past the end of a file");
  }

  if (CheckHeaderCrc(ctx, out->temporaryPath()).outcome == CrcCheck::Outcome::kMismatch) {
    out->Discard();
    LogMessage(ctx, "Apply Diff Failed! CRC invalid", 1, Stamp::kYes);
    build.crcInvalid = true;
    return reject("the CRC of the edition it gives is invalid");
  }
  build.outcome = NodediffBuild::Outcome::kBuilt;
  build.result = std::move(out);
  return build;
}

int ApplyNodediffFile(RunContext& ctx, const std::string& diffPath, int entryIndex) {
  ControlSettings& s = ctx.settings;
  NodediffBuild build = BuildEditionFromNodediff(ctx, diffPath);
  switch (build.outcome) {
    case NodediffBuild::Outcome::kUnreadable:
    case NodediffBuild::Outcome::kNotStored: return 1;
    case NodediffBuild::Outcome::kRejected:
      MoveToBadFiles(ctx, diffPath);
      if (build.ranCommands) LogMessage(ctx, {"Moved Diff to BadFiles ", diffPath}, 1, Stamp::kYes);
      if (build.crcInvalid && s.NotifyErrors.on == 'Y') {
        AppendMessageText(ctx, "\rFile not processed! \r\r---\r");
        WriteNetmailMessage(ctx, "Apply Diff Failed! CRC invalid!", entryIndex, MessageKind::kErrors);
      }
      return 1;
    case NodediffBuild::Outcome::kBuilt: break;
  }
  if (!build.result->Commit()) {
    LogMessage(ctx, "Apply Diff Failed! ", 1, Stamp::kYes);
    LogMessage(ctx,
               Format("Can not write %s <%s>", build.result->target().c_str(),
                      ctx.platform.ErrorText(build.result->error() ? build.result->error() : EIO).c_str()),
               1, Stamp::kYes);
    ctx.fileOperationFailed = true;
    return 1;
  }
  // Dated as it arrived, like every segment taken into UPDATE.
  SetFileTimeToNow(ctx, build.result->target());

  RemoveFile(ctx, diffPath);
  LogMessage(ctx, "Applied Diff sucessful!", 1, Stamp::kYes);
  AppendMessageText(ctx, "\rApplied Diff sucessful! \r\r---\r");
  WriteNetmailMessage(ctx, "Info", entryIndex, MessageKind::kErrors);
  return 0;
}

int ApplyNodediff(RunContext& ctx, const std::string& name, int entryIndex) {
  if (name.find('.') != std::string::npos) {
    LogMessage(ctx, "Can not apply Diff with explicit file name", 5, Stamp::kYes);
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
