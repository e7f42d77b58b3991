#include "segment/receive.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "archive/archiver_run.h"
#include "base/text.h"
#include "calendar/numbered_files.h"
#include "calendar/received_dates.h"
#include "core/log.h"
#include "diff/nodediff_applier.h"
#include "files/file_ops.h"
#include "flags/flag_check.h"
#include "nodelist/crc.h"
#include "nodelist/nodelist_format.h"
#include "segment/inbound_limits.h"
#include "segment/pass_output.h"
#include "segment/segment_lines.h"

namespace talven {

namespace {

constexpr std::size_t kPathCapacity = 255;

constexpr const char* kProcessed = "\rFile processed! \r\r---\r";
constexpr const char* kNotProcessed = "\rFile not processed! \r\r---\r";
constexpr const char* kRestartChain = "Please send your whole segment to restart the nodediff chain.";

// How deep the unpacked tree of an archive is looked into.
constexpr int kUnpackDepth = 8;

bool HasExtension(std::string_view name) { return name.find('.') != std::string_view::npos; }

std::string JoinPath(const std::string& directory, std::string_view name) {
  std::string path = directory + std::string(name);
  if (path.size() > kPathCapacity) path.resize(kPathCapacity);
  return path;
}

// The part of a file name before its first '.'.
std::string_view BaseOf(std::string_view fileName) { return fileName.substr(0, fileName.find('.')); }

// A nodediff's extension: D or d and two digits.
bool IsNodediffExtension(std::string_view ext) {
  return ext.size() == 3 && (ext[0] == 'D' || ext[0] == 'd') && ext[1] >= '0' && ext[1] <= '9' && ext[2] >= '0' &&
         ext[2] <= '9';
}

// What the file of one entry held and how it was judged.
struct FileCheck {
  bool opened = false;
  int total = 0;           // errors of the lines, plus one for each flag error
  bool rejected = false;   // an identity error, or no data line at all
  bool wrongType = false;  // rejected for its type: no receipt
};

class Receiver {
 public:
  Receiver(RunContext& ctx, PassOutput& output, SegmentLineChecker& lines)
      : ctx_(ctx), s_(ctx.settings), out_(output), lines_(lines) {}

  void Entry(int index);
  int errorLevel() const { return errorLevel_; }

 private:
  enum class Outcome { kFiled, kNotTaken };

  bool LocateIn(const std::string& directory, std::string_view name, std::string& path);
  void Unpack(const std::string& directory, std::string_view name, const std::string& archive);
  int TakeFromUnpacked(const std::string& unpacked, const std::string& directory, std::string_view name,
                       const std::string& archive);
  Outcome TakeIn(int index, const std::string& path);
  bool OlderThanHeld(int index, const std::string& path, std::string& held);
  FileCheck CheckFile(int index, const std::string& path, const std::string& shownPath, const std::string& crcText);
  void SendReceipt(int index, const FileCheck& check, const std::string& beforeEnd);
  void ApplyWaitingNodediffs(int index);
  void ApplyOneNodediff(int index, const std::string& diffPath);
  void RejectNodediff(int index, const std::string& diffPath, const NodediffBuild& build);
  void ReportAge(int index);
  bool FileInto(const std::string& path, const std::string& directory);
  bool FileIntoBadFiles(const std::string& path);
  void AnnounceMove(const std::string& path, const std::string& directory);
  bool RegularFile(const std::string& path);
  void OurFailure() {
    Raise(2);
    // Also in a process run, whose status is the compilation's.
    ctx_.fileOperationFailed = true;
  }
  void Raise(int level) { errorLevel_ = std::max(errorLevel_, level); }

