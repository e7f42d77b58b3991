#include "segment/receive.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "archive/archiver_config.h"
#include "archive/archiver_run.h"
#include "base/text.h"
#include "calendar/day_number.h"
#include "calendar/numbered_files.h"
#include "calendar/received_dates.h"
#include "core/log.h"
#include "core/signal_stop.h"
#include "diff/nodediff_applier.h"
#include "files/file_ops.h"
#include "flags/flag_check.h"
#include "nodelist/crc.h"
#include "nodelist/nodelist_format.h"
#include "segment/finding_lines.h"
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

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A nodediff's extension: D or d and two digits.
bool IsNodediffExtension(std::string_view ext) {
  return ext.size() == 3 && (ext[0] == 'D' || ext[0] == 'd') && IsDigit(ext[1]) && IsDigit(ext[2]);
}

// How long a received file must lie unchanged before it is taken: a
// sender may still be writing it.
constexpr long long kSettleSeconds = 10;

// Seconds from 1 March of year 0 to a DOS stamp's time, so that two
// stamps compare by the seconds between them, across any month's end.
long long StampSeconds(DosStamp stamp) {
  LocalTime t = FromDosStamp(stamp);
  long long y = t.year - (t.month <= 2 ? 1 : 0);
  long long m = t.month <= 2 ? t.month + 9 : t.month - 3;
  long long days = y * 365 + y / 4 - y / 100 + y / 400 + (153 * m + 2) / 5 + t.day - 1;
  return ((days * 24 + t.hour) * 60 + t.minute) * 60 + t.second;
}

// What a received file of a segment is, by the extension of its name.
enum class ReceivedKind { kEdition, kNodediff, kArchive, kUnserved, kOther };

ReceivedKind KindOfReceived(const RunContext& ctx, std::string_view ext) {
  if (EditionNumber(ext) != 0) return ReceivedKind::kEdition;
  if (IsNodediffExtension(ext)) return ReceivedKind::kNodediff;
  if (ext.size() != 3) return ReceivedKind::kOther;
  const char letter = ext[0];
  const bool isLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
  // An archived edition ends in the last two digits of its day, an archived
  // nodediff in D and the last digit.
  const bool archiveDigits =
      (IsDigit(ext[1]) && IsDigit(ext[2])) || ((ext[1] == 'D' || ext[1] == 'd') && IsDigit(ext[2]));
  if (!isLetter || !archiveDigits) return ReceivedKind::kOther;
  for (const ArchiverSlot& slot : ctx.archivers)
    if (slot.ExtensionLetter != '\0' && EqualsNoCase(std::string_view(&slot.ExtensionLetter, 1), ext.substr(0, 1)))
      return ReceivedKind::kArchive;
  return IsDigit(ext[1]) ? ReceivedKind::kUnserved : ReceivedKind::kOther;
}

// The subjects of the messages an entry may be sent in one run, the most
// severe first.
constexpr const char* kSubjectsBySeverity[] = {
    "File Receipt : Critial Errors!",
    "File Receipt : Critial Errors",
    "File Receipt! CRC Errors!",
    "File Receipt : Errors Found",
    "Apply Diff Failed! CRC invalid!",
    "Apply Diff Failed!",
    "Error Notification",
    "Info",
    "File Receipt",
};

int Severity(std::string_view subject) {
  int rank = 0;
  for (const char* known : kSubjectsBySeverity) {
    if (subject == known) return rank;
    ++rank;
  }
  return rank;
}

// The one message an entry gets in a run. Each receipt for one of its files
// is kept as it is made, headed by the name of the file it answers; when
// the entry is done they go out together under the most severe of their
// subjects. A sender of several files (nodediffs, an archive and a
// segment, a resend) is so answered once, and a run that meets thousands of
// them writes one message, not thousands.
class EntryMessage : public PassOutput {
 public:
  EntryMessage(RunContext& ctx, PassOutput& out) : PassOutput(ctx), out_(out) {}

  void Begin(int index) {
    index_ = index;
    file_.clear();
    pending_.clear();
    kept_.clear();
    subject_.clear();
  }
  // Names the file the next receipt answers (none: empty).
  void About(std::string_view fileName) { file_ = fileName; }
  void Append(std::string_view text) override { pending_.emplace_back(text); }
  void Send(std::string_view subject, int entryIndex, MessageKind kind) override {
    (void)entryIndex;  // always the entry begun
    if (!file_.empty()) kept_.push_back("File " + MessageSafeText(file_));
    file_.clear();
    kept_.insert(kept_.end(), pending_.begin(), pending_.end());
    pending_.clear();
    if (subject_.empty() || Severity(subject) < Severity(subject_)) {
      subject_ = subject;
      kind_ = kind;
    }
  }
  void Discard() override { pending_.clear(); }
  // The log (and statistics) as the pass's output has them; the receipt's
  // lines are kept here with the rest of the receipt.
  void ReportFlags(FlagChecker& checker, int messageMode, int statsMode) override {
    out_.ReportFlags(checker, 0, statsMode);
    if (messageMode != 1 && messageMode != 'Y') return;
    for (std::string& line : FlagReportLines(checker.findings(), ctx_.settings)) pending_.push_back(std::move(line));
  }
  // Writes the entry's message, when it was sent anything.
  void Finish() {
    out_.Discard();
    if (!kept_.empty()) {
      for (const std::string& line : kept_) out_.Append(line);
      out_.Send(subject_, index_, kind_);
      out_.Discard();
    }
    Begin(0);
  }

 private:
  PassOutput& out_;
  int index_ = 0;
  std::string file_;
  std::vector<std::string> pending_;  // the receipt being made
  std::vector<std::string> kept_;     // the receipts made, each headed by its file
  std::string subject_;
  MessageKind kind_ = MessageKind::kReceipt;
};

// What the file of one entry held and how it was judged.
struct FileCheck {
  bool opened = false;
  int total = 0;           // errors of the lines, plus one for each flag error
  bool rejected = false;   // an identity error, or no data line at all
  bool wrongType = false;  // rejected for its type: no receipt
  // Rejected as most of its data lines have errors.
  bool mostlyErrors = false;
  std::size_t record = 0;  // its entry in the run record's files
  std::string why;         // why it was rejected, in words
};

// A received file being taken: opened once, and what was read through that
// descriptor copied into a file of ours beside its place in UPDATE, so that
// the checks, the filing and the receipt all see the bytes that were read,
// whatever another program does to the name meanwhile. A file over
// SIZELIMIT is not copied (it is never read whole): it is renamed as it
// lies, once the name is seen to still name it.
struct Received {
  std::string path;  // as received
  std::unique_ptr<InboundFile> inbound;
  std::unique_ptr<ReplacingFile> copy;  // none for an oversized file
  bool oversized = false;
  // UPDATE is the receiving directory: the copy, once accepted, takes the
  // received file's own name.
  bool inPlace = false;
  // The file the checks read.
  const std::string& bytes() const { return copy ? copy->temporaryPath() : path; }
};

class Receiver {
 public:
  Receiver(RunContext& ctx, EntryMessage& output, SegmentLineChecker& lines)
      : ctx_(ctx), s_(ctx.settings), out_(output), lines_(lines) {}

  void Entry(int index);
  int errorLevel() const { return errorLevel_; }
  // Looks at the receiving directories twice, one second apart, so that a
  // file still being written is left for the next run.
  void LookAtInbound();

