/*
 * Closes a run by ageing the segments, merging the run record with the status an earlier run left,
 * writing the history, page and status file, and logging a summary. FinishRunReports drives it:
 * SegmentAges fills record.ages first, since the late warnings, the status and the summary draw on
 * them. The RunRecord in the context is the shared state, and each failed write adds to its
 * failures. The status file is written after the history and page so that it can carry their
 * failures, and SummaryLines comes last so that it can name them all.
 */
#include "report/run_report.h"

#include <algorithm>

#include "base/text.h"
#include "calendar/numbered_files.h"
#include "calendar/received_dates.h"
#include "core/log.h"
#include "report/history.h"
#include "report/iso_time.h"
#include "report/page.h"
#include "report/status_file.h"

namespace talven {

namespace {

bool IsLevelByNode(int level) { return level == kLevelNode || level == kLevelHub; }

int ShownNumber(const SegmentFileEntry& entry) { return IsLevelByNode(entry.Level) ? entry.Node : entry.Net; }

// The newest edition of an entry's file in `directory`: its path, or
// empty.
std::string NewestIn(RunContext& ctx, const std::string& directory, const SegmentFileEntry& entry) {
  if (directory.empty()) return std::string();
  std::string name = directory + entry.FileName.str();
  // A name with a dot is taken as one exact file and must be a regular file. A name without one is
  // a base whose numbered editions are searched, the first in the list being used.
  if (entry.FileName.view().find('.') != std::string_view::npos)
    return ctx.platform.KindOf(name) == EntryKind::kRegular ? name : std::string();
  std::vector<RankedEdition> editions = NumberedEditions(ctx, name);
  return editions.empty() ? std::string() : directory + editions.front().name;
}

// A fatal status of the run after a failure of its own.
int Raised(const ControlSettings& s, int status) {
  // Statuses from 254 up pass unchanged. Below that a process run is lifted to at least 2 and a
  // test run to at least 5, so 1 becomes 2 when processing but a 6 stays 6. Other modes keep their
  // status.
  if (status >= 254) return status;
  if (s.SwitchProcess == 'Y') return std::max(status, 2);
  if (s.SwitchTest == 'Y') return std::max(status, 5);
  return status;
}

std::string EntryName(const SegmentFileEntry& entry) {
  return Format("%s (%s %d)", entry.FileName.c_str(), LevelName(entry.Level), ShownNumber(entry));
}

}  // namespace

// The switches are tested in order, so process wins when several are set, as it does in Raised.
std::string RunModeName(const ControlSettings& s) {
  if (s.SwitchProcess == 'Y') return "process";
  if (s.SwitchTest == 'Y') return "test";
  if (s.SwitchTestAll == 'Y') return "test of all segments";
  return "reports";
}

std::vector<SegmentAgeRecord> SegmentAges(RunContext& ctx) {
  const ControlSettings& s = ctx.settings;
  std::vector<SegmentAgeRecord> ages;
  const LocalTime now = ctx.platform.Now();
  // Entries count from 1; the second bound keeps the index within the segment table whatever
  // SegmentCount says.
  for (int i = 1; i <= s.SegmentCount && i <= kMaxSegmentEntry; ++i) {
    const SegmentFileEntry& entry = ctx.segments[static_cast<std::size_t>(i)];
    SegmentAgeRecord age;
    age.entry = i;
    age.newest = NewestIn(ctx, s.Update.str(), entry);
    // MASTER is consulted only when UPDATE holds nothing, so an edition in UPDATE wins even if
    // MASTER has a newer one.
    if (age.newest.empty()) age.newest = NewestIn(ctx, s.Master.str(), entry);
    if (!age.newest.empty()) {
      std::size_t dot = ExtensionDot(age.newest);
      // The day comes from the extension: NET3417.078 hands "078" to EditionNumber. A path without
      // an extension gets day 0.
      age.day = dot == std::string::npos ? 0 : EditionNumber(std::string_view(age.newest).substr(dot + 1));
      DosStamp stamp;
      if (ctx.platform.GetStamp(age.newest, stamp)) {
        LocalTime arrived = FromDosStamp(stamp);
        // A DOS stamp carries no UTC offset, so the current one is borrowed before the time is
        // formatted.
        arrived.utcOffsetMinutes = now.utcOffsetMinutes;
        age.arrived = IsoTime(arrived);
      }
      age.ageDays = GetFileAgeDays(ctx, age.newest);
      // The limit itself is still in time: with MAXAGE 14, day 14 passes and day 15 is late. A
      // MAXAGE of 0 turns this test off, but a segment with no file is late regardless.
      age.late = s.MaxAge > 0 && age.ageDays > s.MaxAge;
    } else {
      age.late = true;
    }
    ages.push_back(age);
  }
  return ages;
}

std::vector<std::string> SummaryLines(const RunRecord& record, const NetStatus& status, std::size_t listed) {
  std::vector<std::string> lines;
  lines.push_back(
      Format("Summary: %s run, status %d - %s", record.mode.c_str(), record.status, StatusWords(record.status)));
  int taken = 0, rejected = 0;
  for (const FileRecord& f : record.files) {
    if (f.outcome == "taken") ++taken;
    if (f.outcome == "rejected") ++rejected;
  }
  if (!record.files.empty()) {
    // The last figure counts files of every outcome, so it can exceed taken plus rejected.
    lines.push_back(Format("Files: %d taken, %d rejected, %zu met", taken, rejected, record.files.size()));
    std::size_t shown = 0;
    for (const FileRecord& f : record.files) {
      if (f.outcome != "taken" && f.outcome != "rejected") continue;
      // The counter moves only for taken or rejected files. With `listed` at 12, the thirteenth
      // such file prints the "more" line and ends the list.
      if (shown++ == listed) {
        lines.push_back("  ... and more, see the log");
        break;
      }
      std::string entry;
      // The level and number come from the status segment with the same entry index; without a
      // match the file is shown by name alone.
      for (const SegmentStatus& seg : status.segments)
        if (seg.entry == f.entry) entry = Format(" (%s %d)", seg.level.c_str(), seg.number);
      lines.push_back(Format("  %s%s: %s, day %d, %d lines, %d commented out%s%s", f.name.c_str(), entry.c_str(),
                             f.outcome.c_str(), f.day, f.lines, f.commentedOut, f.why.empty() ? "" : " - ",
                             f.why.c_str()));
    }
  }
  if (!record.messages.empty()) lines.push_back(Format("Messages: %zu written", record.messages.size()));
  if (record.edition) {
    const EditionRecord& e = *record.edition;
    if (e.state == "published") {
      std::string line = Format("Edition: %s, %d nodes, +%d -%d ~%d", std::string(PathFileName(e.name)).c_str(),
                                e.nodes, e.added, e.removed, e.changed);
      const SubmissionRecordOfRun& sub = record.submission;
      if (sub.state == "sent")
        line += Format(", sent as %s to %s in %ld.msg", std::string(PathFileName(sub.file)).c_str(), sub.to.c_str(),
                       sub.message);
      else if (sub.state == "pending")
        line += Format(", submission pending since %s: %s", sub.since.c_str(), sub.reason.c_str());
      else if (sub.state == "not due")
        line += ", not sent: no changes";
      lines.push_back(line);
    } else {
      lines.push_back(Format("Edition: %s failed - %s", std::string(PathFileName(e.name)).c_str(), e.why.c_str()));
    }
  } else if (record.submission.state == "sent") {
    lines.push_back(Format("Submission: %s sent as %s to %s in %ld.msg", record.submission.edition.c_str(),
                           std::string(PathFileName(record.submission.file)).c_str(), record.submission.to.c_str(),
                           record.submission.message));
  } else if (record.submission.state == "pending") {
    lines.push_back(Format("Submission: %s pending since %s: %s", record.submission.edition.c_str(),
                           record.submission.since.c_str(), record.submission.reason.c_str()));
  }
  std::string late;
  for (const SegmentAgeRecord& age : record.ages) {
    if (!age.late) continue;
    std::string name;
    for (const SegmentStatus& seg : status.segments)
      if (seg.entry == age.entry) name = seg.file;
    late += late.empty() ? "" : ", ";
    // The || binds tighter than the ?:, so either a negative age or an empty path selects "never
    // received".
    late += age.ageDays < 0 || age.newest.empty() ? name + " never received"
                                                  : Format("%s %d days", name.c_str(), age.ageDays);
  }
  if (!late.empty()) lines.push_back("Late: " + late);
  for (const std::string& failure : record.failures) lines.push_back("Failure: " + failure);
  return lines;
}

bool FinishRunReports(RunContext& ctx, int& status) {
  const ControlSettings& s = ctx.settings;
  RunRecord& record = ctx.record;
  record.mode = RunModeName(s);
  record.end = IsoTime(ctx.platform.Now());
  record.ages = SegmentAges(ctx);
  bool written = true;

  // On the publishing run, every segment too old or never received is said.
  if (s.SwitchProcess == 'Y') {
    for (const SegmentAgeRecord& age : record.ages) {
      if (!age.late) continue;
      const SegmentFileEntry& entry = ctx.segments[static_cast<std::size_t>(age.entry)];
      if (age.newest.empty())
        LogMessage(ctx, Format("Segment %s was never received", EntryName(entry).c_str()), 0, Stamp::kYes);
      else
        LogMessage(ctx,
                   Format("Segment %s is %d days old, older than MAXAGE %d (%s)", EntryName(entry).c_str(), age.ageDays,
                          static_cast<int>(s.MaxAge), age.newest.c_str()),
                   0, Stamp::kYes);
    }
  }

  // Read before WriteStatusFile replaces the file, since UpdateStatus needs what the earlier run
  // left.
  std::optional<NetStatus> previous = ReadStatusFile(ctx);
  const StatusConfig config = StatusConfigOf(ctx);
  // Captures by reference, so a later call sees the raised status and added failures. Each call
  // starts again from `previous`, so the second does not build on the first.
  auto update = [&]() {
    record.status = status;
    return UpdateStatus(previous ? *previous : NetStatus{}, record, config);
  };
  NetStatus now = update();
  // Appended before the page is made, so the history read back for the page includes this run.
  if (!AppendHistory(ctx, HistoryEntryOf(record))) {
    record.failures.push_back(Format("%s could not be written", kHistoryFile));
    written = false;
  }
  if (!s.Report.empty()) {
    // The page's directory (www/ of the examples) is made when missing,
    // as the directories of the control file are.
    std::string directory(PathDirectory(s.Report.str()));
    if (!directory.empty() && !ctx.platform.IsDirectory(directory)) {
      LogMessage(ctx, Format("Report directory %s not found - Creating", directory.c_str()), 1, Stamp::kYes);
      ctx.platform.MakeDirectory(directory);
    }
    std::vector<HistoryEntry> history = ReadHistory(ctx);
    if (!WritePage(ctx, s.Report.str(), now, history)) {
      record.failures.push_back(Format("the page %s could not be written", s.Report.c_str()));
      written = false;
    }
  }
  // The status is rebuilt here so that the status file shows the raised status and the failures so
  // far.
  if (!written) {
    status = Raised(s, status);
    now = update();
  }
  if (!WriteStatusFile(ctx, now)) {
    record.failures.push_back(Format("%s could not be written", kStatusFile));
    written = false;
    status = Raised(s, status);
    // The status file itself failed, so only the record is corrected; SummaryLines takes the
    // status and failures from there.
    record.status = status;
  }
  record.summary = SummaryLines(record, now);
  for (const std::string& line : record.summary) LogMessage(ctx, line, 0, Stamp::kYes);
  return written;
}

}  // namespace talven
