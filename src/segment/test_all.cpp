/*
 * Walks entry 0, the coordinator's own data, and then the configured segment files, checks their
 * data lines one by one and spreads the outcome over log, console, statistics, notices and the run
 * record. TestAllSegments() opens the statistics, then builds one line checker and one Tester for
 * the whole pass. Both carry state from entry to entry: the checker its hierarchy context, the
 * Tester the highest error level. Notice text collects in the shared PassOutput, which each entry
 * empties before it starts.
 */
#include "segment/test_all.h"

#include <algorithm>
#include <memory>

#include "base/text.h"
#include "calendar/numbered_files.h"
#include "calendar/received_dates.h"
#include "config/segment_statements.h"
#include "core/log.h"
#include "core/signal_stop.h"
#include "files/file_ops.h"
#include "flags/flag_check.h"
#include "segment/finding_lines.h"
#include "segment/inbound_limits.h"
#include "segment/pass_output.h"
#include "segment/segment_lines.h"

namespace talven {

namespace {

constexpr std::size_t kPathCapacity = 255;

bool HasExtension(std::string_view name) { return name.find('.') != std::string_view::npos; }

// The '.' is looked for in the configured name alone, so a dot in the directory does not count.
// HUB100.359 is taken as it stands, while HUB100 goes through the search for numbered files.
std::string EditionPath(RunContext& ctx, const std::string& directory, const SegmentFileEntry& entry) {
  std::string path = directory + entry.FileName.str();
  if (path.size() > kPathCapacity) path.resize(kPathCapacity);
  if (!HasExtension(entry.FileName.view())) FindNewestNumberedFile(ctx, path);
  return path;
}

class Tester {
 public:
  Tester(RunContext& ctx, PassOutput& output, SegmentLineChecker& lines, bool stats)
      : ctx_(ctx), s_(ctx.settings), out_(output), lines_(lines), stats_(stats), errors_(s_.SwitchErrors == 'Y') {}

  void Entry(int index);
  int errorLevel() const { return errorLevel_; }

 private:
  void Stats(std::string_view text) {
    if (stats_) out_.StatsLine(text);
  }
  void Message(std::string_view text) {
    if (errors_) out_.Append(text);
  }
  // A later, milder result never lowers the level: 2 for a missing file stays 2 when the next file
  // raises 1.
  void Raise(int level) { errorLevel_ = std::max(errorLevel_, level); }