 private:
  enum class Outcome { kFiled, kNotTaken };

  std::vector<std::string> ReceivingDirectories();
  bool Takeable(const std::string& path);
  bool Settled(const std::string& path);
  bool Readable(const std::string& path);
  void SortReceived(int index, const std::string& directory);
  std::vector<RankedEdition> ReceivedEditions(int index);
  void RejectAsOlder(int index, const std::string& path, const std::string& shown, const std::string& held,
                     Received* taken = nullptr);
  bool NodediffMayApply(int index, const RankedEdition& diff);
  void KeepNewestInUpdate(int index);
  void Unpack(int index, const std::string& directory, std::string_view name, const std::string& archive);
  bool UnpackFailedOnOurSide(const UnpackResult& result, const std::string& unpacked, const std::string& archive);
  int TakeFromUnpacked(const std::string& unpacked, const std::string& directory, std::string_view name,
                       const std::string& archive, std::vector<std::string>& held);
  void RejectArchive(int index, const std::string& archive, const std::string& why);
  enum class LfEnds { kNo, kMended, kStillFails, kNotStored };
  LfEnds MendLfLineEnds(const std::string& path, const std::string& bytes, CrcCheck& crc);
  Outcome TakeIn(int index, const std::string& path);
  bool OlderThanHeld(int index, const std::string& path, std::string& held);
  FileCheck CheckFile(int index, const std::string& path, const std::string& shownPath, const std::string& crcText);
  void SendReceipt(int index, const FileCheck& check, const std::string& beforeEnd);
  std::string LateLine();
  void ApplyWaitingNodediffs(int index);
  void ApplyOneNodediff(int index, const std::string& diffPath);
  void RejectNodediff(int index, const std::string& diffPath, const NodediffBuild& build);
  void ReportAge(int index);
  bool FileInto(const std::string& path, const std::string& directory);
  bool FileIntoBadFiles(const std::string& path);
  void AnnounceMove(const std::string& path, const std::string& directory);
  bool RegularFile(const std::string& path);
  std::unique_ptr<InboundFile> OpenReceived(const std::string& path);
  bool Take(const std::string& path, Received& taken);
  bool FileReceivedInto(Received& taken, const std::string& directory);
  bool FileReceivedIntoBadFiles(Received& taken);
  void LetGoOfName(Received& taken);
  void OurFailure() {
    Raise(2);
    // Also in a process run, whose status is the compilation's.
    ctx_.fileOperationFailed = true;
  }
  void Raise(int level) { errorLevel_ = std::max(errorLevel_, level); }
  // Adds what became of a file this run met to the run record.
  void Met(int index, std::string_view name, std::string_view form, const char* outcome, std::string why) {
    Decided(AddFileRecord(ctx_, index, name, form), outcome, std::move(why));
  }
  void Decided(std::size_t record, const char* outcome, std::string why = {}) {
    ctx_.record.files[record].outcome = outcome;
    ctx_.record.files[record].why = std::move(why);
  }

  RunContext& ctx_;
  const ControlSettings& s_;
  EntryMessage& out_;
  SegmentLineChecker& lines_;
  int errorLevel_ = 0;

  // What the first look saw of each received file, and the files that
  // were just written or changed size between the two looks.
  struct Look {
    std::int64_t size = -1;
    DosStamp stamp;
  };
  std::map<std::string, Look> looked_;
  std::set<std::string> unsettled_;
  // Files this run took out of an archive: they did not arrive by themselves.
  std::set<std::string> unpacked_;
  // Files already logged as left where they are, once per run.
  std::set<std::string> noted_;
  // Of the current entry: the file accepted into UPDATE, the arrival of
  // each edition taken by its day number, and what the next receipt is to
  // tell the sender besides.
  std::string accepted_;
  std::map<int, DosStamp> takenArrival_;
  std::string note_;
};

bool LaterThan(DosStamp a, DosStamp b) { return a.date != b.date ? a.date > b.date : a.time > b.time; }

// MAILFILES and UPLOADS, each once: an empty setting is not searched (it
// would stand for the current directory, where the program's own files
// are), and UPLOADS naming the same directory as MAILFILES is not searched
// twice.
std::vector<std::string> Receiver::ReceivingDirectories() {
  std::vector<std::string> directories;
  for (const std::string& directory : {s_.MailFiles.str(), s_.Uploads.str()}) {
    if (directory.empty()) continue;
    if (!directories.empty() &&
        (directories.front() == directory || ctx_.platform.SameFile(directories.front(), directory)))
      continue;
    directories.push_back(directory);
  }
  return directories;
}

void Receiver::LookAtInbound() {
  std::set<std::string> bases;
  const int last = std::min<int>(s_.SegmentCount, kMaxSegmentEntry);
  for (int i = 1; i <= last; ++i) {
    std::string base(BaseOf(ctx_.segments[static_cast<std::size_t>(i)].FileName.view()));
    for (char& c : base) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    bases.insert(base);
  }
  const long long now = StampSeconds(ToDosStamp(ctx_.platform.Now()));
  bool wait = false;
  for (const std::string& directory : ReceivingDirectories()) {
    if (!ctx_.platform.DirectoryReadable(directory)) {
      LogMessage(ctx_,
                 Format("Error Can not read directory %s <%s>", directory.c_str(),
                        ctx_.platform.ErrorText(ctx_.platform.LastError()).c_str()),
                 0, Stamp::kYes);
      OurFailure();
      continue;
    }
    for (const KindedEntry& entry : ctx_.platform.ListDirectory(directory)) {
      std::string base(BaseOf(entry.name));
      for (char& c : base) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      if (entry.kind != EntryKind::kRegular || !bases.count(base)) continue;
      std::string path = JoinPath(directory, entry.name);
      Look look;
      look.size = FileSize(ctx_, path);
      ctx_.platform.GetStamp(path, look.stamp);
      // Stamped within the last seconds (or a few ahead, a clock's step):
      // written just now. Any other stamp may be the sender's, kept by the
      // mailer, so only the size tells.
      const long long age = now - StampSeconds(look.stamp);
      if (age > -kSettleSeconds && age < kSettleSeconds)
        unsettled_.insert(path);
      else
        wait = true;
      looked_[path] = look;
    }
  }
  if (!wait) return;
  // One wait for all files of the run.
  ctx_.platform.Sleep(1);
  StopWhenSignalled(ctx_);
  for (const auto& [path, look] : looked_)
    if (FileSize(ctx_, path) != look.size) unsettled_.insert(path);
}

// True when the file lay unchanged through both looks (or came out of an
// archive in this run); otherwise it is logged once and left for the next
// run.
bool Receiver::Settled(const std::string& path) {
  if (unpacked_.count(path)) return true;
  auto at = looked_.find(path);
  const bool settled = at != looked_.end() && !unsettled_.count(path) && FileSize(ctx_, path) == at->second.size;
  if (!settled && noted_.insert(path).second)
    LogMessage(ctx_, Format("File %s is still arriving - left for the next run", path.c_str()), 1, Stamp::kYes);
  return settled;
}

// A received file the run may not read is not the sender's fault: it stays
// where it is and the run has failed.
bool Receiver::Readable(const std::string& path) { return OpenReceived(path) != nullptr; }

