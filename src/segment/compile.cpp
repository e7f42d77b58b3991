#include "segment/compile.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "archive/archiver_run.h"
#include "base/text.h"
#include "calendar/day_number.h"
#include "calendar/numbered_files.h"
#include "config/segment_statements.h"
#include "core/log.h"
#include "diff/nodediff_producer.h"
#include "files/file_ops.h"
#include "netmail/message_writer.h"
#include "nodelist/crc.h"
#include "nodelist/nodelist_format.h"
#include "segment/line_check.h"
#include "segment/line_context.h"
#include "segment/nodelist_entry.h"

namespace talven {

namespace {

constexpr const char* kCompressorFailure = "Compressor failure - Check COMPRESS.CTL";

bool IsLevelByNode(int level) { return level == kLevelNode || level == kLevelHub; }

// The number an entry is shown with: its node for node and hub segments,
// else its net.
int EntryNumber(const SegmentFileEntry& entry) { return IsLevelByNode(entry.Level) ? entry.Node : entry.Net; }

std::string OpenFailureText(RunContext& ctx, const char* what, int error) {
  if (SystemErrorKnown(error))
    return Format("Critial Error - Can not open %s <%s>", what, ctx.platform.ErrorText(error).c_str());
  return Format("Critial Error - Can not open %s <?}", what);
}

// The nodediff's name: the output's name with 'D' as the first letter of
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

void Raise(int& level, int to) {
  if (level < to) level = to;
}

// Writes the submission message when the edition changed (or /Force).
// `note`, when given, is logged at level 1 just before the message is
// reported sent.
void Send(RunContext& ctx, const std::string& workingPath, bool diff, const std::string& note = {}) {
  const ControlSettings& s = ctx.settings;
  if (s.Submit.empty()) return;
  if (FilesDiffer(ctx, s.OutFile.str(), "OUTFILE.TMP") || s.SwitchForce == 'Y') {
    // The mailer reads the attached file's name from the subject: a cut or
    // relative name there would send nothing, so such a submission is not
    // written at all.
    std::string attached = AbsolutePath(ctx.platform.CurrentDirectory(), workingPath);
    if (!s.Messages.empty() &&
        (attached.empty() || attached[0] != kPathSeparator || attached.size() > kSubjectCapacity)) {
      LogMessage(ctx, Format("Error Attached file path does not fit the message subject %s", attached.c_str()), 0,
                 Stamp::kYes);
      LogMessage(ctx, diff ? "Segment Diff file not sent" : "Segment file not sent", 0, Stamp::kYes);
      RemoveFile(ctx, "MSGTEXT.TMP");  // the text was meant for this message
      ctx.fileOperationFailed = true;
      return;
    }
    if (WriteNetmailMessage(ctx, attached, 0, MessageKind::kSubmit)) {
      if (!note.empty()) LogMessage(ctx, note, 1, Stamp::kYes);
      LogMessage(ctx, diff ? "Segment Diff file sent" : "Segment file sent", 0, Stamp::kYes);
    } else if (!s.Messages.empty()) {
      // The writer has logged why; the run must not pass for one that
      // submitted its segment.
      LogMessage(ctx, diff ? "Segment Diff file not sent" : "Segment file not sent", 0, Stamp::kYes);
      ctx.fileOperationFailed = true;
    }
  } else {
    LogMessage(ctx, diff ? "No Changes Segment Diff not sent" : "No Changes Segment file not sent", 0, Stamp::kYes);
  }
}

// Last week's edition, which a nodediff starts from, when it does not
// exist (the first week of a segment); empty when it does. It is looked up
// in its directory rather than opened: one that is there but cannot be
// read, or fails its CRC, is left to the producer, which reports it and
// fails the run.
std::string MissingPreviousEdition(RunContext& ctx) {
  std::string previous = LastWeekEditionPath(ctx);
  return ctx.platform.Search(previous).empty() ? previous : std::string();
}

bool Compress(RunContext& ctx, std::string& working, int& level) {
  if (CreateArchive(ctx, working) == 0) return true;
  Raise(level, 2);
  LogMessage(ctx, kCompressorFailure, 0, Stamp::kYes);
  return false;
}

// Produces the submission in the form the thresholds ask for and sends it.
void Submit(RunContext& ctx, int& level) {
  std::string working = ctx.settings.OutFile.str();
  int form = SelectSubmissionForm(ctx, working);
  if (level > 1) return;
  switch (form) {
    case kSubmitPlain: Send(ctx, working, false); break;
    case kSubmitArchived:
      if (Compress(ctx, working, level)) Send(ctx, working, false);
      break;
    case kSubmitDiff:
    case kSubmitArchivedDiff: {
      // Without last week's edition there is nothing to diff against: the
      // edition itself goes up (packed when a packed nodediff was asked
      // for), so that the first week of a segment is not lost.
      std::string previous = MissingPreviousEdition(ctx);
      if (!previous.empty()) {
        if (form == kSubmitArchivedDiff && !Compress(ctx, working, level)) return;
        Send(ctx, working, false,
             Format("No previous edition %s - Segment file sent in place of a nodediff", previous.c_str()));
        return;
      }
      working = DiffNameFor(working);
      if (ProduceNodediff(ctx, working) != 0) {
        Raise(level, 2);
        return;
      }
      if (form == kSubmitArchivedDiff && !Compress(ctx, working, level)) return;
      Send(ctx, working, true);
      break;
    }
    default: break;
  }
}

void ProduceOutDiff(RunContext& ctx, int& level) {
  const ControlSettings& s = ctx.settings;
  if (s.OutDiff.empty()) return;
  if (level <= 1) {
    std::string previous = MissingPreviousEdition(ctx);
    if (!previous.empty()) {
      LogMessage(ctx, Format("No previous edition %s - OUTDIFF not made", previous.c_str()), 1, Stamp::kYes);
      return;
    }
    if (ProduceNodediff(ctx, s.OutDiff.str()) != 0) Raise(level, 2);
  }
  int form = SelectSubmissionForm(ctx, s.OutDiff.str());
  if (form == kSubmitArchived || form == kSubmitArchivedDiff) {
    std::string path = s.OutDiff.str();
    Compress(ctx, path, level);
  }
}

// One segment file into the output. Returns the ErrorLevel it adds.
class SegmentCompiler {
 public:
  SegmentCompiler(RunContext& ctx, File& output, File* comments)
      : ctx_(ctx), output_(output), comments_(comments), lines_(ctx) {}

