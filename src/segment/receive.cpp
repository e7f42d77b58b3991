#include "segment/receive.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "archive/archiver_run.h"
#include "base/text.h"
#include "calendar/numbered_files.h"
#include "calendar/received_dates.h"
#include "diff/nodediff.h"
#include "files/file_ops.h"
#include "flags/flag_check.h"
#include "run/log.h"
#include "segment/crc.h"
#include "segment/inbound_limits.h"
#include "segment/pass_output.h"
#include "segment/segment_lines.h"

namespace talven {

namespace {

constexpr std::size_t kPathCapacity = 255;

constexpr const char* kProcessed = "\rFile processed! \r\r---\r";
constexpr const char* kNotProcessed = "\rFile not processed! \r\r---\r";

bool HasExtension(std::string_view name) { return name.find('.') != std::string_view::npos; }

std::string JoinPath(const std::string& directory, std::string_view name) {
  std::string path = directory + std::string(name);
  if (path.size() > kPathCapacity) path.resize(kPathCapacity);
  return path;
}

// The numbered editions of a segment in a directory (extensions that begin
// with a digit), as name and stamp.
std::vector<DirEntry> NumberedEditions(RunContext& ctx, const std::string& directory, std::string_view name) {
  std::vector<DirEntry> found;
  for (DirEntry& entry : ctx.platform.Search(JoinPath(directory, name) + ".*")) {
    std::string_view ext = PathExtension(entry.name);
    if (!ext.empty() && ext[0] >= '0' && ext[0] <= '9') found.push_back(std::move(entry));
  }
  return found;
}

bool SameEntry(const DirEntry& a, const DirEntry& b) {
  return EqualsNoCase(a.name, b.name) && a.stamp.date == b.stamp.date && a.stamp.time == b.stamp.time;
}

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
  Outcome TakeIn(int index, const std::string& path);
  void ReportAge(int index);
  bool FileInto(const std::string& path, const std::string& directory);
  void AnnounceMove(const std::string& path, const std::string& directory);
  void Raise(int level) { errorLevel_ = std::max(errorLevel_, level); }

  RunContext& ctx_;
  const ControlSettings& s_;
  PassOutput& out_;
  SegmentLineChecker& lines_;
  int errorLevel_ = 0;
};

// Looks for a new file of the segment in one receiving directory, unpacking
// an archive of it first. An empty directory setting is not searched: it
// would stand for the current directory, where the program's own files are.
bool Receiver::LocateIn(const std::string& directory, std::string_view name, std::string& path) {
  if (directory.empty()) return false;
  path = JoinPath(directory, name);
  if (!HasExtension(name)) {
    std::string archive = path;
    if (FindArchivedExtension(ctx_, archive) == 0) Unpack(directory, name, archive);
    path = JoinPath(directory, name);
    FindNewestNumberedFile(ctx_, path);
  }
  return DataFileIsMissing(ctx_, path) == 0;
}

// Unpacks a received archive. The archiver's outcome is judged by whether a
// new edition of the segment appeared beside it: an archive that yielded
// nothing is the sender's only copy and goes to BADFILES instead of being
// deleted.
void Receiver::Unpack(const std::string& directory, std::string_view name, const std::string& archive) {
  std::vector<DirEntry> before = NumberedEditions(ctx_, directory, name);
  // An archiver stopped at UNPACKTIME or SIZELIMIT unpacked nothing usable:
  // what it left of the segment is removed.
  const bool stopped = ExtractArchive(ctx_, archive) != 0;
  bool produced = false;
  for (const DirEntry& entry : NumberedEditions(ctx_, directory, name)) {
    bool seen = std::any_of(before.begin(), before.end(), [&](const DirEntry& old) { return SameEntry(old, entry); });
    if (!seen && stopped) RemoveFile(ctx_, directory + entry.name);
    if (!seen) produced = !stopped;
  }
  if (produced) {
    RemoveFile(ctx_, archive);
    return;
  }
  LogMessage(ctx_, Format("Error Archive %s could not be unpacked", archive.c_str()), 0, 1);
  Raise(1);
  AnnounceMove(archive, s_.BadFiles.str());
  FileInto(archive, s_.BadFiles.str());
}

void Receiver::AnnounceMove(const std::string& path, const std::string& directory) {
  ctx_.platform.Console(Format("Moving %s to %s\n", path.c_str(), directory.c_str()));
  LogMessage(ctx_, Format("Moving %s to %s", path.c_str(), directory.c_str()), 1, 1);
}

// Moves a received file into UPDATE or BADFILES (an empty BADFILES deletes
// it). A move that fails leaves the file where it was and is an error of
// the run.
bool Receiver::FileInto(const std::string& path, const std::string& directory) {
  if (MoveFileToDirectory(ctx_, path, directory)) return true;
  LogMessage(ctx_, Format("Error Unable to move %s to %s", path.c_str(), directory.c_str()), 0, 1);
  Raise(2);
  // Also in a process run, whose status is the compilation's.
  ctx_.fileOperationFailed = true;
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
      if (!mailFiles.empty() || !uploads.empty()) ApplyNodediff(ctx_, name, index);
    } else if (!mailFiles.empty()) {
      path = JoinPath(mailFiles, name);
      FindNewestNumberedFile(ctx_, path);
      found = DataFileIsMissing(ctx_, path) == 0;
    }
  }
  if (found && TakeIn(index, path) == Outcome::kFiled) return;
  ReportAge(index);
}