// Opens a received file once for taking it in. A link, anything but a
// regular file, or a file with more than one name is left where it is,
// logged: a sender must never make us read, move or publish another file,
// and a hard link is another name of a file that may lie anywhere.
std::unique_ptr<InboundFile> Receiver::OpenReceived(const std::string& path) {
  InboundRefusal refusal = InboundRefusal::kNone;
  std::unique_ptr<InboundFile> in = ctx_.platform.OpenInbound(path, refusal);
  if (in) return in;
  const char* line = nullptr;
  switch (refusal) {
    case InboundRefusal::kNone:
    case InboundRefusal::kMissing: break;  // gone since it was listed
    case InboundRefusal::kSymlink: line = "Symbolic link %s left in place - only regular files are taken"; break;
    case InboundRefusal::kNotRegular: line = "Skipping %s - not a regular file"; break;
    case InboundRefusal::kLinked:
      line = "File %s has more than one link - left in place - only files with one name are taken";
      break;
    case InboundRefusal::kError:
      LogMessage(ctx_,
                 Format("Error Can not read %s <%s>", path.c_str(),
                        ctx_.platform.ErrorText(ctx_.platform.LastError()).c_str()),
                 0, Stamp::kYes);
      OurFailure();
      break;
  }
  if (line && noted_.insert(path).second) LogMessage(ctx_, Format(line, path.c_str()), 1, Stamp::kYes);
  return nullptr;
}

// Opens the received file and copies it into a file of ours. False when it
// is left where it is for now (logged).
bool Receiver::Take(const std::string& path, Received& taken) {
  taken.path = path;
  taken.inbound = OpenReceived(path);
  if (!taken.inbound) return false;
  if (taken.inbound->Size() > SizeLimitBytes(s_)) {
    if (!taken.inbound->StillNamedBy(path)) {
      LogMessage(ctx_, Format("File %s was replaced while it was taken - left in place", path.c_str()), 1, Stamp::kYes);
      return false;
    }
    taken.oversized = true;
    return true;
  }
  const std::string target = JoinPath(s_.Update.str(), PathFileName(path));
  taken.inPlace = ctx_.platform.SameFile(path, target);
  taken.copy = std::make_unique<ReplacingFile>(ctx_.platform, target, FileForm::kBinary);
  bool ok = taken.copy->is_open();
  const std::int64_t size = taken.inbound->Size();
  std::int64_t read = 0;
  std::vector<char> buffer(65536);
  for (std::size_t got; ok && read <= size && (got = taken.inbound->file().Read(buffer.data(), buffer.size())) > 0;) {
    read += static_cast<std::int64_t>(got);
    ok = taken.copy->file().Write(std::string_view(buffer.data(), got));
  }
  ok = taken.copy->Close() && ok;
  // The copy is made in UPDATE: one that cannot be made there is a move
  // that failed, and the file stays where it arrived.
  if (!ok) {
    LogMessage(ctx_, Format("Error Unable to move %s to %s", path.c_str(), s_.Update.c_str()), 0, Stamp::kYes);
    OurFailure();
    return false;
  }
  // Written to while it was read: the sender is not done with it.
  if (read != size) {
    if (noted_.insert(path).second)
      LogMessage(ctx_, Format("File %s is still arriving - left for the next run", path.c_str()), 1, Stamp::kYes);
    return false;
  }
  return true;
}

// Puts the copy of a received file into place in `directory` (UPDATE; an
// edition of that name there is replaced), then lets go of its name. A
// failure leaves the received file where it was and is an error of the run.
bool Receiver::FileReceivedInto(Received& taken, const std::string& directory) {
  if (taken.copy ? taken.copy->Commit()
                 : (taken.inbound->StillNamedBy(taken.path) && FileInto(taken.path, directory))) {
    // A copy put into place over the received name leaves nothing to remove.
    if (taken.copy && !taken.inPlace) LetGoOfName(taken);
    return true;
  }
  if (taken.copy) {
    LogMessage(ctx_, Format("Error Unable to move %s to %s", taken.path.c_str(), directory.c_str()), 0, Stamp::kYes);
    OurFailure();
  }
  return false;
}

// Moves the copy of a rejected file (an oversized file as it lies) into
// BADFILES under its name as received, as FileIntoBadFiles does.
bool Receiver::FileReceivedIntoBadFiles(Received& taken) {
  if (!taken.copy) {
    if (taken.inbound->StillNamedBy(taken.path)) return FileIntoBadFiles(taken.path);
    LogMessage(ctx_, Format("File %s was replaced while it was taken - left in place", taken.path.c_str()), 1,
               Stamp::kYes);
    return false;
  }
  const std::string bad = s_.BadFiles.str();
  if (!MoveFileKeepingOthers(ctx_, taken.copy->temporaryPath(), bad, PathFileName(taken.path))) {
    LogMessage(ctx_, Format("Error Unable to move %s to %s", taken.path.c_str(), bad.c_str()), 0, Stamp::kYes);
    OurFailure();
    return false;
  }
  LetGoOfName(taken);
  return true;
}

// Removes the received file's name once its copy is filed, but only while
// the name still names the file that was read: a file put there meanwhile
// is another one, left for the next run.
void Receiver::LetGoOfName(Received& taken) {
  if (!taken.inbound->StillNamedBy(taken.path)) {
    LogMessage(ctx_, Format("File %s was replaced while it was taken - left in place", taken.path.c_str()), 1,
               Stamp::kYes);
    return;
  }
  if (ctx_.platform.RemoveFile(taken.path)) return;
  LogMessage(ctx_,
             Format("Error Can not remove %s <%s>", taken.path.c_str(),
                    ctx_.platform.ErrorText(ctx_.platform.LastError()).c_str()),
             0, Stamp::kYes);
  OurFailure();
}

bool Receiver::Takeable(const std::string& path) { return RegularFile(path) && Settled(path) && Readable(path); }

// Unpacks the segment's archives waiting in `directory`. A file whose name
// is neither an edition, a nodediff nor an archive as this program names
// them is left alone, logged once per run.
void Receiver::SortReceived(int index, const std::string& directory) {
  std::string_view name = ctx_.segments[static_cast<std::size_t>(index)].FileName.view();
  for (const DirEntry& found : ctx_.platform.Search(JoinPath(directory, name) + ".*")) {
    if (!EqualsNoCase(BaseOf(found.name), name)) continue;
    std::string path = JoinPath(directory, found.name);
    ReceivedKind kind =
        HasExtension(found.name) ? KindOfReceived(ctx_, PathExtension(found.name)) : ReceivedKind::kOther;
    if (kind == ReceivedKind::kArchive) {
      StopWhenSignalled(ctx_);
      if (ctx_.platform.KindOf(path) != EntryKind::kMissing && Takeable(path)) Unpack(index, directory, name, path);
    } else if (kind == ReceivedKind::kOther && noted_.insert(path).second) {
      LogMessage(ctx_, Format("File %s is not named as a segment, nodediff or archive - left alone", path.c_str()), 1,
                 Stamp::kYes);
    }
  }
}