  void CompileEntry(int index, int& level) {
    const ControlSettings& s = ctx_.settings;
    const SegmentFileEntry& entry = ctx_.segments[static_cast<std::size_t>(index)];
    bool dataStream = index == 0 && s.MakeSource.empty();

    std::string path = entry.FileName.str();
    if (!dataStream) {
      path = s.Master.str() + path;
      if (entry.FileName.view().find('.') == std::string_view::npos) FindNewestNumberedFile(ctx_, path);
    }

    const char* levelName = LevelName(entry.Level);
    if (index == 0) {
      ctx_.platform.Console(Format("Make       %-8.8s %-5d \n", levelName, s.MakeNumber));
      LogMessage(ctx_, Format("Make %-8.8s %-5d", levelName, s.MakeNumber), 1, Stamp::kYes);
    } else {
      ConsoleLine(ctx_, Format("Processing %-8.8s %-5d -- file %s", levelName, EntryNumber(entry), path.c_str()));
      LogMessage(ctx_, Format("Processing %-8.8s %-5d -- file %s", levelName, EntryNumber(entry), path.c_str()), 1,
                 Stamp::kYes);
      if (comments_) {
        const char* heading = IsLevelByNode(entry.Level) ? "\nComments from %-8.8s %-5d -- file %s\n"
                                                         : "\nComments from  %-8.8s %-5d -- file %s\n";
        comments_->Print(heading, levelName, EntryNumber(entry), path.c_str());
        comments_->Write("\n");
      }
    }

    std::unique_ptr<File> in = OpenDataFile(ctx_, path, FileForm::kText);
    if (!in) {
      // One stamped line, so that line-based log watchers see the path.
      LogMessage(ctx_, Format("Error Segment file not found %s", path.c_str()), 0, Stamp::kYes);
      Raise(level, 2);
      return;
    }

    int counter = 0;
    const LineContext::Carry before = lines_.Save();
    lines_.StartFile(path);
    std::string line;
    // The file is read to the end of its text (its size, a 0x1A mark, or
    // less when it shrank while read), never past it and never in a loop.
    while (in->ReadLine(line, kNodelistLineCapacity)) {
      ++counter;
      CutAtNul(line);
      if (!line.empty() && line[0] == ';') {
        if (comments_ && line.size() >= 3) comments_->Write(line);
        continue;
      }
      if (!IsDataLine(line)) continue;
      LineFindings found = CheckDataLine(ctx_, lines_, line, entry, CheckMode::kCompile, &output_);
      if (found.Identity != IdentityError::kNone) {
        LogMessage(ctx_, found.IdentityMessages[0], 0, Stamp::kYes);
        LogMessage(ctx_, found.IdentityMessages[1], 0, Stamp::kYes);
        Raise(level, 2);
        lines_.Restore(before);
        break;
      }
      if (found.IsError()) {
        output_.Print(";E %s\n", found.Text.c_str());
        output_.Write(";E " + RebuiltLine(lines_.Entry) + "\n");
        Raise(level, 1);
        LogPlace(entry, dataStream, counter, "commented out");
        LogMessage(ctx_, found.Text.view(), 2, Stamp::kYes);
        if (found.FlagError) lines_.flagChecker()->ReportFlagFindings(0, 0);
        continue;
      }
      if (found.IsWarning()) {
        LogPlace(entry, dataStream, counter, "has errors");
        LogMessage(ctx_, found.Text.view(), 2, Stamp::kYes);
        if (found.FlagError) lines_.flagChecker()->ReportFlagFindings(0, 0);
      }
      WriteLine(line);
    }
    in->Close();
  }