Receiver::Outcome Receiver::TakeIn(int index, const std::string& path) {
  const SegmentFileEntry& entry = ctx_.segments[static_cast<std::size_t>(index)];
  const char* levelName = LevelName(entry.Level);
  int number = ShownNumberOf(entry);

  if (int level = RejectOversizedFile(ctx_, out_, index, path)) {
    Raise(level);
    return Outcome::kNotTaken;
  }
  std::string crcText;
  if (CheckHeaderCrc(ctx_, path, crcText) != 0) {
    if (s_.NotifyErrors.on == 'Y') {
      out_.Append(kNotProcessed);
      out_.Send("File Receipt! CRC Errors!", index, MessageKind::kErrors);
      out_.Discard();
    }
    LogMessage(ctx_, Format("Processing %-8.8s %-5d -- %s", levelName, number, crcText.c_str()), 0, 1);
    Raise(1);
    AnnounceMove(path, s_.BadFiles.str());
    FileInto(path, s_.BadFiles.str());
    return Outcome::kNotTaken;
  }

  std::unique_ptr<File> in = ctx_.platform.Open(path, OpenMode::kRead, FileForm::kText);
  if (!in) return Outcome::kNotTaken;

  std::string announce = Format("Processing %-8.8s %-5d -- file %s", levelName, number, path.c_str());
  ctx_.platform.Console(announce + "\n");
  LogMessage(ctx_, announce, 1, 1);
  LogMessage(ctx_, crcText, 2, 1);
  out_.Append(Format("Processing %-8.8s %-5d", levelName, number));

  lines_.BeginFile(path);
  int lineCounter = 0;
  int fileTotal = 0;
  bool rejected = false;
  bool wrongType = false;
  bool identityKnown = false;
  ErrorListCap listed(s_);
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
      LogMessage(ctx_, v.identityMessage, 0, 1);
      LogMessage(ctx_, v.identityDetail, 0, 1);
      Raise(1);
      rejected = true;
      if (v.identity == LineVerdict::Identity::kType) {
        wrongType = true;
        break;
      }
    }
    fileTotal += v.errorCount + (v.flagError ? 1 : 0);
    const char* word = nullptr;
    if (v.errorCount > 0) {
      Raise(1);
      LogMessage(ctx_,
                 Format("Error   Segment File : %-13.13s Line :%d will be commented out", entry.FileName.c_str(),
                        lineCounter),
                 0, 1);
      word = "Error";
    } else if (!v.findings.empty()) {
      LogMessage(ctx_, Format("Warning Segment File : %-13.13s Line :%d has errors", entry.FileName.c_str(), lineCounter),
                 0, 1);
      word = "Warning";
    }
    if (!word) continue;
    LogMessage(ctx_, v.findings, 2, 1);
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

  if (!identityKnown && !rejected) {
    // A file without a single data line (an empty or broken transfer) would
    // replace the whole segment with nothing.
    LogMessage(ctx_, "Error Segment file holds no data lines", 0, 1);
    out_.Append("\rError Segment file holds no data lines");
    Raise(1);
    rejected = true;
  }

  if (!wrongType) {
    if (fileTotal == 0 && s_.NotifyReceipt.on == 'Y') {
      if (!rejected) {
        out_.Append("\rNo Errors Detected");
        out_.Append(kProcessed);
        out_.Send("File Receipt", index, MessageKind::kReceipt);
      } else {
        out_.Append(kNotProcessed);
        out_.Send("File Receipt : Critial Errors", index, MessageKind::kErrors);
      }
    } else if (fileTotal > 0 && s_.NotifyErrors.on == 'Y') {
      if (!rejected) {
        out_.Append(kProcessed);
        out_.Send("File Receipt : Errors Found", index, MessageKind::kErrors);
      } else {
        out_.Append(kNotProcessed);
        out_.Send("File Receipt : Critial Errors!", index, MessageKind::kErrors);
      }
    }
  }
  out_.Discard();

  if (!rejected) {
    std::string update = s_.Update.str();
    AnnounceMove(path, update);
    // UPDATE always names a directory after configuration; an empty one
    // would delete an accepted file.
    if (update.empty()) {
      LogMessage(ctx_, Format("Error Unable to move %s to %s", path.c_str(), update.c_str()), 0, 1);
      Raise(2);
    } else if (FileInto(path, update)) {
      // The move writes a new file, so the arrival is dated on the copy.
      SetFileTimeToNow(ctx_, std::string(PathDirectory(update)) + std::string(PathFileName(path)));
    }
  } else {
    if (!wrongType) AnnounceMove(path, s_.BadFiles.str());
    FileInto(path, s_.BadFiles.str());
  }

  // Old editions make way only for an accepted file: after a rejection the
  // MASTER copy is the only edition of the segment left to compile.
  if (!rejected && s_.Cleanup == 'Y' && !HasExtension(entry.FileName.view()))
    RemoveOldEditions(ctx_, JoinPath(s_.Master.str(), entry.FileName.view()) + ".");
  return Outcome::kFiled;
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
  LogMessage(ctx_, Format("%-8.8s %-5d: No New Segment File. Last in: %s", levelName, number, stamp.c_str()), 4, 1);
  if (s_.MaxAge == 0) return;
  int age = GetFileAgeDays(ctx_, path);
  if (age < s_.MaxAge) return;
  LogMessage(ctx_, Format("%-8.8s %-5d: Segment File Age Warning %d days old", levelName, number, age), 5, 1);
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

}  // namespace talven