// Every edition of the segment waiting in MAILFILES and UPLOADS that may be
// taken in this run, newest first.
std::vector<RankedEdition> Receiver::ReceivedEditions(int index) {
  const std::string name = ctx_.segments[static_cast<std::size_t>(index)].FileName.str();
  std::vector<RankedEdition> editions;
  for (const std::string& directory : ReceivingDirectories()) {
    std::vector<RankedEdition> there;
    if (HasExtension(name)) {
      // Named exactly: a link or a FIFO of that name is logged and left.
      const std::string configured = JoinPath(directory, name);
      const EntryKind kind = ctx_.platform.KindOf(configured);
      if (kind == EntryKind::kMissing) continue;
      if (kind != EntryKind::kRegular) {
        RegularFile(configured);
        continue;
      }
      for (DirEntry& found : ctx_.platform.Search(configured))
        there.push_back(RankedEdition{std::move(found.name), EditionNumber(PathExtension(name)), found.stamp});
    } else {
      there = NumberedEditions(ctx_, JoinPath(directory, name));
    }
    for (RankedEdition& e : there) {
      e.name = JoinPath(directory, e.name);  // as named on disk
      if (Takeable(e.name)) editions.push_back(std::move(e));
    }
  }
  // An entry named with an extension also takes the newest numbered file of
  // its name from MAILFILES.
  if (editions.empty() && HasExtension(name) && !s_.MailFiles.empty()) {
    std::vector<RankedEdition> there = NumberedEditions(ctx_, JoinPath(s_.MailFiles.str(), name));
    if (!there.empty()) {
      there.front().name = JoinPath(s_.MailFiles.str(), there.front().name);
      if (Takeable(there.front().name)) editions.push_back(there.front());
    }
  }
  RankEditions(editions, CurrentEditionReference(ctx_));
  return editions;
}

// Removes every edition of the segment in UPDATE but the newest, so that
// the process run, the test of all segments and the notices see one.
void Receiver::KeepNewestInUpdate(int index) {
  const std::string update = s_.Update.str();
  const SegmentFileEntry& entry = ctx_.segments[static_cast<std::size_t>(index)];
  if (update.empty() || HasExtension(entry.FileName.view())) return;
  std::vector<RankedEdition> there = NumberedEditions(ctx_, JoinPath(update, entry.FileName.view()));
  for (std::size_t k = 1; k < there.size(); ++k) {
    std::string path = JoinPath(update, there[k].name);
    if (ctx_.platform.KindOf(path) != EntryKind::kRegular) continue;
    if (ctx_.platform.RemoveFile(path)) {
      LogMessage(ctx_, Format("Removed %s, older than %s", path.c_str(), JoinPath(update, there.front().name).c_str()),
                 2, Stamp::kYes);
    } else {
      LogMessage(ctx_, Format("Error Can not remove %s", path.c_str()), 0, Stamp::kYes);
      OurFailure();
    }
  }
}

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

// Unpacks a received archive into a private directory beside it and takes
// from it only the file of the archive's own segment. An archive that
// yielded none is the sender's only copy and goes to BADFILES instead of
// being deleted, and the sender is told why. When the fault is ours (a
// full disk, an archiver that would not start or was stopped with the
// run) nothing of it is taken and it stays where it arrived.
void Receiver::Unpack(int index, const std::string& directory, std::string_view name, const std::string& archive) {
  std::string unpacked = ctx_.platform.MakeUniqueDirectory(UnpackDirectoryPrefix(ctx_.platform, directory));
  if (unpacked.empty()) {
    LogMessage(ctx_,
               Format("Error Can not make a directory to unpack %s <%s>", archive.c_str(),
                      ctx_.platform.ErrorText(ctx_.platform.LastError()).c_str()),
               0, Stamp::kYes);
    OurFailure();
    return;
  }
  using Outcome = UnpackResult::Outcome;
  // A run stopped while the archiver works leaves no unpacked tree behind;
  // the archive stays where it arrived, for the next run.
  struct RemovedOnStop {
    Platform& platform;
    const std::string& path;
    bool armed = true;
    ~RemovedOnStop() {
      if (armed) platform.RemoveTree(path);
    }
  } removedOnStop{ctx_.platform, unpacked};
  const UnpackResult result = UnpackArchive(ctx_, archive, unpacked);
  removedOnStop.armed = false;
  int taken = 0;
  std::string why;  // the sender's fault, as the log and the receipt give it
  if (UnpackFailedOnOurSide(result, unpacked, archive)) {
    taken = -1;
  } else if (result.outcome == Outcome::kRan && result.signal == 0 && result.exitStatus <= 1) {
    // Status 1 is a warning (unzip and arj): what it left is judged.
    std::vector<std::string> held;
    taken = TakeFromUnpacked(unpacked, directory, name, archive, held);
    if (taken == 0) {
      // A hostile archive may hold thousands of names: the first few tell.
      constexpr std::size_t kNamesShown = 10;
      std::string names;
      for (std::size_t n = 0; n < held.size() && n < kNamesShown; ++n) names += (n ? ", " : "") + held[n];
      if (held.size() > kNamesShown) names += Format(" and %zu more", held.size() - kNamesShown);
      why = held.empty() ? std::string("it holds no file") : "it holds no file of this segment, only " + names;
    }
  } else if (result.outcome == Outcome::kStoppedAtTime) {
    why = Format("the archiver was stopped after %d seconds (UNPACKTIME)", static_cast<int>(s_.UnpackTime));
  } else if (result.outcome == Outcome::kStoppedAtSize) {
    why = Format("the archiver was stopped when what it unpacked grew past SIZELIMIT %d MB",
                 static_cast<int>(s_.SizeLimit));
  } else if (result.outcome == Outcome::kRan && result.signal != 0) {
    why = Format("the archiver failed, ended by signal %d", result.signal);
  } else if (result.outcome == Outcome::kRan) {
    why = Format("the archiver failed with status %d", result.exitStatus);
  } else {
    why = "no archiver in COMPRESS.CTL can unpack it";
  }
  if (!ctx_.platform.RemoveTree(unpacked)) {
    LogMessage(ctx_, Format("Error Can not remove %s", unpacked.c_str()), 0, Stamp::kYes);
    OurFailure();
  }
  if (taken > 0) {
    Met(index, archive, "archive", "unpacked", "its segment was taken out of it");
    RemoveFile(ctx_, archive);
    return;
  }
  if (taken < 0) {  // our failure: the archive stays for another run
    Met(index, archive, "archive", "waiting", "not unpacked for a fault of ours");
    return;
  }
  RejectArchive(index, archive, why);
}

// True, logged and counted as our failure, when the archive was not
// unpacked for a reason of ours: the archiver could not be started, it was
// stopped from outside along with the run, or the disk of the unpack
// directory has no room left (a truncated file must not be judged as the
// sender's).
bool Receiver::UnpackFailedOnOurSide(const UnpackResult& result, const std::string& unpacked,
                                     const std::string& archive) {
  using Outcome = UnpackResult::Outcome;
  std::string why;
  if (result.outcome == Outcome::kNotStarted) {
    why = "the archiver could not be started";
  } else if (result.outcome != Outcome::kNoArchiver) {
    DiskRoom room = ctx_.platform.RoomIn(unpacked);
    if (room.bytes == 0 || room.files == 0)
      why = Format("no room is left on the disk of %s", std::string(PathDirectory(archive)).c_str());
    else if (result.outcome == Outcome::kStoppedFromOutside)
      why = Format("the archiver was stopped by signal %d", result.signal);
  }
  if (why.empty()) return false;
  LogMessage(ctx_,
             Format("Error Archive %s not unpacked - %s; it stays for the next run", archive.c_str(), why.c_str()), 0,
             Stamp::kYes);
  OurFailure();
  return true;
}