 private:
  // Logs "%s Segment File : %-13.13s Line :%d %s" (or "Segment DATA in
  // File") at level 1, in pieces: a segment with many findings logs one such
  // line for each, and no text is put together for it.
  void LogPlace(const SegmentFileEntry& entry, bool dataStream, int counter, std::string_view what) {
    std::string_view kind = what == "has errors" ? "Warning" : "Error  ";
    std::string_view file = dataStream ? ctx_.settings.ControlFile.view() : entry.FileName.view();
    file = file.substr(0, std::min(file.find('\0'), std::size_t{13}));
    std::string_view padding = std::string_view("             ").substr(file.size());
    char digits[16];
    char* end = AppendDecimal(digits, dataStream ? DataLineNumber(ctx_, counter) : counter, 1);
    std::string_view number(digits, static_cast<std::size_t>(end - digits));
    std::string_view where = dataStream ? " Segment DATA in File : " : " Segment File : ";
    LogMessage(ctx_, {kind, where, file, padding, " Line :", number, " ", what}, 1, Stamp::kYes);
  }

  // The rebuilt line, with the corrected flags when AUTO-FLAG is set. A
  // line that already reads so is written as it stands; others are built
  // in a buffer kept from line to line, which only ever grows (so that it
  // is not cleared for every line).
  void WriteLine(std::string_view line) {
    FlagChecker* checker = lines_.flagChecker();
    const std::string* flags = ctx_.settings.AutoFlag == 'Y' && checker ? &checker->findings().Corrected : nullptr;
    if (LiesAsRebuilt(line, lines_.Entry, flags)) {
      output_.Write(line);
      return;
    }
    std::size_t size = RebuiltLineSize(lines_.Entry, flags) + 1;
    if (rebuilt_.size() < size) rebuilt_.resize(std::max(size, 2 * rebuilt_.size()));
    char* end = PutRebuiltLine(rebuilt_.data(), lines_.Entry, flags);
    *end = '\n';
    output_.Write(std::string_view(rebuilt_.data(), size));
  }

