#include "publish/publish.h"

#include <optional>
#include <vector>

#include "archive/archiver_run.h"
#include "base/text.h"
#include "calendar/day_number.h"
#include "calendar/numbered_files.h"
#include "core/log.h"
#include "diff/edition_changes.h"
#include "diff/nodediff_producer.h"
#include "files/file_ops.h"
#include "netmail/message_writer.h"
#include "publish/publish_transaction.h"
#include "publish/submission_record.h"

namespace talven {

namespace {

constexpr const char* kCompressorFailure = "Compressor failure - Check COMPRESS.CTL";

const char* FormName(int form) {
  switch (form) {
    case kSubmitArchived: return "archived";
    case kSubmitDiff: return "nodediff";
    case kSubmitArchivedDiff: return "archived nodediff";
    default: return "plain";
  }
}

bool IsDiffForm(int form) { return form == kSubmitDiff || form == kSubmitArchivedDiff; }

// The nodediff's name: the edition's name with 'D' as the first letter of
// its extension (NET250.123 gives NET250.D23).
std::string DiffNameFor(const std::string& path) {
  std::string diff = path;
  std::size_t dot = ExtensionDot(diff);
  if (dot == std::string::npos) return diff + ".D";
  if (dot + 1 < diff.size())
    diff[dot + 1] = 'D';
  else
    diff += 'D';
  return diff;
}

// The archive CreateArchive makes of `path`; empty when no archiver letter
// is configured (CreateArchive then fails without writing anything).
std::string PlannedArchive(RunContext& ctx, const std::string& path) {
  int slot = ctx.settings.Compress;
  char letter =
      slot >= 0 && slot < kArchiverSlots ? ctx.archivers[static_cast<std::size_t>(slot)].ExtensionLetter : '\0';
  return letter ? ArchiveNameFor(path, letter) : std::string();
}

// Last week's edition of `edition`: its extension replaced by the day
// number seven days before the one it carries.
std::string LastWeekOf(RunContext& ctx, const std::string& edition) {
  std::size_t dot = ExtensionDot(edition);
  if (dot == std::string::npos) return LastWeekEditionPath(ctx);
  int thisWeek = EditionNumber(std::string_view(edition).substr(dot + 1));
  if (thisWeek == 0) return LastWeekEditionPath(ctx);
  return edition.substr(0, dot) + Format(".%03d", LastWeekDayNumber(thisWeek, PublishingYear(ctx)));
}

bool Exists(RunContext& ctx, const std::string& path) { return ctx.platform.KindOf(path) == EntryKind::kRegular; }

// The edition a nodediff of `edition` starts from: the edition last
// submitted, while it is still on disk as it went up (the coordinator above
// holds that one, whatever weeks went by unsent); without a record, last
// week's edition. `saved` is where the publication saved the file of the
// edition's own name before replacing it (a rerun in the week replaces the
// very edition that went up). Empty when there is none: the edition itself
// then goes, and `wanted` names the edition that was looked for.
std::string NodediffBase(RunContext& ctx, const SubmissionRecord& record, const std::string& edition,
                         const std::string& saved, std::string& wanted) {
  if (record.submitted) {
    wanted = record.submitted->edition;
    std::string last = wanted;
    if (!saved.empty() && EqualsNoCase(last, edition)) last = saved;
    if (!Exists(ctx, last)) return std::string();
    std::optional<std::string> digest = EditionBodyDigest(ctx, last);
    return digest && *digest == record.submitted->sha256 ? last : std::string();
  }
  wanted = LastWeekOf(ctx, edition);
  return Exists(ctx, wanted) ? wanted : std::string();
}

// What a submission sends.
struct MadeForm {
  std::string file;  // the file the message attaches
  int form = kSubmitPlain;  // what it is: the form asked for, or what went in its place
  bool diff = false;
  std::string note;  // logged at level 1 before "Segment file sent"
};

bool Compress(RunContext& ctx, PublishTransaction& tx, std::string& working, std::string& reason) {
  std::string archive = PlannedArchive(ctx, working);
  if (!archive.empty() && !tx.Protect(archive)) {
    reason = Format("Can not save %s", archive.c_str());
    return false;
  }
  if (CreateArchive(ctx, working) == 0) return true;
  LogMessage(ctx, kCompressorFailure, 0, Stamp::kYes);
  reason = kCompressorFailure;
  return false;
}

// Makes `form` of `edition` (archive, nodediff against `base`, or both),
// protecting every file it writes. False with `reason` when a step failed
// (its own lines logged).
// `lines`, when given, are the edition's lines as its verifying read-back
// gave them; else the edition is read from disk.
int Nodediff(RunContext& ctx, const EditionLines* lines, const std::string& base, const std::string& edition,
             const std::string& diff) {
  return lines ? ProduceNodediff(ctx, *lines, base, diff) : ProduceNodediffBetween(ctx, base, edition, diff);
}

bool MakeForm(RunContext& ctx, PublishTransaction& tx, const std::string& edition, const EditionLines* lines,
              const std::string& base, const std::string& wanted, int form, MadeForm& made, std::string& reason) {
  made = MadeForm{edition, form, false, {}};
  switch (form) {
    case kSubmitArchived: return Compress(ctx, tx, made.file, reason);
    case kSubmitDiff:
    case kSubmitArchivedDiff: {
      if (base.empty()) {
        // Nothing the coordinator above holds to diff against: the edition
        // itself goes up (packed when a packed nodediff was asked for), so
        // that the first week of a segment is not lost.
        made.note = Format("No previous edition %s - Segment file sent in place of a nodediff", wanted.c_str());
        made.form = form == kSubmitDiff ? kSubmitPlain : kSubmitArchived;
        return form == kSubmitDiff || Compress(ctx, tx, made.file, reason);
      }
      made.file = DiffNameFor(edition);
      made.diff = true;
      if (!tx.Protect(made.file)) {
        reason = Format("Can not save %s", made.file.c_str());
        return false;
      }
      if (Nodediff(ctx, lines, base, edition, made.file) != 0) {
        reason = Format("no nodediff could be made against %s", base.c_str());
        return false;
      }
      return form == kSubmitDiff || Compress(ctx, tx, made.file, reason);
    }
    default: return true;
  }
}

// OUTDIFF: the nodediff from last week's edition, packed when the
// thresholds ask for it. It is not sent.
bool MakeOutDiff(RunContext& ctx, PublishTransaction& tx, const std::string& edition, const EditionLines& lines) {
  const ControlSettings& s = ctx.settings;
  if (s.OutDiff.empty()) return true;
  std::string outDiff = s.OutDiff.str();
  std::string previous = LastWeekOf(ctx, edition);
  if (!Exists(ctx, previous)) {
    LogMessage(ctx, Format("No previous edition %s - OUTDIFF not made", previous.c_str()), 1, Stamp::kYes);
  } else {
    if (!tx.Protect(outDiff)) return false;
    if (ProduceNodediff(ctx, lines, previous, outDiff) != 0) return false;
  }
  int form = SelectSubmissionForm(ctx, outDiff);
  if (form == kSubmitArchived || form == kSubmitArchivedDiff) {
    std::string reason;
    return Compress(ctx, tx, outDiff, reason);
  }
  return true;
}

void LogPending(RunContext& ctx, const SubmissionRecord::Due& due, std::string_view reason) {
  SubmissionRecordOfRun& run = ctx.record.submission;
  run.state = "pending";
  run.edition = due.edition;
  run.to = ctx.settings.Submit.str();
  run.since = due.since;
  run.reason = std::string(reason);
  LogMessage(ctx,
             Format("Submission of %s pending since %s: %.*s", due.edition.c_str(), due.since.c_str(),
                    static_cast<int>(reason.size()), reason.data()),
             0, Stamp::kYes);
  ctx.fileOperationFailed = true;
}

// Writes the submission message for `made` and records it. True when the
// message was written; false leaves the record's due entry as it is.
bool SendSubmission(RunContext& ctx, SubmissionRecord& record, const MadeForm& made) {
  const SubmissionRecord::Due due = *record.due;
  const char* notSent = made.diff ? "Segment Diff file not sent" : "Segment file not sent";
  // The mailer reads the attached file's name from the subject: a cut or
  // relative name there would send nothing, so such a submission is not
  // written at all.
  std::string attached = AbsolutePath(ctx.platform.CurrentDirectory(), made.file);
  if (attached.empty() || attached[0] != kPathSeparator || attached.size() > kSubjectCapacity) {
    LogMessage(ctx, Format("Error Attached file path does not fit the message subject %s", attached.c_str()), 0,
               Stamp::kYes);
    LogMessage(ctx, notSent, 0, Stamp::kYes);
    DiscardMessageText(ctx);  // the text was meant for this message
    LogPending(ctx, due, "the attached file's path does not fit the message subject");
    return false;
  }
  long number = NextMessageNumber(ctx);
  if (!WriteNetmailMessage(ctx, attached, 0, MessageKind::kSubmit)) {
    // The writer has logged why; the run must not pass for one that
    // submitted its segment.
    LogMessage(ctx, notSent, 0, Stamp::kYes);
    LogPending(ctx, due, "the submission message could not be written");
    return false;
  }
  if (!made.note.empty()) LogMessage(ctx, made.note, 1, Stamp::kYes);
  LogMessage(ctx, made.diff ? "Segment Diff file sent" : "Segment file sent", 0, Stamp::kYes);
  SubmissionRecordOfRun& run = ctx.record.submission;
  run = SubmissionRecordOfRun{"sent", due.edition,   FormName(made.form), attached, ctx.settings.Submit.str(),
                              number, std::string(), std::string()};
  record.submitted =
      SubmissionRecord::Submitted{due.edition, due.sha256, FormName(made.form), attached, number, RecordDate(ctx)};
  record.due.reset();
  // A record that cannot be written leaves the message unrecorded: the next
  // run sends it once more, which is better than never.
  if (!WriteSubmissionRecord(ctx, record)) ctx.fileOperationFailed = true;
  return true;
}

bool SameRecord(const SubmissionRecord& a, const SubmissionRecord& b) {
  return FormatSubmissionRecord(a) == FormatSubmissionRecord(b);
}

// The run record's account of the edition: its name, day, CRC, nodes, and
// what changed against last week's edition (read once more, for the
// record only).
void RecordEdition(RunContext& ctx, const CompiledEdition& compiled, const std::string& state, const std::string& why) {
  EditionRecord& e = ctx.record.edition.emplace();
  e.name = compiled.path;
  std::size_t dot = ExtensionDot(compiled.path);
  e.day = dot == std::string::npos ? 0 : EditionNumber(std::string_view(compiled.path).substr(dot + 1));
  if (e.day == 0) e.day = GetDayNumber(ctx, 1);
  e.state = state;
  e.why = why;
  e.entryNodes = compiled.entryNodes;
  if (state != "published" || compiled.lines.size() == 0) return;
  std::string_view header = compiled.lines[0];
  while (!header.empty() && (header.back() == '\n' || header.back() == '\r')) header.remove_suffix(1);
  if (header.size() >= 5) e.crc = static_cast<std::uint16_t>(ParseLeadingNumber(header.substr(header.size() - 5)));
  EditionLines previous;
  std::string lastWeek = LastWeekOf(ctx, compiled.path);
  bool havePrevious =
      Exists(ctx, lastWeek) && ReadEditionChecked(ctx, lastWeek, previous).outcome != CrcCheck::Outcome::kUnreadable;
  EditionChanges changes = CompareEditions(havePrevious ? &previous : nullptr, compiled.lines, ctx.settings.OwnZone,
                                           static_cast<std::size_t>(std::max<int>(ctx.settings.ErrorList, 1)));
  e.nodes = changes.nodes;
  e.added = changes.added;
  e.removed = changes.removed;
  e.changed = changes.changed;
  e.changes = std::move(changes.changes);
}

}  // namespace

int PublishEdition(RunContext& ctx, CompiledEdition& compiled, int level) {
  if (!compiled.file || level > 1) {
    if (level != 254)
      RecordEdition(ctx, compiled, "failed",
                    compiled.failure.empty() ? std::string("the edition could not be written") : compiled.failure);
    return level;
  }
  const ControlSettings& s = ctx.settings;
  const std::string edition = compiled.path;
  // Without a MESSAGES directory no netmail is written at all: nothing is
  // submitted, and so nothing is ever due.
  const bool submitting = !s.Submit.empty() && !s.Messages.empty();
  PublishTransaction tx(ctx);
  auto fail = [&]() {
    compiled.file->Discard();
    tx.Rollback();
    return 2;
  };

  std::optional<SubmissionRecord> read = ReadSubmissionRecord(ctx);
  if (!read) return fail();
  SubmissionRecord record = *read;
  const SubmissionRecord before = record;
  bool due = false;
  std::optional<std::string> digest;
  if (submitting) {
    digest = EditionBodyDigest(ctx, compiled.file->temporaryPath());
    if (!digest) {
      LogMessage(ctx, Format("Critial Error - Can not read back OUTFILE <%s>", edition.c_str()), 0, Stamp::kYes);
      return fail();
    }
    if (s.SwitchForce == 'Y')
      due = true;
    else if (record.due && record.due->sha256 == *digest)
      due = true;  // made before and not yet sent
    else if (record.submitted)
      due = *digest != record.submitted->sha256;
    else
      due = FilesDiffer(ctx, compiled.file->temporaryPath(), "OUTFILE.TMP");
    if (due) {
      std::string since = record.due && record.due->edition == edition && record.due->sha256 == *digest
                              ? record.due->since
                              : RecordDate(ctx);
      record.due = SubmissionRecord::Due{edition, *digest, since};
    } else {
      record.due.reset();  // a newer edition replaces a pending one
    }
  }

  if (!tx.Protect(kSubmissionRecordFile) || !tx.Protect(edition)) return fail();
  // The record says the edition is due before the edition takes its name:
  // a run killed after that sends it at its next start.
  if (!SameRecord(record, before) && !WriteSubmissionRecord(ctx, record)) return fail();
  if (!compiled.file->Commit()) {
    LogMessage(ctx, Format("Critial Error - Can not write OUTFILE <%s>", edition.c_str()), 0, Stamp::kYes);
    return fail();
  }

  int form = SelectSubmissionForm(ctx, edition);
  MadeForm made;
  std::string reason, wanted;
  std::string base =
      IsDiffForm(form) ? NodediffBase(ctx, record, edition, tx.SavedCopy(edition), wanted) : std::string();
  if (!MakeForm(ctx, tx, edition, &compiled.lines, base, wanted, form, made, reason) ||
      !MakeOutDiff(ctx, tx, edition, compiled.lines)) {
    LogMessage(ctx, Format("Edition %s not published - everything is as it was before the run", edition.c_str()), 0,
               Stamp::kYes);
    RecordEdition(ctx, compiled, "failed", reason.empty() ? std::string("OUTDIFF could not be made") : reason);
    return fail();
  }
  // Everything that can fail has been done: what stands now stays.
  tx.Keep();
  RecordEdition(ctx, compiled, "published", std::string());
  SubmissionRecordOfRun& sent = ctx.record.submission;
  sent.edition = edition;
  sent.to = s.Submit.str();
  sent.form = FormName(made.form);
  sent.state = !submitting ? "none" : due ? "pending" : "not due";

  if (submitting) {
    if (due)
      SendSubmission(ctx, record, made);
    else
      LogMessage(ctx, IsDiffForm(form) ? "No Changes Segment Diff not sent" : "No Changes Segment file not sent", 0,
                 Stamp::kYes);
  }

  // Clean-up never undoes a submission; a file it cannot remove stays.
  if (s.Cleanup == 'Y' && s.OutFileCleanup == 'Y')
    RemoveOldOwnEditions(ctx, edition, record.submitted ? record.submitted->edition : std::string());
  return level;
}

void SendDueSubmission(RunContext& ctx) {
  const ControlSettings& s = ctx.settings;
  if (s.Submit.empty() || s.Messages.empty() || s.SwitchProcess == 'Y') return;
  if (ctx.platform.KindOf(kSubmissionRecordFile) == EntryKind::kMissing) return;
  std::optional<SubmissionRecord> read = ReadSubmissionRecord(ctx);
  if (!read) {
    ctx.fileOperationFailed = true;
    return;
  }
  SubmissionRecord record = *read;
  if (!record.due) return;
  const SubmissionRecord::Due due = *record.due;
  std::optional<std::string> digest = EditionBodyDigest(ctx, due.edition);
  if (!digest || *digest != due.sha256) {
    // The edition that was due is gone or was made anew: the next process
    // run compares what it makes with what went up last.
    LogMessage(ctx, Format("Submission of %s no longer due - the edition is not as it was made", due.edition.c_str()),
               1, Stamp::kYes);
    record.due.reset();
    if (!WriteSubmissionRecord(ctx, record)) ctx.fileOperationFailed = true;
    return;
  }
  int form = SelectSubmissionForm(ctx, due.edition);
  std::string wanted;
  std::string base = IsDiffForm(form) ? NodediffBase(ctx, record, due.edition, {}, wanted) : std::string();
  MadeForm made;
  std::string reason;
  {
    PublishTransaction tx(ctx);
    if (!MakeForm(ctx, tx, due.edition, nullptr, base, wanted, form, made, reason)) {
      tx.Rollback();
      LogPending(ctx, due, reason);
      return;
    }
    tx.Keep();
  }
  if (SendSubmission(ctx, record, made))
    LogMessage(ctx, Format("Submission of %s was due since %s", due.edition.c_str(), due.since.c_str()), 0,
               Stamp::kYes);
}

int SelectSubmissionForm(RunContext& ctx, const std::string& path) {
  std::unique_ptr<File> f = ctx.platform.Open(path, OpenMode::kRead, FileForm::kBinary);
  if (!f) return kSubmitDiff;
  std::int64_t size = StreamLength(*f);
  f->Close();
  std::int32_t a = ctx.settings.ThresholdFirst;
  std::int32_t b = ctx.settings.ThresholdSecond;
  if (b == 0) b = a;
  if (a <= -1 && b <= -1) return kSubmitPlain;
  if (a == 0 && b <= -1) return kSubmitArchived;
  if (a == 0 && b == 0) return kSubmitArchivedDiff;
  if (a > 0 && b <= -1) return size >= a ? kSubmitArchived : kSubmitPlain;
  if (b > 0 && size / 50 >= b) return kSubmitArchivedDiff;
  if (b > 0 && a <= size && size <= b) return kSubmitArchived;
  if (b > 0) return kSubmitDiff;
  return kSubmitPlain;
}

std::string AbsolutePath(std::string_view cwd, std::string_view path) {
  std::string joined = NativePath(path);
  if (joined.empty() || joined[0] != kPathSeparator) joined = NativePath(cwd) + kPathSeparator + joined;
  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    std::size_t end = rest.find(kPathSeparator);
    std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();  // ".." of the root is the root
      continue;
    }
    parts.push_back(part);
  }
  // A relative `cwd` (the current directory could not be read) gives no
  // absolute path: the result then does not begin with the separator.
  std::string result = joined[0] == kPathSeparator ? std::string(1, kPathSeparator) : std::string();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) result += kPathSeparator;
    result += parts[i];
  }
  return result;
}

}  // namespace talven