// An archive that gave nothing of its segment: logged with the reason,
// moved to BADFILES, and once it is there the sender is told why.
void Receiver::RejectArchive(int index, const std::string& archive, const std::string& why) {
  const SegmentFileEntry& entry = ctx_.segments[static_cast<std::size_t>(index)];
  LogMessage(ctx_, Format("Error Archive %s could not be unpacked - %s", archive.c_str(), why.c_str()), 0, Stamp::kYes);
  Met(index, archive, "archive", "rejected", why);
  Raise(1);
  out_.Discard();
  out_.About(PathFileName(archive));
  AnnounceMove(archive, s_.BadFiles.str());
  if (!FileIntoBadFiles(archive)) return;
  if (s_.NotifyErrors.on == 'Y') {
    out_.Append(Format("Processing %-8.8s %-5d", LevelName(entry.Level), ShownNumberOf(entry)));
    out_.Append(Format("\rError Archive %s could not be unpacked: %s", MessageSafeText(PathFileName(archive)).c_str(),
                       MessageSafeText(why).c_str()));
    out_.Append(kNotProcessed);
    out_.Send("File Receipt : Critial Errors", index, MessageKind::kErrors);
  }
  out_.Discard();
}

// Takes the segment's file out of what an archiver left in `unpacked` and
// moves it into `directory`; everything else is deleted, each with a log
// line. 1 when the archive held a file of its segment, 0 when not, -1 when
// one could not be moved (our failure).
int Receiver::TakeFromUnpacked(const std::string& unpacked, const std::string& directory, std::string_view name,
                               const std::string& archive, std::vector<std::string>& held) {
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
        if (depth < kUnpackDepth) {
          pending.push_back({path + kPathSeparator, depth + 1});
        } else {
          held.push_back(path.substr(unpacked.size()) + kPathSeparator);
          LogMessage(ctx_,
                     Format("Archive %s: %s not looked into, nested too deep", archive.c_str(), held.back().c_str()), 1,
                     Stamp::kYes);
        }
        continue;
      }
      held.push_back(path.substr(unpacked.size()));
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
  // The archive's member takes the archive's arrival as its stamp: the
  // date its archiver kept is the sender's.
  DosStamp arrived;
  ctx_.platform.GetStamp(archive, arrived);
  arrived = RankingStamp(arrived, ToDosStamp(ctx_.platform.Now()));
  std::string target = JoinPath(directory, chosen->fileName);
  // A file of that name waiting beside the archive: of the two the later
  // arrival is taken, the other goes to BADFILES, and the sender is told.
  for (const DirEntry& waiting : ctx_.platform.Search(target)) {
    const std::string waitingPath = JoinPath(directory, waiting.name);
    const DosStamp waitingArrived = RankingStamp(waiting.stamp, ToDosStamp(ctx_.platform.Now()));
    const std::string archiveName(PathFileName(archive));
    if (!LaterThan(arrived, waitingArrived)) {
      LogMessage(ctx_,
                 Format("Archive %s: %s arrived after it - the copy from the archive goes to BADFILES", archive.c_str(),
                        waitingPath.c_str()),
                 1, Stamp::kYes);
      note_ = Format("\rOf two copies of %s the one sent after %s was taken; the copy in %s was not processed.",
                     waiting.name.c_str(), archiveName.c_str(), archiveName.c_str());
      if (!FileIntoBadFiles(chosen->path)) return -1;
      return 1;
    }
    LogMessage(ctx_,
               Format("Archive %s: its %s arrived after %s - the waiting file goes to BADFILES", archive.c_str(),
                      chosen->fileName.c_str(), waitingPath.c_str()),
               1, Stamp::kYes);
    note_ = Format(
        "\rOf two copies of %s the one in %s, sent later, was taken; the one sent before it was not "
        "processed.",
        chosen->fileName.c_str(), archiveName.c_str());
    if (!FileIntoBadFiles(waitingPath)) return -1;
    break;
  }
  if (ctx_.platform.RenameNoReplace(chosen->path, target)) {
    ctx_.platform.SetStamp(target, arrived);
    unpacked_.insert(target);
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
  if (MoveFileKeepingOthers(ctx_, path, bad)) return true;
  LogMessage(ctx_, Format("Error Unable to move %s to %s", path.c_str(), bad.c_str()), 0, Stamp::kYes);
  OurFailure();
  return false;
}