  RunContext& ctx_;
  File& output_;
  File* comments_;
  LineContext lines_;
  std::string rebuilt_;
};

}  // namespace

void InsertTextFile(RunContext& ctx, InsertedText which, File& output) {
  const ControlSettings& s = ctx.settings;
  std::string name = which == InsertedText::kCopyright ? s.CopyRight.str()
                     : which == InsertedText::kProlog  ? s.Prolog.str()
                                                       : s.Epilog.str();
  char letter = which == InsertedText::kProlog ? 'S' : 'A';
  if (name.empty() || name == "NONE") return;
  std::unique_ptr<File> in = ctx.platform.Open(name, OpenMode::kRead, FileForm::kText);
  if (!in) return;
  std::string year = Format("%04d", ctx.platform.Now().year % 10000);
  std::string line;
  while (in->ReadLine(line, kNodelistLineCapacity)) {
    CutAtNul(line);
    std::size_t mark = line.find("####");
    if (mark != std::string::npos) line.replace(mark, 4, year);
    // A last line without its line end (or a piece of an over-long line)
    // still ends as a line of its own.
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    if (line[0] == ';')
      output.Write(line);
    else
      output.Print(";%c %s", letter, line.c_str());
  }
  in->Close();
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

int CompileSegment(RunContext& ctx) {
  ControlSettings& s = ctx.settings;
  const std::string outFile = s.OutFile.str();
  // The edition is written under a temporary name, given its CRC and end
  // mark there, and renamed into place only when complete.
  ReplacingFile out(ctx.platform, outFile, FileForm::kText);
  if (!out.is_open()) {
    LogMessage(ctx, OpenFailureText(ctx, "OUTFILE", out.error()), 0, Stamp::kYes);
    return 254;
  }
  std::unique_ptr<ReplacingFile> comments;
  if (!s.Comments.empty() && s.Comments.view() != "NONE") {
    comments = std::make_unique<ReplacingFile>(ctx.platform, s.Comments.str(), FileForm::kText);
    if (!comments->is_open()) {
      LogMessage(ctx, OpenFailureText(ctx, "COMMENTS", comments->error()), 1, Stamp::kYes);
      ctx.fileOperationFailed = true;
      comments.reset();
    }
  }

  int level = 0;
  int headerLength = 0;
  {
    SegmentCompiler compiler(ctx, out.file(), comments ? &comments->file() : nullptr);

    CalendarDate date = Today(ctx);
    AdvanceToPublishingDay(s, date);
    std::string header = Format(";A %s Nodelist for %s, %s %.2d, %d -- Day number %.3d : 00000\n", s.Name.c_str(),
                                s.Publish.c_str(), MonthName(date.month), date.day, date.year, GetDayNumber(ctx, 1));
    if (header.size() > kNodelistLineCapacity - 1) header.resize(kNodelistLineCapacity - 1);
    headerLength = static_cast<int>(header.size());
    out.file().Write(header);

    InsertTextFile(ctx, InsertedText::kCopyright, out.file());
    InsertTextFile(ctx, InsertedText::kProlog, out.file());
    for (int index = 0; index <= s.SegmentCount && index <= kMaxSegmentEntry; ++index)
      compiler.CompileEntry(index, level);
    if (level <= 1) InsertTextFile(ctx, InsertedText::kEpilog, out.file());
  }

  bool written = out.Close();
  if (comments && !comments->Commit()) {
    LogMessage(ctx, Format("Critial Error - Can not write COMMENTS <%s>", s.Comments.c_str()), 1, Stamp::kYes);
    ctx.fileOperationFailed = true;
  }
  // An edition that was opened but could not be written whole is a failed
  // edition (2), which the previous one replaces; 254 is kept for an OUTFILE
  // that cannot be opened at all.
  if (!written) {
    out.Discard();
    LogMessage(ctx, Format("Critial Error - Can not write OUTFILE <%s>", outFile.c_str()), 0, Stamp::kYes);
    return 2;
  }
  // A failed edition would be replaced by the saved previous one at the end
  // of the run anyway: with a saved copy at hand it is not put in place,
  // so that a run cut short in between cannot leave it as the only edition.
  if (level >= 2 && !FileIsMissing(ctx, "OUTFILE.TMP")) {
    out.Discard();
    return level;
  }
  // An edition whose CRC or end mark did not get written is not complete:
  // it never takes the real name.
  const std::string& temporary = out.temporaryPath();
  // No CRC when the file just written cannot be read back.
  std::optional<std::uint16_t> crc = ComputeNodelistCrc(ctx, temporary, headerLength);
  if (!crc || !WriteHeaderCrc(ctx, *crc, temporary) || !AppendEndOfFileMark(ctx, temporary) || !out.Commit()) {
    out.Discard();
    LogMessage(ctx, Format("Critial Error - Can not write OUTFILE <%s>", outFile.c_str()), 0, Stamp::kYes);
    return 2;
  }

  Submit(ctx, level);
  ProduceOutDiff(ctx, level);
  if (s.Cleanup == 'Y' && s.OutFileCleanup == 'Y') RemoveOldEditions(ctx, outFile);
  return level;
}

}  // namespace talven