  RunContext& ctx_;
  const ControlSettings& s_;
  PassOutput& out_;
  SegmentLineChecker& lines_;
  bool stats_;
  bool errors_;
  int errorLevel_ = 0;
};

void Tester::Entry(int index) {
  // Each notice is meant for one coordinator: text that went into no
  // message for an earlier entry is dropped here.
  out_.Discard();
  const SegmentFileEntry& entry = ctx_.segments[static_cast<std::size_t>(index)];
  bool dataStream = index == 0 && s_.MakeSource.empty();
  std::string path;
  if (dataStream) {
    path = entry.FileName.str();
  } else {
    path = EditionPath(ctx_, s_.Update.str(), entry);
    // When neither directory has the file, path ends as the MASTER one, and that is the name the
    // not-found line shows.
    if (FileIsMissing(ctx_, path)) path = EditionPath(ctx_, s_.Master.str(), entry);
  }

  const char* levelName = LevelName(entry.Level);
  if (index == 0) {
    std::string text = Format("Testing    %-8.8s %-5d ", levelName, s_.MakeNumber);
    ctx_.platform.Console(text + "\n");
    LogMessage(ctx_, text, 1, Stamp::kYes);
  } else {
    std::string text = Format("Testing    %-8.8s %-5d -- file %s", levelName, ShownNumberOf(entry), path.c_str());
    ConsoleLine(ctx_, text);
    LogMessage(ctx_, text, 1, Stamp::kYes);
  }

  if (stats_ || errors_) {
    std::string stamp;
    GetFileTimeText(ctx_, path, stamp);
    // Each entry by its own number, as the lines that announce it: two hubs
    // of one net are told apart.
    std::string text =
        Format("Processing %-8.8s %-5d last received on %s", levelName, ShownNumberOf(entry), stamp.c_str());
    Stats(text);
    Message(text);
  }

  // Recorded before the open, so that a missing file has an entry to carry its outcome.
  const std::size_t record = AddFileRecord(ctx_, index, dataStream ? s_.ControlFile.view() : path, "segment");
  std::unique_ptr<File> in = OpenDataFile(ctx_, path, FileForm::kText);
  if (!in) {
    ctx_.record.files[record].outcome = "not found";
    ctx_.record.files[record].why = "Error Segment file not found";
    // One stamped line, so that line-based log watchers see the path.
    LogMessage(ctx_, Format("Error Segment file not found %s", path.c_str()), 0, Stamp::kYes);
    Stats("Error Segment file not found");
    Stats("\n--End--\n");
    Message("Error Segment file not found");
    Message("\n--End--\n");
    Raise(2);
    return;
  }

  // A file that is not what it is configured as leaves the hierarchy
  // context as it found it, so its net does not carry into the next file.
  const SegmentLineChecker::Carry before = lines_.Save();
  lines_.BeginFile(path, index);
  int lineCounter = 0;
  int fileTotal = 0;
  ErrorListCap listed(s_);
  std::string line;
  // The file is read to the end of its text (its length, or a 0x1A mark
  // before it), never past it.
  while (in->ReadLine(line, kNodelistLineCapacity)) {
    ++lineCounter;
    CutAtNul(line);
    if (!IsDataLine(line)) continue;
    LineVerdict v = lines_.Check(line, entry, false);
    FileRecord& met = ctx_.record.files[record];
    // An identity error ends the file at once: no --End-- line is written and no notice sent, and
    // text already collected is dropped by the next Discard().
    if (v.identity != LineVerdict::Identity::kNone) {
      LogMessage(ctx_, v.identityMessage, 0, Stamp::kYes);
      LogMessage(ctx_, v.identityDetail, 0, Stamp::kYes);
      ReportFieldFindings(ctx_, met, dataStream ? s_.ControlFile.view() : entry.FileName.view(),
                          dataStream ? DataLineNumber(ctx_, lineCounter) : lineCounter, v.address, v.identityFields, 0);
      met.outcome = "cut";
      met.why = v.identityDetail;
      Raise(2);
      in->Close();
      lines_.Restore(before);
      return;
    }
    // A flag error adds one even on a line without errors. It can thus turn the notice into an
    // error notice while the error level stays 0.
    fileTotal += v.errorCount + (v.flagError ? 1 : 0);
    bool error = v.errorCount > 0;
    ++met.lines;
    if (error) ++met.commentedOut;
    if (!error && v.findings.empty()) continue;

    std::string place;
    if (dataStream) {
      place = Format(error ? "Error   Segment DATA in File : %-13.13s Line :%d will be commented out"
                           : "Warning Segment DATA in File : %-13.13s Line :%d has errors",
                     s_.ControlFile.c_str(), DataLineNumber(ctx_, lineCounter));
    } else {
      place = Format(error ? "Error   Segment File : %-13.13s Line :%d will be commented out"
                           : "Warning Segment File : %-13.13s Line :%d has errors",
                     entry.FileName.c_str(), lineCounter);
    }
    if (error) Raise(1);
    // The notice, the log and the console list the first ERRORLIST lines;
    // the statistics keep them all.
    const bool toNotice = listed.Take();
    if (toNotice) LogMessage(ctx_, place, 0, Stamp::kYes);
    // With /ERRors on, the Message() calls below put this line into the same text, so it is added
    // here only when they are silent.
    if (index == 0 && !errors_ && toNotice) {
      out_.Append(place);
      if (error) {
        out_.Append(v.rebuilt + "\n");
      } else {
        out_.Append(v.rebuilt);
        out_.Append(v.findings);
      }
    }
    if (toNotice) {
      LogMessage(ctx_, v.findings, 2, Stamp::kYes);
      ReportFieldFindings(ctx_, met, dataStream ? s_.ControlFile.view() : entry.FileName.view(),
                          dataStream ? DataLineNumber(ctx_, lineCounter) : lineCounter, v.address, v.fields, 0);
    } else {
      met.findingsNotListed += static_cast<int>(v.fields.size());
    }
    std::string address = Format("-- %d:%d/%d --", v.zone, v.currentNet, v.lineNumber);
    std::string verdict = Format("%s %s", error ? "Error" : "Warning", v.findings.c_str());
    Stats("\n" + address);
    Stats(verdict);
    Stats(v.head);
    Stats(v.tail);
    if (toNotice) {
      Message((error ? "\n" : "\r") + address);
      Message(verdict);
      Message(v.head);
      Message(v.tail);
    }
    // The flag report writes to the log too: past the listed lines it is
    // left out, also of the statistics.
    if (v.flagError && lines_.flags() && toNotice) {
      // Without /ERRors, an own-data error line was quoted without its findings, so its flag
      // report is let into the message; a warning already brought its findings along.
      bool toMessage = errors_ || (error && index == 0);
      out_.ReportFlags(*lines_.flags(), toMessage ? 1 : 0, stats_ ? 'Y' : 'N');
    }
  }
  in->Close();
  if (ctx_.record.files[record].outcome.empty()) ctx_.record.files[record].outcome = "tested";
  // Without /ERRors a segment file gets no notice, so the list is then closed in the text only for
  // own data.
  if (index == 0 || errors_) listed.Finish(out_);
  listed.LogUnlisted(ctx_, 0);

  if (index == 0 && s_.NotifySelf.on == 'Y') {
    if (fileTotal == 0) out_.Append("\rNo Errors Detected");
    out_.Send("Local Data Segment", 0, MessageKind::kSelf);
  }
  if (stats_) {
    if (fileTotal == 0) Stats("\nNo Errors Detected");
    Stats("\n--End--\n");
  }
  if (index >= 1 && errors_) {
    // Warnings are not in fileTotal unless a flag error comes with them, so a file with warnings
    // alone still gets the plain notification, findings included.
    if (fileTotal > 0) {
      out_.Append("\rErrors Detected");
      out_.Append("\r--End--\r");
      out_.Send("Error Notification", index, MessageKind::kErrors);
    } else {
      out_.Append("\rNo Errors Detected");
      out_.Append("\r--End--\r");
      out_.Send("Notification", index, MessageKind::kReceipt);
    }
  }
}

}  // namespace

std::string StatsFileName(const std::string& controlFile) {
  // Cut at the name's own '.', so that a control file in ~/.fido/ keeps
  // its statistics beside it.
  std::size_t dot = ExtensionDot(controlFile);
  // Without a '.' the whole name is kept: NET250 gives NET250.ERR. Of several dots the name's
  // first one counts, so my.net.ctl gives my.ERR.
  return controlFile.substr(0, dot) + ".ERR";
}

int TestAllSegments(RunContext& ctx, PassOutput& output) {
  const ControlSettings& s = ctx.settings;
  bool stats = false;
  // A statistics file that cannot be opened only switches the statistics off; the test runs on and
  // the error level is not raised.
  if (s.SwitchStats == 'Y') stats = output.OpenStats(StatsFileName(s.ControlFile.str())) == 0;
  SegmentLineChecker lines(ctx, PassMode::kTest);
  lines.SetAddresses(std::make_unique<SegmentAddresses>(ctx, SegmentAddresses::Held::kUpdateThenMaster));
  Tester tester(ctx, output, lines, stats);
  // Entry 0 is own data, so the loop includes last: a SegmentCount of 2 runs entries 0, 1 and 2.
  int last = std::min<int>(s.SegmentCount, kMaxSegmentEntry);
  for (int i = 0; i <= last; ++i) {
    StopWhenSignalled(ctx);
    tester.Entry(i);
  }
  // Drops what the last entry left unsent, as no further Entry() will do it.
  output.Discard();
  if (stats) output.CloseStats();
  return tester.errorLevel();
}

int TestAllSegments(RunContext& ctx) {
  PassOutput output(ctx);
  return TestAllSegments(ctx, output);
}

}  // namespace talven