void Receiver::Entry(int index) {
  // Nothing collected for an earlier entry may reach this coordinator.
  out_.Discard();
  accepted_.clear();
  takenArrival_.clear();
  note_.clear();
  const SegmentFileEntry& entry = ctx_.segments[static_cast<std::size_t>(index)];
  std::string name = entry.FileName.str();
  std::string mailFiles = s_.MailFiles.str();
  std::string uploads = s_.Uploads.str();
  Raise(RejectUnservedArchives(ctx_, out_, index, mailFiles));
  Raise(RejectUnservedArchives(ctx_, out_, index, uploads));
  if (!HasExtension(name))
    for (const std::string& directory : ReceivingDirectories()) SortReceived(index, directory);
  // Every edition found is decided in this run: the newest is taken, and
  // once one is accepted every other is older than it.
  bool filed = false;
  for (const RankedEdition& edition : ReceivedEditions(index)) {
    if (!accepted_.empty()) {
      Received older;
      if (Take(edition.name, older))
        RejectAsOlder(index, edition.name, std::string(PathFileName(edition.name)), accepted_, &older);
      filed = true;
      continue;
    }
    if (TakeIn(index, edition.name) == Outcome::kFiled) filed = true;
    if (!accepted_.empty()) takenArrival_[edition.number] = edition.stamp;
  }
  if (!HasExtension(name)) {
    if (!mailFiles.empty() || !uploads.empty()) ApplyWaitingNodediffs(index);
    KeepNewestInUpdate(index);
  }
  if (!filed) ReportAge(index);
  // The next entries are checked against what this one holds now.
  if (SegmentAddresses* addresses = lines_.addresses()) addresses->Reread(ctx_, index);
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

// A file that lost to an edition already received (`held`): to BADFILES,
// and the sender is told which edition stands. `shown` names the edition
// the file is or gives.
void Receiver::RejectAsOlder(int index, const std::string& path, const std::string& shown, const std::string& held,
                             Received* taken) {
  const SegmentFileEntry& entry = ctx_.segments[static_cast<std::size_t>(index)];
  const char* levelName = LevelName(entry.Level);
  int number = ShownNumberOf(entry);
  // A late edition of an earlier week must not become the newest.
  std::string why = Format("Error %s is older than %s already received", shown.c_str(), held.c_str());
  Met(index, path, IsNodediffExtension(PathExtension(PathFileName(path))) ? "nodediff" : "segment", "rejected",
      why.substr(std::string_view("Error ").size()));
  LogMessage(ctx_, Format("Processing %-8.8s %-5d -- file %s", levelName, number, path.c_str()), 1, Stamp::kYes);
  LogMessage(ctx_, why, 0, Stamp::kYes);
  Raise(1);
  out_.Discard();
  out_.About(PathFileName(path));
  AnnounceMove(path, s_.BadFiles.str());
  // The sender is answered once the file is where the answer says.
  const bool moved = taken ? FileReceivedIntoBadFiles(*taken) : FileIntoBadFiles(path);
  if (moved && (s_.NotifyReceipt.on == 'Y' || s_.NotifyErrors.on == 'Y')) {
    out_.Append(Format("Processing %-8.8s %-5d", levelName, number));
    out_.Append("\r" + MessageSafeText(why));
    out_.Append(kNotProcessed);
    out_.Send("File Receipt : Critial Errors", index, MessageKind::kErrors);
  }
  out_.Discard();
}

Receiver::Outcome Receiver::TakeIn(int index, const std::string& path) {
  const SegmentFileEntry& entry = ctx_.segments[static_cast<std::size_t>(index)];
  const char* levelName = LevelName(entry.Level);
  int number = ShownNumberOf(entry);

  StopWhenSignalled(ctx_);
  out_.About(PathFileName(path));
  Received taken;
  if (!Take(path, taken)) return Outcome::kNotTaken;
  if (taken.oversized) {
    int level = RejectOversizedFile(ctx_, out_, index, path, taken.inbound->Size());
    Raise(level);
    Met(index, path, "segment", level == 1 ? "rejected" : "waiting", "larger than SIZELIMIT");
    return Outcome::kNotTaken;
  }
  const std::string bytes = taken.bytes();
  if (int level = RejectTextAfterEndMark(ctx_, out_, index, path, bytes)) {
    if (level == 1) LetGoOfName(taken);
    Raise(level);
    Met(index, path, "segment", level == 1 ? "rejected" : "waiting", "text after its end-of-file mark");
    return Outcome::kNotTaken;
  }
  CrcCheck crc = CheckHeaderCrc(ctx_, bytes);
  const LfEnds lf = crc.outcome == CrcCheck::Outcome::kMismatch ? MendLfLineEnds(path, bytes, crc) : LfEnds::kNo;
  if (lf == LfEnds::kNotStored) return Outcome::kNotTaken;
  const std::string& crcText = crc.message;
  const std::string fileName(PathFileName(path));
  if (!crc.matches()) {
    LogMessage(ctx_, Format("Processing %-8.8s %-5d -- %s", levelName, number, crcText.c_str()), 0, Stamp::kYes);
    if (lf == LfEnds::kStillFails)
      LogMessage(ctx_, Format("Lines of %s end in LF alone - the CRC fails with CR LF line ends too", path.c_str()), 0,
                 Stamp::kYes);
    Raise(1);
    Met(index, path, "segment", "rejected", crcText);
    AnnounceMove(path, s_.BadFiles.str());
    // The sender is answered once the file is where the answer says.
    if (FileReceivedIntoBadFiles(taken) && s_.NotifyErrors.on == 'Y') {
      if (lf == LfEnds::kStillFails)
        out_.Append(
            Format("\rError The lines of %s end in LF alone, not CR LF; its CRC fails with CR LF line ends too.",
                   fileName.c_str()));
      out_.Append(kNotProcessed);
      out_.Send("File Receipt! CRC Errors!", index, MessageKind::kErrors);
    }
    out_.Discard();
    return Outcome::kNotTaken;
  }

  std::string held;
  if (OlderThanHeld(index, path, held)) {
    RejectAsOlder(index, path, std::string(PathFileName(path)), held, &taken);
    return Outcome::kFiled;
  }

  FileCheck check = CheckFile(index, bytes, path, crcText);
  if (!check.opened) return Outcome::kNotTaken;
  if (lf == LfEnds::kMended)
    out_.Append(
        Format("\rWarning The lines of %s ended in LF alone; its CRC matches with CR LF line ends, "
               "and it was taken with CR LF line ends.",
               fileName.c_str()));

  // The receipt follows the move: a file that could not be moved stays
  // where it arrived and is answered in the run that moves it.
  bool moved = false;
  if (!check.rejected) {
    std::string update = s_.Update.str();
    AnnounceMove(path, update);
    // UPDATE always names a directory after configuration; an empty one
    // would delete an accepted file.
    if (update.empty()) {
      LogMessage(ctx_, Format("Error Unable to move %s to %s", path.c_str(), update.c_str()), 0, Stamp::kYes);
      Raise(2);
    } else if (FileReceivedInto(taken, update)) {
      moved = true;
      // The move writes a new file, so the arrival is dated on the copy.
      accepted_ = std::string(PathDirectory(update)) + std::string(PathFileName(path));
      SetFileTimeToNow(ctx_, accepted_);
    }
  } else {
    if (!check.wrongType) AnnounceMove(path, s_.BadFiles.str());
    moved = FileReceivedIntoBadFiles(taken);
  }
  if (!moved)
    Decided(check.record, "waiting", "could not be moved");
  else if (check.rejected)
    Decided(check.record, s_.BadFiles.empty() ? "deleted" : "rejected", check.why);
  else
    Decided(check.record, "taken");
  if (moved && !check.wrongType) SendReceipt(index, check, std::string());
  out_.Discard();

  // Old editions make way only for an accepted file: after a rejection the
  // MASTER copy is the only edition of the segment left to compile.
  if (!check.rejected && s_.Cleanup == 'Y' && !HasExtension(entry.FileName.view()))
    RemoveOldEditions(ctx_, JoinPath(s_.Master.str(), entry.FileName.view()) + ".");
  return Outcome::kFiled;
}

// A file whose CRC fails and whose lines all end in LF alone (sent from a
// system that writes text so) is checked again as it would be with CR LF
// line ends. When that CRC matches, the file is rewritten with CR LF line
// ends and `crc` holds the new answer (kMended); when not, kStillFails.
// kNotStored when the rewritten file could not be stored (our failure: the
// file stays for another run). `bytesPath` is our copy of the received
// `path`: it is read and rewritten.
Receiver::LfEnds Receiver::MendLfLineEnds(const std::string& path, const std::string& bytesPath, CrcCheck& crc) {
  std::unique_ptr<File> in = ctx_.platform.Open(bytesPath, OpenMode::kRead, FileForm::kBinary);
  if (!in) return LfEnds::kNo;
  std::string bytes(static_cast<std::size_t>(std::max<std::int32_t>(StreamLength(*in), 0)), '\0');
  bytes.resize(bytes.empty() ? 0 : in->Read(bytes.data(), bytes.size()));
  in->Close();
  if (bytes.find('\n') == std::string::npos || bytes.find("\r\n") != std::string::npos) return LfEnds::kNo;
  std::string mended;
  mended.reserve(bytes.size() + bytes.size() / 16);
  for (char c : bytes) {
    if (c == '\n') mended.push_back('\r');
    mended.push_back(c);
  }
  CrcCheck again = CheckHeaderCrcOfContents(mended);
  if (!again.matches()) return LfEnds::kStillFails;
  ReplacingFile out(ctx_.platform, bytesPath, FileForm::kBinary);
  if (out.is_open()) out.file().Write(mended);
  if (!out.is_open() || !out.Commit()) {
    LogMessage(ctx_,
               Format("Error Can not write %s with CR LF line ends <%s>", path.c_str(),
                      ctx_.platform.ErrorText(out.error()).c_str()),
               0, Stamp::kYes);
    OurFailure();
    return LfEnds::kNotStored;
  }
  LogMessage(ctx_,
             Format("Lines of %s end in LF alone - the CRC matches with CR LF line ends, taken with CR LF line ends",
                    path.c_str()),
             1, Stamp::kYes);
  crc = again;
  return LfEnds::kMended;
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
  check.record = AddFileRecord(ctx_, index, shownPath,
                               IsNodediffExtension(PathExtension(PathFileName(shownPath))) ? "nodediff" : "segment");
  FileRecord* met = &ctx_.record.files[check.record];

  std::string announce = Format("Processing %-8.8s %-5d -- file %s", levelName, number, shownPath.c_str());
  ConsoleLine(ctx_, announce);
  LogMessage(ctx_, announce, 1, Stamp::kYes);
  LogMessage(ctx_, crcText, 2, Stamp::kYes);
  out_.Append(Format("Processing %-8.8s %-5d", levelName, number));
  if (!note_.empty()) out_.Append(note_);
  note_.clear();

  // A file rejected for what it claims to be leaves the hierarchy context
  // as it found it: its net must not carry into the next coordinator's file.
  const SegmentLineChecker::Carry before = lines_.Save();
  lines_.BeginFile(shownPath, index);
  // Checked against the newest editions of the other entries: the receipt
  // tells the hub which of its lines another file keeps. The table is read
  // once per run and kept up to date entry by entry (see Entry).
  if (!lines_.addresses())
    lines_.SetAddresses(std::make_unique<SegmentAddresses>(ctx_, SegmentAddresses::Held::kUpdateThenMaster));
  lines_.addresses()->Receiving(index);
  ErrorListCap listed(s_);
  int lineCounter = 0;
  int dataLines = 0;   // checked after the identity test
  int errorLines = 0;  // of them, lines with errors (warnings do not count)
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
      ReportFieldFindings(ctx_, *met, entry.FileName.view(), lineCounter, v.address, v.identityFields, 0);
      Raise(1);
      check.rejected = true;
      check.why = v.identityDetail;
      identityError = true;
      if (v.identity == LineVerdict::Identity::kType) {
        check.wrongType = true;
        break;
      }
    }
    check.total += v.errorCount + (v.flagError ? 1 : 0);
    ++dataLines;
    ++met->lines;
    const char* word = nullptr;
    if (v.errorCount > 0) {
      Raise(1);
      ++errorLines;
      ++met->commentedOut;
      word = "Error";
    } else if (!v.findings.empty()) {
      word = "Warning";
    }
    if (!word) continue;
    // The receipt, the log and the console list the first ERRORLIST lines,
    // and then how many more there are: one file must not fill the disk.
    if (!listed.Take()) {
      met->findingsNotListed += static_cast<int>(v.fields.size());
      continue;
    }
    LogMessage(ctx_,
               v.errorCount > 0
                   ? Format("Error   Segment File : %-13.13s Line :%d will be commented out", entry.FileName.c_str(),
                            lineCounter)
                   : Format("Warning Segment File : %-13.13s Line :%d has errors", entry.FileName.c_str(), lineCounter),
               0, Stamp::kYes);
    LogMessage(ctx_, v.findings, 2, Stamp::kYes);
    ReportFieldFindings(ctx_, *met, entry.FileName.view(), lineCounter, v.address, v.fields, 0);
    out_.Append(Format("\r-- %d:%d/%d --", v.zone, v.currentNet, v.lineNumber));
    out_.Append(Format("%s %s", word, v.findings.c_str()));
    out_.Append(v.head);
    out_.Append(v.tail);
    if (v.flagError && lines_.flags()) out_.ReportFlags(*lines_.flags(), 1, 0);
  }
  in->Close();
  listed.Finish(out_);
  listed.LogUnlisted(ctx_, 0);
  if (identityError) lines_.Restore(before);
  if (!check.rejected && errorLines > s_.ErrorList && errorLines > dataLines - errorLines) {
    // Mostly errors: no edition may carry such a file, nor may it replace
    // the segment's good one.
    std::string why =
        Format("Error %d of the %d data lines have errors - the file is rejected as a whole", errorLines, dataLines);
    LogMessage(ctx_, why, 0, Stamp::kYes);
    out_.Append("\r" + why);
    check.rejected = true;
    check.mostlyErrors = true;
    check.why = why.substr(std::string_view("Error ").size());
  }

  if (!identityKnown && !check.rejected) {
    // A file without a single data line (an empty or broken transfer) would
    // replace the whole segment with nothing.
    LogMessage(ctx_, {"Error Segment file holds no data lines ", shownPath}, 0, Stamp::kYes);
    out_.Append("\rError Segment file holds no data lines");
    Raise(1);
    check.rejected = true;
    check.why = "Segment file holds no data lines";
  }
  return check;
}

