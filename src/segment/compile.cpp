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
#include "core/signal_stop.h"
#include "diff/nodediff_producer.h"
#include "files/file_ops.h"
#include "netmail/message_writer.h"
#include "nodelist/crc.h"
#include "nodelist/nodelist_format.h"
#include "segment/finding_lines.h"
#include "segment/inbound_limits.h"
#include "segment/line_check.h"
#include "segment/line_context.h"
#include "segment/nodelist_entry.h"
#include "segment/segment_addresses.h"

namespace talven {

namespace {

// "hub", "network", ...: the level's name as a word in a sentence.
std::string LowerLevelName(int level) {
  std::string name = LevelName(level);
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return name;
}

bool IsLevelByNode(int level) { return level == kLevelNode || level == kLevelHub; }

// The number an entry is shown with: its node for node and hub segments,
// else its net.
int EntryNumber(const SegmentFileEntry& entry) { return IsLevelByNode(entry.Level) ? entry.Node : entry.Net; }

void Raise(int& level, int to) {
  if (level < to) level = to;
}

std::string OpenFailureText(RunContext& ctx, const char* what, int error) {
  if (SystemErrorKnown(error))
    return Format("Critial Error - Can not open %s <%s>", what, ctx.platform.ErrorText(error).c_str());
  return Format("Critial Error - Can not open %s <?}", what);
}

// One segment file into the output. Returns the ErrorLevel it adds.
class SegmentCompiler {
 public:
  SegmentCompiler(RunContext& ctx, File& output, File* comments)
      : ctx_(ctx),
        output_(output),
        comments_(comments),
        lines_(ctx),
        addresses_(ctx, SegmentAddresses::Held::kMaster) {}

  // The first fatal finding, in words.
  std::string failure;
  // The lines each entry put into the edition (not commented out).
  std::vector<int> nodes = std::vector<int>(kMaxSegmentEntry + 1, 0);