  RunContext& ctx_;
  const ControlSettings& s_;
  PassOutput& out_;
  SegmentLineChecker& lines_;
  int errorLevel_ = 0;
};

// True for a regular file. A symbolic link is left where it is, logged: a
// sender must never make us read, move or publish what it points to.
bool Receiver::RegularFile(const std::string& path) {
  EntryKind kind = ctx_.platform.KindOf(path);
  if (kind == EntryKind::kSymlink)
    LogMessage(ctx_, Format("Symbolic link %s left in place - only regular files are taken", path.c_str()), 1,
               Stamp::kYes);
  // A FIFO or device: opening it could block the run.
  if (kind == EntryKind::kOther)
    LogMessage(ctx_, Format("Skipping %s - not a regular file", path.c_str()), 1, Stamp::kYes);
  return kind == EntryKind::kRegular;
}

// Looks for a new file of the segment in one receiving directory, unpacking
// an archive of it first. An empty directory setting is not searched: it
// would stand for the current directory, where the program's own files are.
bool Receiver::LocateIn(const std::string& directory, std::string_view name, std::string& path) {
  if (directory.empty()) return false;
  path = JoinPath(directory, name);
  if (HasExtension(name)) return RegularFile(path) && !FileIsMissing(ctx_, path);
  std::string archive = path;
  if (FindArchivedExtension(ctx_, archive) == 0 && RegularFile(archive)) Unpack(directory, name, archive);
  for (const RankedEdition& edition : NumberedEditions(ctx_, JoinPath(directory, name))) {
    path = JoinPath(directory, edition.name);  // as named on disk
    if (RegularFile(path) && !FileIsMissing(ctx_, path)) return true;
  }
  return false;
}

// Unpacks a received archive into a private directory beside it and takes
// from it only the file of the archive's own segment. An archive that
// yielded none is the sender's only copy and goes to BADFILES instead of
// being deleted.
void Receiver::Unpack(const std::string& directory, std::string_view name, const std::string& archive) {
  std::string unpacked = ctx_.platform.MakeUniqueDirectory(directory + kUnpackDirectoryPrefix);
  if (unpacked.empty()) {
    LogMessage(ctx_,
               Format("Error Can not make a directory to unpack %s <%s>", archive.c_str(),
                      ctx_.platform.ErrorText(ctx_.platform.LastError()).c_str()),
               0, Stamp::kYes);
    OurFailure();
    return;
  }
  // An archiver stopped at UNPACKTIME or SIZELIMIT unpacked nothing usable.
  const bool stopped = ExtractArchive(ctx_, archive, unpacked) != 0;
  int taken = stopped ? 0 : TakeFromUnpacked(unpacked, directory, name, archive);
  if (!ctx_.platform.RemoveTree(unpacked)) {
    LogMessage(ctx_, Format("Error Can not remove %s", unpacked.c_str()), 0, Stamp::kYes);
    OurFailure();
  }
  if (taken > 0) {
    RemoveFile(ctx_, archive);
    return;
  }
  if (taken < 0) return;  // our failure: the archive stays for another run
  LogMessage(ctx_, Format("Error Archive %s could not be unpacked", archive.c_str()), 0, Stamp::kYes);
  Raise(1);
  AnnounceMove(archive, s_.BadFiles.str());
  FileIntoBadFiles(archive);
}

// Takes the segment's file out of what an archiver left in `unpacked` and
// moves it into `directory`; everything else is deleted, each with a log
// line. 1 when the archive held a file of its segment, 0 when not, -1 when
// one could not be moved (our failure).
int Receiver::TakeFromUnpacked(const std::string& unpacked, const std::string& directory, std::string_view name,
                               const std::string& archive) {
  struct Found {
    std::string path;  // in the private directory
    std::string fileName;
  };
  std::vector<RankedEdition> editions;
  std::vector<Found> all;
  std::vector<RankedEdition> diffs;
  // Everything the archiver left, without following any link.
  std::vector<std::pair<std::string, int>> pending{{unpacked, 0}};
  std::vector<std::string> dropped;
  while (!pending.empty()) {
    auto [dir, depth] = pending.back();
    pending.pop_back();
    for (const KindedEntry& entry : ctx_.platform.ListDirectory(dir)) {
      std::string path = dir + entry.name;
      if (entry.kind == EntryKind::kDirectory) {
        if (depth < kUnpackDepth) pending.push_back({path + kPathSeparator, depth + 1});
        continue;
      }
      std::string_view ext = PathExtension(entry.name);
      bool ours = entry.kind == EntryKind::kRegular && EqualsNoCase(BaseOf(entry.name), name);
      DosStamp stamp;
      ctx_.platform.GetStamp(path, stamp);
      std::size_t at = all.size();
      all.push_back(Found{path, entry.name});
      if (ours && EditionNumber(ext) != 0) {
        editions.push_back(RankedEdition{std::to_string(at), EditionNumber(ext), stamp});
      } else if (ours && IsNodediffExtension(ext)) {
        int oldDay = 0, newDay = 0;
        NodediffDayNumbers(ctx_, path, oldDay, newDay);
        diffs.push_back(RankedEdition{std::to_string(at), newDay, stamp});
      } else {
        LogMessage(ctx_,
                   Format("Archive %s: %s deleted, %s", archive.c_str(), entry.name.c_str(),
                          entry.kind == EntryKind::kRegular ? "not a file of this segment" : "not a regular file"),
                   1, Stamp::kYes);
      }
    }
  }
  EditionReference reference = CurrentEditionReference(ctx_);
  RankEditions(editions, reference);
  RankEditions(diffs, reference);
  const Found* chosen = nullptr;
  auto pick = [&](const RankedEdition& e) { return &all[static_cast<std::size_t>(std::stoul(e.name))]; };
  if (!editions.empty())
    chosen = pick(editions.front());
  else if (!diffs.empty())
    chosen = pick(diffs.front());
  for (const std::vector<RankedEdition>* list : {&editions, &diffs}) {
    for (const RankedEdition& e : *list) {
      const Found* f = pick(e);
      if (f == chosen) continue;
      const char* why =
          list == &diffs && !editions.empty() ? "the archive holds an edition" : "an edition ranked newer was taken";
      LogMessage(ctx_, Format("Archive %s: %s deleted, %s", archive.c_str(), f->fileName.c_str(), why), 1, Stamp::kYes);
    }
  }
  if (!chosen) return 0;
  std::string target = JoinPath(directory, chosen->fileName);
  if (ctx_.platform.KindOf(target) != EntryKind::kMissing) {
    LogMessage(ctx_,
               Format("Archive %s: %s is already waiting - the copy from the archive is deleted", archive.c_str(),
                      target.c_str()),
               1, Stamp::kYes);
    return 1;
  }
  if (ctx_.platform.RenameNoReplace(chosen->path, target)) return 1;
  if (ctx_.platform.LastError() == EEXIST) {
    LogMessage(ctx_,
               Format("Archive %s: %s is already waiting - the copy from the archive is deleted", archive.c_str(),
                      target.c_str()),
               1, Stamp::kYes);
    return 1;
  }
  LogMessage(ctx_,
             Format("Error Unable to move %s to %s <%s>", chosen->path.c_str(), directory.c_str(),
                    ctx_.platform.ErrorText(ctx_.platform.LastError()).c_str()),
             0, Stamp::kYes);
  OurFailure();
  return -1;
}

void Receiver::AnnounceMove(const std::string& path, const std::string& directory) {
  ConsoleLine(ctx_, Format("Moving %s to %s", path.c_str(), directory.c_str()));
  LogMessage(ctx_, Format("Moving %s to %s", path.c_str(), directory.c_str()), 1, Stamp::kYes);
}

// Moves a received file into UPDATE (an existing edition of that name is
// replaced). A move that fails leaves the file where it was and is an error
// of the run.
bool Receiver::FileInto(const std::string& path, const std::string& directory) {
  if (MoveFileToDirectory(ctx_, path, directory)) return true;
  LogMessage(ctx_, Format("Error Unable to move %s to %s", path.c_str(), directory.c_str()), 0, Stamp::kYes);
  OurFailure();
  return false;
}

// Moves a rejected file into BADFILES under its name as received; one of
// that name already there is never replaced: the newcomer becomes NAME.1,
// NAME.2 ..., the lowest number free. An empty BADFILES deletes the file.
bool Receiver::FileIntoBadFiles(const std::string& path) {
  std::string bad = s_.BadFiles.str();
  if (bad.empty()) return FileInto(path, bad);
  const std::string first = JoinPath(bad, PathFileName(path));
  for (int n = 0; n < 1000; ++n) {
    std::string target = n == 0 ? first : first + Format(".%d", n);
    if (ctx_.platform.KindOf(target) != EntryKind::kMissing) continue;
    if (ctx_.platform.RenameNoReplace(path, target)) return true;
    if (ctx_.platform.LastError() == EEXIST) continue;
    // Another file system: copied, then the source removed once the copy
    // is whole. Any other failure of the rename is one of ours.
    if (ctx_.platform.LastError() == EXDEV && CopyFile(ctx_, path, target) && !FileIsMissing(ctx_, target)) {
      ctx_.platform.RemoveFile(path);
      return true;
    }
    break;
  }
  LogMessage(ctx_, Format("Error Unable to move %s to %s", path.c_str(), bad.c_str()), 0, Stamp::kYes);
  OurFailure();
  return false;
}

void Receiver::Entry(int index) {
  // Nothing collected for an earlier entry may reach this coordinator.
  out_.Discard();
  const SegmentFileEntry& entry = ctx_.segments[static_cast<std::size_t>(index)];
  std::string name = entry.FileName.str();
  std::string mailFiles = s_.MailFiles.str();
  std::string uploads = s_.Uploads.str();
  std::string path;
  Raise(RejectUnservedArchives(ctx_, out_, index, mailFiles));
  Raise(RejectUnservedArchives(ctx_, out_, index, uploads));
  bool found = LocateIn(mailFiles, name, path) || LocateIn(uploads, name, path);
  if (!found) {
    if (!HasExtension(name)) {
      if (!mailFiles.empty() || !uploads.empty()) ApplyWaitingNodediffs(index);
    } else if (!mailFiles.empty()) {
      path = JoinPath(mailFiles, name);
      FindNewestNumberedFile(ctx_, path);
      found = RegularFile(path) && !FileIsMissing(ctx_, path);
    }
  }
  if (found && TakeIn(index, path) == Outcome::kFiled) return;
  ReportAge(index);
}

// True when an edition ranked newer than the received one is already held
// in UPDATE or MASTER; `held` then names it. A resent edition of the same
// day number is not older.
bool Receiver::OlderThanHeld(int index, const std::string& path, std::string& held) {
  const SegmentFileEntry& entry = ctx_.segments[static_cast<std::size_t>(index)];
  int number = EditionNumber(PathExtension(PathFileName(path)));
  if (HasExtension(entry.FileName.view()) || number == 0) return false;
  // Stamped as it arrives: the date a sender's archiver kept is no measure.
  std::vector<RankedEdition> editions{RankedEdition{path, number, ToDosStamp(ctx_.platform.Now())}};
  for (const std::string& directory : {s_.Update.str(), s_.Master.str()}) {
    if (directory.empty()) continue;
    std::vector<RankedEdition> there = NumberedEditions(ctx_, JoinPath(directory, entry.FileName.view()));
    if (there.empty()) continue;
    there.front().name = JoinPath(directory, there.front().name);
    editions.push_back(there.front());
  }
  RankEditions(editions, CurrentEditionReference(ctx_));
  const RankedEdition& newest = editions.front();
  if (newest.name == path || newest.number == number) return false;
  held = newest.name;
  return true;
}

Receiver::Outcome Receiver::TakeIn(int index, const std::string& path) {
  const SegmentFileEntry& entry = ctx_.segments[static_cast<std::size_t>(index)];
  const char* levelName = LevelName(entry.Level);
  int number = ShownNumberOf(entry);

  if (int level = RejectOversizedFile(ctx_, out_, index, path)) {
    Raise(level);
    return Outcome::kNotTaken;
  }
  const CrcCheck crc = CheckHeaderCrc(ctx_, path);
  const std::string& crcText = crc.message;
  if (!crc.matches()) {
    if (s_.NotifyErrors.on == 'Y') {
      out_.Append(kNotProcessed);
      out_.Send("File Receipt! CRC Errors!", index, MessageKind::kErrors);
      out_.Discard();
    }
    LogMessage(ctx_, Format("Processing %-8.8s %-5d -- %s", levelName, number, crcText.c_str()), 0, Stamp::kYes);
    Raise(1);
    AnnounceMove(path, s_.BadFiles.str());
    FileIntoBadFiles(path);
    return Outcome::kNotTaken;
  }

  std::string held;
  if (OlderThanHeld(index, path, held)) {
    // A late edition of an earlier week must not become the newest.
    std::string why = Format("Error %s is older than %s already received", PathFileName(path).data(), held.c_str());
    LogMessage(ctx_, Format("Processing %-8.8s %-5d -- file %s", levelName, number, path.c_str()), 1, Stamp::kYes);
    LogMessage(ctx_, why, 0, Stamp::kYes);
    Raise(1);
    if (s_.NotifyReceipt.on == 'Y' || s_.NotifyErrors.on == 'Y') {
      out_.Append(Format("Processing %-8.8s %-5d", levelName, number));
      out_.Append("\r" + MessageSafeText(why));
      out_.Append(kNotProcessed);
      out_.Send("File Receipt : Critial Errors", index, MessageKind::kErrors);
    }
    out_.Discard();
    AnnounceMove(path, s_.BadFiles.str());
    FileIntoBadFiles(path);
    return Outcome::kFiled;
  }

  FileCheck check = CheckFile(index, path, path, crcText);
  if (!check.opened) return Outcome::kNotTaken;
  if (!check.wrongType) SendReceipt(index, check, std::string());
  out_.Discard();

  if (!check.rejected) {
    std::string update = s_.Update.str();
    AnnounceMove(path, update);
    // UPDATE always names a directory after configuration; an empty one
    // would delete an accepted file.
    if (update.empty()) {
      LogMessage(ctx_, Format("Error Unable to move %s to %s", path.c_str(), update.c_str()), 0, Stamp::kYes);
      Raise(2);
    } else if (FileInto(path, update)) {
      // The move writes a new file, so the arrival is dated on the copy.
      SetFileTimeToNow(ctx_, std::string(PathDirectory(update)) + std::string(PathFileName(path)));
    }
  } else {
    if (!check.wrongType) AnnounceMove(path, s_.BadFiles.str());
    FileIntoBadFiles(path);
  }

  // Old editions make way only for an accepted file: after a rejection the
  // MASTER copy is the only edition of the segment left to compile.
  if (!check.rejected && s_.Cleanup == 'Y' && !HasExtension(entry.FileName.view()))
    RemoveOldEditions(ctx_, JoinPath(s_.Master.str(), entry.FileName.view()) + ".");
  return Outcome::kFiled;
}

// Reads the file through the line checks, logging and collecting the
// findings for the receipt. `shownPath` is the file the sender sent (a
// nodediff for the edition it gave), `crcText` what its CRC check said.
FileCheck Receiver::CheckFile(int index, const std::string& path, const std::string& shownPath,
                              const std::string& crcText) {
  const SegmentFileEntry& entry = ctx_.segments[static_cast<std::size_t>(index)];
  const char* levelName = LevelName(entry.Level);
  int number = ShownNumberOf(entry);
  FileCheck check;
  std::unique_ptr<File> in = ctx_.platform.Open(path, OpenMode::kRead, FileForm::kText);
  if (!in) return check;
  check.opened = true;

  std::string announce = Format("Processing %-8.8s %-5d -- file %s", levelName, number, shownPath.c_str());
  ConsoleLine(ctx_, announce);
  LogMessage(ctx_, announce, 1, Stamp::kYes);
  LogMessage(ctx_, crcText, 2, Stamp::kYes);
  out_.Append(Format("Processing %-8.8s %-5d", levelName, number));

  // A file rejected for what it claims to be leaves the hierarchy context
  // as it found it: its net must not carry into the next coordinator's file.
  const SegmentLineChecker::Carry before = lines_.Save();
  lines_.BeginFile(shownPath);
  ErrorListCap listed(s_);
  int lineCounter = 0;
  bool identityKnown = false;
  bool identityError = false;
  std::string line;
  // The file is read to the end of its text (its length, or a 0x1A mark
  // before it), never past it.
  while (in->ReadLine(line, kNodelistLineCapacity)) {
    ++lineCounter;
    CutAtNul(line);
    if (!IsDataLine(line)) continue;
    LineVerdict v = lines_.Check(line, entry, identityKnown);
    identityKnown = true;
    if (v.identity != LineVerdict::Identity::kNone) {
      LogMessage(ctx_, v.identityMessage, 0, Stamp::kYes);
      LogMessage(ctx_, v.identityDetail, 0, Stamp::kYes);
      Raise(1);
      check.rejected = true;
      identityError = true;
      if (v.identity == LineVerdict::Identity::kType) {
        check.wrongType = true;
        break;
      }
    }
    check.total += v.errorCount + (v.flagError ? 1 : 0);
    const char* word = nullptr;
    if (v.errorCount > 0) {
      Raise(1);
      LogMessage(
          ctx_,
          Format("Error   Segment File : %-13.13s Line :%d will be commented out", entry.FileName.c_str(), lineCounter),
          0, Stamp::kYes);
      word = "Error";
    } else if (!v.findings.empty()) {
      LogMessage(ctx_,
                 Format("Warning Segment File : %-13.13s Line :%d has errors", entry.FileName.c_str(), lineCounter), 0,
                 Stamp::kYes);
      word = "Warning";
    }
    if (!word) continue;
    LogMessage(ctx_, v.findings, 2, Stamp::kYes);
    // The receipt lists the first ERRORLIST lines; the log keeps them all.
    const bool toReceipt = listed.Take();
    if (toReceipt) {
      out_.Append(Format("\r-- %d:%d/%d --", v.zone, v.currentNet, v.lineNumber));
      out_.Append(Format("%s %s", word, v.findings.c_str()));
      out_.Append(v.head);
      out_.Append(v.tail);
    }
    if (v.flagError && lines_.flags()) out_.ReportFlags(*lines_.flags(), toReceipt ? 1 : 0, 0);
  }
  in->Close();
  listed.Finish(out_);
  if (identityError) lines_.Restore(before);

  if (!identityKnown && !check.rejected) {
    // A file without a single data line (an empty or broken transfer) would
    // replace the whole segment with nothing.
    LogMessage(ctx_, "Error Segment file holds no data lines", 0, Stamp::kYes);
    out_.Append("\rError Segment file holds no data lines");
    Raise(1);
    check.rejected = true;
  }
  return check;
}

// The receipt for a checked file; `beforeEnd` (when not empty) is added
// before the closing text of a rejection.
void Receiver::SendReceipt(int index, const FileCheck& check, const std::string& beforeEnd) {
  if (check.total == 0 && s_.NotifyReceipt.on == 'Y') {
    if (!check.rejected) {
      out_.Append("\rNo Errors Detected");
      out_.Append(kProcessed);
      out_.Send("File Receipt", index, MessageKind::kReceipt);
    } else {
      if (!beforeEnd.empty()) out_.Append(beforeEnd);
      out_.Append(kNotProcessed);
      out_.Send("File Receipt : Critial Errors", index, MessageKind::kErrors);
    }
  } else if (check.total > 0 && s_.NotifyErrors.on == 'Y') {
    if (!check.rejected) {
      out_.Append(kProcessed);
      out_.Send("File Receipt : Errors Found", index, MessageKind::kErrors);
    } else {
      if (!beforeEnd.empty()) out_.Append(beforeEnd);
      out_.Append(kNotProcessed);
      out_.Send("File Receipt : Critial Errors!", index, MessageKind::kErrors);
    }
  }
}

// Applies the nodediffs of the segment waiting in MAILFILES and UPLOADS as
// a chain, oldest first, each to the edition the one before gave.
void Receiver::ApplyWaitingNodediffs(int index) {
  const SegmentFileEntry& entry = ctx_.segments[static_cast<std::size_t>(index)];
  std::vector<RankedEdition> diffs;
  for (const std::string& directory : {s_.MailFiles.str(), s_.Uploads.str()}) {
    if (directory.empty()) continue;
    for (const DirEntry& found : ctx_.platform.Search(JoinPath(directory, entry.FileName.view()) + ".D*")) {
      if (!EqualsNoCase(BaseOf(found.name), entry.FileName.view())) continue;
      std::string path = JoinPath(directory, found.name);
      if (!RegularFile(path)) continue;
      int oldDay = 0, newDay = 0;
      NodediffDayNumbers(ctx_, path, oldDay, newDay);
      diffs.push_back(RankedEdition{path, newDay, found.stamp});
    }
  }
  RankEditions(diffs, CurrentEditionReference(ctx_));
  for (auto at = diffs.rbegin(); at != diffs.rend(); ++at) ApplyOneNodediff(index, at->name);
}

// One received nodediff: the edition it gives is held to the rules of a
// received segment, and the hub gets one answer.
void Receiver::ApplyOneNodediff(int index, const std::string& diffPath) {
  out_.Discard();
  NodediffBuild build = BuildEditionFromNodediff(ctx_, diffPath);
  switch (build.outcome) {
    case NodediffBuild::Outcome::kUnreadable: return;
    case NodediffBuild::Outcome::kNotStored:
      // Our disk, not the sender's file: it stays for another run.
      OurFailure();
      return;
    case NodediffBuild::Outcome::kRejected: RejectNodediff(index, diffPath, build); return;
    case NodediffBuild::Outcome::kBuilt: break;
  }
  const std::string& built = build.result->temporaryPath();
  FileCheck check = CheckFile(index, built, diffPath, CheckHeaderCrc(ctx_, built).message);
  if (!check.opened) {
    build.result->Discard();
    OurFailure();
    return;
  }
  if (check.rejected) {
    // The edition it gives claims another segment, or holds nothing: the
    // receipt lists the findings and says how to restart the chain.
    build.result->Discard();
    build.reason = "the edition it gives is not this segment";
    Raise(1);
    LogMessage(ctx_, Format("Error Nodediff %s rejected - %s", diffPath.c_str(), build.reason.c_str()), 1, Stamp::kYes);
    SendReceipt(index, check,
                Format("\rYour nodediff %s was not applied: %s.\r%s", MessageSafeText(PathFileName(diffPath)).c_str(),
                       build.reason.c_str(), kRestartChain));
    out_.Discard();
    AnnounceMove(diffPath, s_.BadFiles.str());
    FileIntoBadFiles(diffPath);
    return;
  }
  if (!build.result->Commit()) {
    LogMessage(ctx_, "Apply Diff Failed! ", 1, Stamp::kYes);
    out_.Discard();
    OurFailure();
    return;
  }
  // Dated as it arrived, like every segment taken into UPDATE.
  SetFileTimeToNow(ctx_, build.result->target());
  RemoveFile(ctx_, diffPath);
  LogMessage(ctx_, "Applied Diff sucessful!", 1, Stamp::kYes);
  if (check.total > 0 && s_.NotifyErrors.on == 'Y') {
    SendReceipt(index, check, std::string());
  } else {
    out_.Discard();
    out_.Append("\rApplied Diff sucessful! \r\r---\r");
    out_.Send("Info", index, MessageKind::kErrors);
  }
  out_.Discard();
}

// A nodediff rejected for its content: a rejected file of the run, moved to
// BADFILES, and with error notices the hub is told why and how to restart.
void Receiver::RejectNodediff(int index, const std::string& diffPath, const NodediffBuild& build) {
  Raise(1);
  LogMessage(ctx_, Format("Error Nodediff %s rejected - %s", diffPath.c_str(), build.reason.c_str()), 1, Stamp::kYes);
  bool moved = FileIntoBadFiles(diffPath);
  if (moved && build.ranCommands) LogMessage(ctx_, "Moved Diff to BadFiles ", 1, Stamp::kYes);
  if (s_.NotifyErrors.on != 'Y') return;
  out_.Discard();
  out_.Append(MessageSafeText(
      Format("Your nodediff %s was not applied: %s.", PathFileName(diffPath).data(), build.reason.c_str())));
  out_.Append(kRestartChain);
  out_.Append(kNotProcessed);
  out_.Send(build.crcInvalid ? "Apply Diff Failed! CRC invalid!" : "Apply Diff Failed!", index, MessageKind::kErrors);
  out_.Discard();
}

// No new file: how old the segment's newest copy is, and with /LATE a
// reminder. A segment accepted earlier in the week waits in UPDATE until the
// process run moves it into MASTER; it is the one that was last in, so it is
// looked at first and a coordinator who did send his segment is not told
// that it is late.
void Receiver::ReportAge(int index) {
  const SegmentFileEntry& entry = ctx_.segments[static_cast<std::size_t>(index)];
  auto copyIn = [&](const std::string& directory) {
    std::string path = JoinPath(directory, entry.FileName.view());
    if (!HasExtension(entry.FileName.view())) FindNewestNumberedFile(ctx_, path);
    return path;
  };
  std::string path = s_.Update.empty() ? std::string() : copyIn(s_.Update.str());
  if (path.empty() || FileIsMissing(ctx_, path)) path = copyIn(s_.Master.str());
  std::string stamp;
  GetFileTimeText(ctx_, path, stamp);
  if (stamp.empty()) return;
  const char* levelName = LevelName(entry.Level);
  int number = ShownNumberOf(entry);
  LogMessage(ctx_, Format("%-8.8s %-5d: No New Segment File. Last in: %s", levelName, number, stamp.c_str()), 4,
             Stamp::kYes);
  if (s_.MaxAge == 0) return;
  int age = GetFileAgeDays(ctx_, path);
  if (age < s_.MaxAge) return;
  LogMessage(ctx_, Format("%-8.8s %-5d: Segment File Age Warning %d days old", levelName, number, age), 5, Stamp::kYes);
  if (s_.SwitchLate != 'Y') return;
  out_.Append(Format("Your segment is over %d days old\rPlease Submit a new one as soon as possible.", age));
  out_.Append("\r--End--\r");
  out_.Send("Error Notification", index, MessageKind::kErrors);
}

}  // namespace

int ReceiveSegments(RunContext& ctx, PassOutput& output) {
  const ControlSettings& s = ctx.settings;
  SegmentLineChecker lines(ctx, PassMode::kReceive);
  Receiver receiver(ctx, output, lines);
  int last = std::min<int>(s.SegmentCount, kMaxSegmentEntry);
  for (int i = 1; i <= last; ++i) receiver.Entry(i);
  output.Discard();
  return receiver.errorLevel();
}

int ReceiveSegments(RunContext& ctx) {
  PassOutput output(ctx);
  return ReceiveSegments(ctx, output);
}

void RemoveLeftoverUnpackDirectories(RunContext& ctx) {
  for (const std::string& directory : {ctx.settings.MailFiles.str(), ctx.settings.Uploads.str()}) {
    if (directory.empty()) continue;
    for (const KindedEntry& entry : ctx.platform.ListDirectory(directory)) {
      if (entry.kind != EntryKind::kDirectory || entry.name.rfind(kUnpackDirectoryPrefix, 0) != 0) continue;
      std::string path = JoinPath(directory, entry.name);
      if (ctx.platform.RemoveTree(path)) {
        LogMessage(ctx, Format("Removed %s left by an earlier run", path.c_str()), 2, Stamp::kYes);
      } else {
        LogMessage(ctx, Format("Error Can not remove %s", path.c_str()), 0, Stamp::kYes);
        ctx.fileOperationFailed = true;
      }
    }
  }
}

}  // namespace talven