// The receipt for a checked file; `beforeEnd` (when not empty) is added
// before the closing text of a rejection.
// On a test run after this week's edition was made (it exists under this
// week's name), a segment taken in is not in it: the receipt says when it
// will be published.
std::string Receiver::LateLine() {
  if (s_.SwitchProcess == 'Y' || ctx_.platform.KindOf(s_.OutFile.str()) != EntryKind::kRegular) return std::string();
  const std::string edition = s_.OutFile.str();
  std::size_t dot = ExtensionDot(edition);
  int thisWeek = dot == std::string::npos ? 0 : EditionNumber(std::string_view(edition).substr(dot + 1));
  if (thisWeek == 0) thisWeek = GetDayNumber(ctx_, 1);
  int length = IsLeapYear(PublishingYear(ctx_)) ? 366 : 365;
  int nextWeek = thisWeek + 7 > length ? thisWeek + 7 - length : thisWeek + 7;
  return Format("\rReceived after the edition of day %03d was made; it will be in the edition of day %03d.", thisWeek,
                nextWeek);
}

void Receiver::SendReceipt(int index, const FileCheck& check, const std::string& beforeEnd) {
  if (!check.rejected) {
    std::string late = LateLine();
    if (!late.empty() &&
        ((check.total == 0 && s_.NotifyReceipt.on == 'Y') || (check.total > 0 && s_.NotifyErrors.on == 'Y')))
      out_.Append(late);
  }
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
  for (const std::string& directory : ReceivingDirectories()) {
    for (const DirEntry& found : ctx_.platform.Search(JoinPath(directory, entry.FileName.view()) + ".D*")) {
      if (!EqualsNoCase(BaseOf(found.name), entry.FileName.view())) continue;
      if (!IsNodediffExtension(PathExtension(found.name))) continue;
      std::string path = JoinPath(directory, found.name);
      if (!Takeable(path)) continue;
      int oldDay = 0, newDay = 0;
      NodediffDayNumbers(ctx_, path, oldDay, newDay);
      diffs.push_back(RankedEdition{path, newDay, found.stamp});
    }
  }
  RankEditions(diffs, CurrentEditionReference(ctx_));
  for (auto at = diffs.rbegin(); at != diffs.rend(); ++at)
    if (NodediffMayApply(index, *at)) ApplyOneNodediff(index, at->name);
}