  void CompileEntry(int index, int& level) {
    const ControlSettings& s = ctx_.settings;
    const SegmentFileEntry& entry = ctx_.segments[static_cast<std::size_t>(index)];
    bool dataStream = index == 0 && s.MakeSource.empty();

    std::string path = entry.FileName.str();
    bool noEditionYet = false;
    if (!dataStream) {
      path = s.Master.str() + path;
      if (entry.FileName.view().find('.') == std::string_view::npos) {
        FindNewestNumberedFile(ctx_, path);
        // No numbered edition at all: the path names the series, not an
        // invented ".000" file.
        if (path.ends_with(".000")) {
          path.resize(path.size() - 4);
          noEditionYet = true;
        }
      }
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

    const std::size_t record = AddFileRecord(ctx_, index, dataStream ? s.ControlFile.view() : path, "segment");
    std::unique_ptr<File> in = noEditionYet ? nullptr : OpenDataFile(ctx_, path, FileForm::kText);
    if (!in) {
      ctx_.record.files[record].outcome = "not found";
      ctx_.record.files[record].why = noEditionYet ? "no edition in MASTER" : "Error Segment file not found";
      // One stamped line, so that line-based log watchers see the path.
      LogMessage(ctx_, Format("Error Segment file not found %s", path.c_str()), 0, Stamp::kYes);
      if (failure.empty()) failure = Format("segment file not found %s", path.c_str());
      if (noEditionYet)
        LogMessage(ctx_,
                   Format("No edition of %s in MASTER: put the %s's first segment into MASTER, or take its FILES "
                          "line out",
                          path.c_str(), LowerLevelName(entry.Level).c_str()),
                   0, Stamp::kYes);
      Raise(level, 2);
      return;
    }

    int counter = 0;
    const LineContext::Carry before = lines_.Save();
    lines_.StartFile(path);
    // The log lists the findings of the first ERRORLIST lines of a file,
    // then how many more there are; the output comments them all out.
    ErrorListCap listed(s);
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
      CheckSegmentDuplicate(ctx_, addresses_, lines_, index, found);
      FileRecord& met = ctx_.record.files[record];
      if (found.Identity != IdentityError::kNone) {
        LogMessage(ctx_, found.IdentityMessages[0], 0, Stamp::kYes);
        if (failure.empty()) failure = found.IdentityMessages[0];
        LogMessage(ctx_, found.IdentityMessages[1], 0, Stamp::kYes);
        ReportFieldFindings(ctx_, met, dataStream ? s.ControlFile.view() : entry.FileName.view(),
                            dataStream ? DataLineNumber(ctx_, counter) : counter, FindingAddress(s, lines_),
                            found.Fields, 0);
        Raise(level, 2);
        lines_.Restore(before);
        met.outcome = "cut";
        met.why = found.IdentityMessages[1];
        break;
      }
      ++met.lines;
      // The first ERRORLIST lines with findings are told in full; the rest
      // are counted.
      auto report = [&](const char* what) {
        if (!listed.Take()) {
          met.findingsNotListed += static_cast<int>(found.Fields.size());
          return;
        }
        LogPlace(entry, dataStream, counter, what);
        LogMessage(ctx_, found.Text.view(), 2, Stamp::kYes);
        if (found.FlagError) lines_.flagChecker()->ReportFlagFindings(0, 0);
        LogFindings(met, entry, dataStream, counter, found);
      };
      if (found.IsError()) {
        output_.Print(";E %s\n", found.Text.c_str());
        output_.Write(";E " + RebuiltLine(lines_.Entry) + "\n");
        Raise(level, 1);
        ++met.commentedOut;
        report("commented out");
        continue;
      }
      if (found.IsWarning()) report("has errors");
      WriteLine(line);
      ++nodes[static_cast<std::size_t>(index)];
    }
    in->Close();
    listed.LogUnlisted(ctx_, 1);
    if (ctx_.record.files[record].outcome.empty()) ctx_.record.files[record].outcome = "compiled";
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

  // After the place line and the findings text: each finding with the
  // node and the field as written, at the place line's level.
  void LogFindings(FileRecord& met, const SegmentFileEntry& entry, bool dataStream, int counter,
                   const LineFindings& found) {
    std::string_view file = dataStream ? ctx_.settings.ControlFile.view() : entry.FileName.view();
    ReportFieldFindings(ctx_, met, file, dataStream ? DataLineNumber(ctx_, counter) : counter,
                        FindingAddress(ctx_.settings, lines_), found.Fields, 1);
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
  SegmentAddresses addresses_;  // the duplicates across the whole segment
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

int CompileEdition(RunContext& ctx, CompiledEdition& edition) {
  ControlSettings& s = ctx.settings;
  const std::string outFile = s.OutFile.str();
  edition.path = outFile;
  edition.file.reset();
  // The edition is written under a temporary name, given its CRC and end
  // mark there, and left for the publish stage to put into place.
  auto out = std::make_unique<ReplacingFile>(ctx.platform, outFile, FileForm::kText);
  if (!out->is_open()) {
    LogMessage(ctx, OpenFailureText(ctx, "OUTFILE", out->error()), 0, Stamp::kYes);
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
    SegmentCompiler compiler(ctx, out->file(), comments ? &comments->file() : nullptr);

    CalendarDate date = Today(ctx);
    AdvanceToPublishingDay(s, date);
    std::string header = Format(";A %s Nodelist for %s, %s %.2d, %d -- Day number %.3d : 00000\n", s.Name.c_str(),
                                s.Publish.c_str(), MonthName(date.month), date.day, date.year, GetDayNumber(ctx, 1));
    if (header.size() > kNodelistLineCapacity - 1) header.resize(kNodelistLineCapacity - 1);
    headerLength = static_cast<int>(header.size());
    out->file().Write(header);

    InsertTextFile(ctx, InsertedText::kCopyright, out->file());
    InsertTextFile(ctx, InsertedText::kProlog, out->file());
    for (int index = 0; index <= s.SegmentCount && index <= kMaxSegmentEntry; ++index) {
      StopWhenSignalled(ctx);  // the edition's temporary file goes as it unwinds
      compiler.CompileEntry(index, level);
    }
    edition.failure = compiler.failure;
    edition.entryNodes.assign(compiler.nodes.begin(),
                              compiler.nodes.begin() + std::min<int>(s.SegmentCount, kMaxSegmentEntry) + 1);
    if (level <= 1) InsertTextFile(ctx, InsertedText::kEpilog, out->file());
  }

  bool written = out->Close();
  if (comments && !comments->Commit()) {
    LogMessage(ctx, Format("Critial Error - Can not write COMMENTS <%s>", s.Comments.c_str()), 1, Stamp::kYes);
    ctx.fileOperationFailed = true;
  }
  // An edition that was opened but could not be written whole is a failed
  // edition (2); 254 is kept for an OUTFILE that cannot be opened at all.
  if (!written) {
    out->Discard();
    LogMessage(ctx, Format("Critial Error - Can not write OUTFILE <%s>", outFile.c_str()), 0, Stamp::kYes);
    return 2;
  }
  // An edition whose CRC or end mark did not get written is not complete.
  const std::string& temporary = out->temporaryPath();
  // No CRC when the file just written cannot be read back.
  std::optional<std::uint16_t> crc = ComputeNodelistCrc(ctx, temporary, headerLength);
  if (!crc || !WriteHeaderCrc(ctx, *crc, temporary) || !AppendEndOfFileMark(ctx, temporary)) {
    out->Discard();
    LogMessage(ctx, Format("Critial Error - Can not write OUTFILE <%s>", outFile.c_str()), 0, Stamp::kYes);
    return 2;
  }
  // What is on disk is read back once: its CRC verified, and its lines
  // kept for the nodediffs made of it.
  if (level < 2) {
    CrcCheck check = ReadEditionChecked(ctx, temporary, edition.lines);
    if (!check.matches()) {
      out->Discard();
      LogMessage(ctx, Format("Critial Error - Can not write OUTFILE <%s>", outFile.c_str()), 0, Stamp::kYes);
      LogMessage(ctx, check.message, 0, Stamp::kYes);
      return 2;
    }
  }
  // A failed edition never takes the edition's name, so that no later run
  // takes it for one; it is kept for the coordinator to read.
  if (level >= 2) {
    KeepFailedEdition(ctx, *out);
    return level;
  }
  edition.file = std::move(out);
  return level;
}

std::string FailedEditionPath(const std::string& edition) { return edition + ".failed"; }

void KeepFailedEdition(RunContext& ctx, ReplacingFile& edition) {
  std::string kept = FailedEditionPath(edition.target());
  if (ctx.platform.RenameFile(edition.temporaryPath(), kept)) {
    LogMessage(ctx, Format("Failed edition kept as %s", kept.c_str()), 0, Stamp::kYes);
  }
  edition.Discard();
}

}  // namespace talven