// A nodediff is held to the rules of a received edition. One whose result
// has the day of an edition held or taken in this run is applied only when
// it arrived after that edition, else deleted; one whose result is older
// than an edition held is rejected as such an edition would be.
bool Receiver::NodediffMayApply(int index, const RankedEdition& diff) {
  if (diff.number == 0) return true;  // the applier rejects it and says why
  const std::string name = ctx_.segments[static_cast<std::size_t>(index)].FileName.str();
  const std::string edition = name + Format(".%03d", diff.number);
  const DosStamp now = ToDosStamp(ctx_.platform.Now());
  bool sameDay = false;
  DosStamp arrival;
  if (auto taken = takenArrival_.find(diff.number); taken != takenArrival_.end()) {
    sameDay = true;
    arrival = taken->second;
  }
  for (const std::string& directory : {s_.Update.str(), s_.Master.str()}) {
    if (sameDay || directory.empty()) continue;
    for (const DirEntry& found : ctx_.platform.Search(JoinPath(directory, edition))) {
      sameDay = true;
      arrival = RankingStamp(found.stamp, now);
      break;
    }
  }
  if (sameDay) {
    if (LaterThan(diff.stamp, arrival)) return true;
    LogMessage(
        ctx_,
        Format("Nodediff %s deleted - the edition %s it gives arrived after it", diff.name.c_str(), edition.c_str()), 1,
        Stamp::kYes);
    Met(index, diff.name, "nodediff", "deleted", "the edition " + edition + " it gives arrived after it");
    RemoveFile(ctx_, diff.name);
    return false;
  }
  std::vector<RankedEdition> editions{diff};
  for (const std::string& directory : {s_.Update.str(), s_.Master.str()}) {
    if (directory.empty()) continue;
    std::vector<RankedEdition> there = NumberedEditions(ctx_, JoinPath(directory, name));
    if (there.empty()) continue;
    there.front().name = JoinPath(directory, there.front().name);
    editions.push_back(there.front());
  }
  RankEditions(editions, CurrentEditionReference(ctx_));
  if (editions.front().name == diff.name) return true;
  RejectAsOlder(index, diff.name, edition, editions.front().name);
  return false;
}

// One received nodediff: the edition it gives is held to the rules of a
// received segment, and the hub gets one answer.
void Receiver::ApplyOneNodediff(int index, const std::string& diffPath) {
  out_.Discard();
  out_.About(PathFileName(diffPath));
  NodediffBuild build = BuildEditionFromNodediff(ctx_, diffPath);
  switch (build.outcome) {
    case NodediffBuild::Outcome::kUnreadable: return;
    case NodediffBuild::Outcome::kNotStored:
      // Our disk, not the sender's file: it stays for another run.
      OurFailure();
      Met(index, diffPath, "nodediff", "waiting", "the edition it gives could not be stored");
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
  // The day of the edition it gives.
  ctx_.record.files[check.record].day = EditionNumber(PathExtension(build.result->target()));
  if (check.rejected) {
    // The edition it gives claims another segment, or holds nothing: the
    // receipt lists the findings and says how to restart the chain.
    build.result->Discard();
    build.reason = check.mostlyErrors ? "most lines of the edition it gives have errors"
                                      : "the edition it gives is not this segment";
    Raise(1);
    LogMessage(ctx_, Format("Error Nodediff %s rejected - %s", diffPath.c_str(), build.reason.c_str()), 1, Stamp::kYes);
    Decided(check.record, s_.BadFiles.empty() ? "deleted" : "rejected", build.reason);
    AnnounceMove(diffPath, s_.BadFiles.str());
    if (FileIntoBadFiles(diffPath))
      SendReceipt(index, check,
                  Format("\rYour nodediff %s was not applied: %s.\r%s", MessageSafeText(PathFileName(diffPath)).c_str(),
                         build.reason.c_str(), kRestartChain));
    out_.Discard();
    return;
  }
  if (!build.result->Commit()) {
    Decided(check.record, "waiting", "the edition it gives could not be stored");
    LogMessage(ctx_, "Apply Diff Failed! ", 1, Stamp::kYes);
    out_.Discard();
    OurFailure();
    return;
  }
  // Dated as it arrived, like every segment taken into UPDATE.
  SetFileTimeToNow(ctx_, build.result->target());
  RemoveFile(ctx_, diffPath);
  Decided(check.record, "taken");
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
  Met(index, diffPath, "nodediff", !moved ? "waiting" : s_.BadFiles.empty() ? "deleted" : "rejected", build.reason);
  if (moved && build.ranCommands) LogMessage(ctx_, {"Moved Diff to BadFiles ", diffPath}, 1, Stamp::kYes);
  if (!moved || s_.NotifyErrors.on != 'Y') return;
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
    if (!HasExtension(entry.FileName.view())) {
      FindNewestNumberedFile(ctx_, path);
      // No numbered edition at all: the path names the series, not an
      // invented ".000" file, wherever the log names it.
      if (path.ends_with(".000") && FileIsMissing(ctx_, path)) path.resize(path.size() - 4);
    }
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
  out_.About({});
  out_.Append(Format("Your segment is over %d days old\rPlease Submit a new one as soon as possible.", age));
  out_.Append("\r--End--\r");
  out_.Send("Error Notification", index, MessageKind::kErrors);
}

}  // namespace

int ReceiveSegments(RunContext& ctx, PassOutput& output) {
  const ControlSettings& s = ctx.settings;
  SegmentLineChecker lines(ctx, PassMode::kReceive);
  EntryMessage message(ctx, output);
  Receiver receiver(ctx, message, lines);
  receiver.LookAtInbound();
  int last = std::min<int>(s.SegmentCount, kMaxSegmentEntry);
  for (int i = 1; i <= last; ++i) {
    StopWhenSignalled(ctx);
    message.Begin(i);
    receiver.Entry(i);
    message.Finish();
  }
  output.Discard();
  return receiver.errorLevel();
}

int ReceiveSegments(RunContext& ctx) {
  PassOutput output(ctx);
  return ReceiveSegments(ctx, output);
}

std::string UnpackDirectoryPrefix(Platform& platform, const std::string& directory) {
  std::string tag = platform.ProcessTag();
  return directory + kUnpackDirectoryPrefix + (tag.empty() ? std::string() : tag + "-");
}

std::string_view UnpackDirectoryOwner(std::string_view name) {
  if (name.rfind(kUnpackDirectoryPrefix, 0) != 0) return std::string_view();
  name.remove_prefix(std::string_view(kUnpackDirectoryPrefix).size());
  // The tag, then '-' and the six characters that make the name unique.
  std::size_t dash = name.rfind('-');
  return dash == std::string_view::npos ? std::string_view() : name.substr(0, dash);
}

void RemoveLeftoverUnpackDirectories(RunContext& ctx) {
  for (const std::string& directory : {ctx.settings.MailFiles.str(), ctx.settings.Uploads.str()}) {
    if (directory.empty()) continue;
    for (const KindedEntry& entry : ctx.platform.ListDirectory(directory)) {
      if (entry.kind != EntryKind::kDirectory || entry.name.rfind(kUnpackDirectoryPrefix, 0) != 0) continue;
      std::string path = JoinPath(directory, entry.name);
      // Another net's run sharing the inbound may be unpacking there now.
      std::string_view owner = UnpackDirectoryOwner(entry.name);
      if (!owner.empty() && ctx.platform.ProcessTagAlive(owner)) {
        LogMessage(ctx, Format("%s is in use by another running TALVEN - left alone", path.c_str()), 2, Stamp::kYes);
        continue;
      }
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
