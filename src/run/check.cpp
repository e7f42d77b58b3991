/*
 * Checks a configuration by reading and completing it as a run would, then looks for what it names
 * on disk. RunCheck() wraps the caller's platform in one that reads but changes nothing, and gives
 * the work a run context of its own. Check() fills the settings in a fixed order and hands them to
 * a Checker, whose passes look at directories, segments, archivers and addresses and send what
 * they find through Report(). The highest status reported becomes the result, and the lines behind
 * it go back to the caller's context at the end.
 */
#include "run/check.h"

#include <algorithm>
#include <cerrno>
#include <exception>

#include "archive/archiver_config.h"
#include "base/text.h"
#include "calendar/numbered_files.h"
#include "config/completion.h"
#include "config/control_file.h"
#include "config/display.h"
#include "core/log.h"
#include "core/run_stop.h"
#include "files/file_ops.h"
#include "run/driver.h"

namespace talven {

namespace {

// A file opened for writing under --check: takes every byte and keeps none.
class DiscardingFile : public File {
 public:
  bool ReadLine(std::string&, std::size_t) override { return false; }
  std::size_t Read(void*, std::size_t) override { return 0; }
  bool Write(std::string_view) override { return true; }
  bool Seek(std::int64_t, Whence) override { return true; }
  std::int64_t Tell() override { return 0; }
  bool AtEnd() const override { return true; }
  bool WriteFailed() const override { return false; }
  bool Close() override { return true; }
};

// The real platform for everything that reads; every change to the file
// system is taken as done and not made, and no program is run. A directory
// to be made counts as made, so that completion goes on to the end; the
// check itself then says that it is missing.
class ReadOnlyPlatform : public Platform {
 public:
  explicit ReadOnlyPlatform(Platform& base) : base_(base) {}

  // Reading goes to the base platform. An update needs the old contents, which a DiscardingFile
  // cannot give, so it fails with EROFS; the other modes seem to succeed and lose what is written.
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode, FileForm form) override {
    if (mode == OpenMode::kRead || mode == OpenMode::kReadAny) return base_.Open(path, mode, form);
    if (mode == OpenMode::kUpdate) {
      refused_ = EROFS;
      return nullptr;
    }
    return std::make_unique<DiscardingFile>();
  }
  int LastError() const override { return refused_ ? refused_ : base_.LastError(); }
  std::string ErrorText(int error) const override { return base_.ErrorText(error); }
  bool RemoveFile(const std::string&) override { return true; }
  bool RenameFile(const std::string&, const std::string&) override { return true; }
  bool RenameNoReplace(const std::string&, const std::string&) override { return true; }
  bool LinkFile(const std::string&, const std::string&) override { return false; }
  // Asks the base platform and remembers nothing, so a directory reported as made here still fails
  // IsDirectory() later. Directories() depends on that to name it.
  MakeDirResult MakeDirectory(const std::string& path) override {
    return base_.IsDirectory(path) ? MakeDirResult::kOther : MakeDirResult::kCreated;
  }
  bool IsDirectory(const std::string& path) override { return base_.IsDirectory(path); }
  std::string CurrentDirectory() override { return base_.CurrentDirectory(); }
  bool ChangeDirectory(const std::string& path) override { return base_.ChangeDirectory(path); }
  std::vector<DirEntry> Search(const std::string& pattern) override { return base_.Search(pattern); }
  bool GetStamp(const std::string& path, DosStamp& stamp) override { return base_.GetStamp(path, stamp); }
  bool SetStamp(const std::string&, DosStamp) override { return true; }
  LocalTime Now() override { return base_.Now(); }
  // Answers as a program that could not be started, with EPERM as the reason, so callers take
  // their ordinary failure path.
  SpawnResult Run(const std::vector<std::string>&) override {
    SpawnResult refused;
    refused.failure = SpawnFailure::kOther;
    refused.error = EPERM;
    return refused;
  }
  void Console(std::string_view text) override { base_.Console(text); }
  void ErrorConsole(std::string_view text) override { base_.ErrorConsole(text); }
  void SetQuiet(bool quiet) override { base_.SetQuiet(quiet); }
  bool ProgramFound(const std::string& name) override { return base_.ProgramFound(name); }
  bool DirectoryWritable(const std::string& path) override { return base_.DirectoryWritable(path); }
  bool SameFile(const std::string& a, const std::string& b) override { return base_.SameFile(a, b); }
  EntryKind KindOf(const std::string& path) override { return base_.KindOf(path); }
  std::string MakeUniqueDirectory(const std::string&) override { return std::string(); }
  std::vector<KindedEntry> ListDirectory(const std::string& dir) override { return base_.ListDirectory(dir); }
  bool RemoveTree(const std::string&) override { return false; }
  // Granted without asking the base platform, so a check neither takes the lock nor is held up by
  // a run that has it.
  std::unique_ptr<Lock> TryLock(const std::string&) override { return std::make_unique<Lock>(); }

 private:
  // Not owned; it must outlive this object.
  Platform& base_;
  int refused_ = 0;
};

// A control file line as the reader sees it: leading blanks gone, cut at
// the first ';'.
std::string_view Prepared(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  // Without a ';' find() gives npos and the whole line stays. Blanks before the ';' are kept: "
  // master b ; again" becomes "master b ".
  line = line.substr(0, line.find(';'));
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// Every line of a file, without line ends; empty when it cannot be read.
std::vector<std::string> Lines(RunContext& ctx, const std::string& path) {
  // Comment and blank lines stay in as empty entries, so that index i is line i + 1 of the file.
  std::vector<std::string> lines;
  std::unique_ptr<File> file = ctx.platform.Open(path, OpenMode::kReadAny, FileForm::kText);
  // With no lines the searches below give 0, and Report() then leaves the line number out.
  if (!file) return lines;
  std::string line;
  while (file->ReadLine(line, kControlLineCapacity)) lines.emplace_back(Prepared(line));
  file->Close();
  return lines;
}

// Gives the first word the table has for the code, and an empty string rather than null because
// the result is formatted with %s.
const char* StatementWord(int code) {
  for (const KeywordRow& row : kStatementTable)
    if (row.word != nullptr && row.code == code) return row.word;
  return "";
}

// The FILES line that names the segment `name` (the first token that is
// the name, in any letter case); 0 when none does.
int FilesLine(const std::vector<std::string>& lines, std::string_view name) {
  bool inFiles = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // Too short for a statement; the section state stays as it was.
    if (line.size() < 4) continue;
    int code = MatchStatement(line);
    // Code 29 turns the section on and other codes turn it off, except 99, which leaves it alone.
    // Only lines with 99 inside the section are searched for the name.
    if (code != 99) {
      inFiles = code == 29;
      continue;
    }
    if (!inFiles) continue;
    std::string upper = ToUpper(line), wanted = ToUpper(name);
    // A hit inside a longer token does not count. HUB10 is found at 8 in "HUB 100 HUB100
    // 2:250/100", but the token goes on at 13, so the search resumes at 9; HUB100 ends at a blank
    // and matches.
    std::size_t at = upper.find(wanted);
    while (at != std::string::npos) {
      bool startsToken = at == 0 || upper[at - 1] == ' ' || upper[at - 1] == '\t';
      std::size_t end = at + wanted.size();
      bool endsToken = end == upper.size() || upper[end] == ' ' || upper[end] == '\t';
      if (startsToken && endsToken) return static_cast<int>(i + 1);
      at = upper.find(wanted, at + 1);
    }
  }
  return 0;
}

// The first line of `lines` that holds `text`; 0 when none does.
int LineHolding(const std::vector<std::string>& lines, std::string_view text) {
  // A plain substring search: letter case and spacing must agree with the file.
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(text) != std::string::npos) return static_cast<int>(i + 1);
  return 0;
}

// The words of a command template.
std::vector<std::string> WordsOf(std::string_view command) {
  std::vector<std::string> words;
  while (true) {
    while (!command.empty() && (command.front() == ' ' || command.front() == '\t')) command.remove_prefix(1);
    if (command.empty()) return words;
    // The last word has no blank after it; min() turns npos into the length that is left.
    std::size_t end = std::min(command.find_first_of(" \t"), command.size());
    words.emplace_back(command.substr(0, end));
    command.remove_prefix(end);
  }
}

// The script a shell of a template runs (sh arc-extract.sh %a %f), empty
// when the template runs no shell script. It is found from the directory
// the run stands in, as the archiver is started there.
std::string ScriptOf(const std::vector<std::string>& words) {
  if (words.size() < 2) return std::string();
  std::string_view shell = PathFileName(words[0]);
  if (shell != "sh" && shell != "bash" && shell != "dash") return std::string();
  // "sh -c true %a %f" gives no script, as its second word is an option, while "sh arc-extract.sh
  // %a %f" gives arc-extract.sh. A word that starts with '%' is a placeholder, not a file to look
  // for.
  if (words[1].empty() || words[1][0] == '-' || words[1][0] == '%') return std::string();
  return words[1];
}

// Gathers the findings of one check. The passes may report in sequence, but Finish() has to come
// last, since it prints the totals and gives the status.
class Checker {
 public:
  // The control file's name is copied here, so it must be settled before a Checker is built.
  explicit Checker(RunContext& ctx) : ctx_(ctx), control_(ctx.settings.ControlFile.str()) {}

  // FILE:LINE: STATEMENT: problem (FILE: STATEMENT: when no line says it).
  void Report(int status, const std::string& file, int line, const char* statement, const std::string& problem) {
    std::string text = line > 0 ? Format("%s:%d: %s: %s", file.c_str(), line, statement, problem.c_str())
                                : Format("%s: %s: %s", file.c_str(), statement, problem.c_str());
    ctx_.platform.Console(text + "\n");
    // Status 0 marks a warning, which is shown and counted but not kept for the error console.
    if (status > 0) {
      ctx_.mustSeeLines.push_back(text);
      ++problems_;
    } else {
      ++warnings_;
    }
    // A later, lower status does not hide an earlier one: 2 after 255 leaves 255.
    status_ = std::max(status_, status);
  }

  void Directories() {
    const ControlSettings& s = ctx_.settings;
    std::string here = ctx_.platform.CurrentDirectory();
    if (!ctx_.platform.DirectoryWritable(here))
      Report(255, control_, 0, "directory",
             Format("%s (log, lock and temporary files) is not writable by this user", here.c_str()));
    struct Directory {
      int code;
      const FixedText<249>* path;
    };
    // Each statement code stands beside the setting that statement fills; the code gives both the
    // line and the word of a report, so the pairs must stay matched.
    const Directory directories[] = {{9, &s.Master},    {10, &s.Uploads}, {11, &s.MailFiles}, {12, &s.Update},
                                     {13, &s.BadFiles}, {15, &s.OutPath}, {21, &s.Messages}};
    for (const Directory& d : directories) {
      // An empty path means the directory was not configured, which is no problem here.
      if (d.path->empty()) continue;
      std::string path = d.path->str();
      int line = StatementLine(ctx_, control_, d.code);
      // Existence is tested first, so a missing directory is not reported a second time as not
      // writable.
      if (!ctx_.platform.IsDirectory(path)) {
        Report(255, control_, line, StatementWord(d.code), Format("directory %s does not exist", path.c_str()));
      } else if (!ctx_.platform.DirectoryWritable(path)) {
        Report(255, control_, line, StatementWord(d.code),
               Format("directory %s is not writable by this user", path.c_str()));
      }
    }
  }

  void Segments() {
    const ControlSettings& s = ctx_.settings;
    std::vector<std::string> lines = Lines(ctx_, control_);
    // Segments sit in slots 1 to SegmentCount, both included; slot 0 is passed over. The second
    // condition keeps the index inside the table.
    for (int i = 1; i <= s.SegmentCount && i < kSegmentTableSize; ++i) {
      const SegmentFileEntry& entry = ctx_.segments[static_cast<std::size_t>(i)];
      // Joined without a separator because the master directory already ends in one by now:
      // "MASTER master" shows as master/ in the messages.
      std::string path = s.Master.str() + entry.FileName.str();
      // A name without a dot, such as HUB100, stands for numbered editions like HUB100.001, so the
      // newest is looked for; a name with a dot is tested as it stands.
      if (entry.FileName.view().find('.') == std::string_view::npos) FindNewestNumberedFile(ctx_, path);
      if (!DataFileIsMissing(ctx_, path)) continue;
      Report(2, control_, FilesLine(lines, entry.FileName.view()), "FILES",
             Format("segment %s has no edition in %s", entry.FileName.c_str(),
                    s.Master.empty() ? "the current directory" : s.Master.c_str()));
    }
  }

  void Archivers() {
    std::vector<std::string> lines = Lines(ctx_, "COMPRESS.CTL");
    // Scripts and programs share this list across all slots, so a tool that several commands use
    // is reported once, at its first use.
    std::vector<std::string> reported;
    for (const ArchiverSlot& slot : ctx_.archivers) {
      for (const auto* command : {&slot.AddCommand, &slot.ExtractCommand}) {
        if (command->empty()) continue;
        std::vector<std::string> words = WordsOf(command->view());
        if (words.empty()) continue;
        // The loop goes over pointers, so the address tells which of the two commands this is.
        const char* statement = command == &slot.AddCommand ? "ADD" : "EXTRACT";
        int line = LineHolding(lines, command->view());
        std::string script = ScriptOf(words);
        // A missing script does not end the look at this command; the shell that runs it is tested
        // below as well.
        if (!script.empty() && FileIsMissing(ctx_, script) &&
            std::find(reported.begin(), reported.end(), script) == reported.end()) {
          reported.push_back(script);
          Report(2, "COMPRESS.CTL", line, statement, Format("script %s not found", script.c_str()));
        }
        const std::string& program = words[0];
        if (ctx_.platform.ProgramFound(program)) continue;
        if (std::find(reported.begin(), reported.end(), program) != reported.end()) continue;
        reported.push_back(program);
        Report(2, "COMPRESS.CTL", line, statement, Format("program %s not found", program.c_str()));
      }
    }
  }

  // Both reports carry status 0, so they raise the warning count and leave the result as it is.
  void Addresses() {
    const ControlSettings& s = ctx_.settings;
    if (s.NetAddress.empty())
      Report(0, control_, 0, "NETADDRESS", "not set: messages carry no sender address (warning)");
    if (s.Submit.empty()) Report(0, control_, 0, "SUBMIT", "not set: the segment is not submitted (warning)");
  }

  int Finish() {
    ctx_.platform.Console(Format("Check of %s: %d problem%s, %d warning%s\n", control_.c_str(), problems_,
                                 problems_ == 1 ? "" : "s", warnings_, warnings_ == 1 ? "" : "s"));
    return status_;
  }

 private:
  RunContext& ctx_;
  std::string control_;
  // Highest status reported so far: 0, 2 or 255.
  int status_ = 0;
  int problems_ = 0;
  int warnings_ = 0;
};

// The order matters: the reset comes before the arguments, which fill the same settings, and the
// arguments before the reading, since they may name the control file.
int Check(RunContext& ctx, const CommandLine& line) {
  ControlSettings& s = ctx.settings;
  ResetSettings(s, ctx.segments);
  TakeRunArguments(ctx, line);
  if (s.ControlFile.empty()) s.ControlFile = "TALVEN.CTL";
  int level = ReadControlFile(ctx);
  if (level > 0) return 255;
  // Segments() takes the count as the index of the last segment, itself included, hence one less
  // than the reading leaves.
  --s.SegmentCount;
  Checker checker(ctx);
  // Without the archiver configuration the check ends here: nothing is completed or displayed, and
  // the four passes do not run.
  if (ReadArchiverConfig(ctx) == 1) {
    checker.Report(255, "COMPRESS.CTL", 0, "COMPRESS.CTL", "archiver configuration not found");
    return checker.Finish();
  }
  // Has to come before the passes, which test the completed paths and not the raw statements.
  CompleteConfiguration(ctx);
  DisplayConfiguration(ctx);
  checker.Directories();
  checker.Segments();
  checker.Archivers();
  checker.Addresses();
  return checker.Finish();
}

}  // namespace

int StatementLine(RunContext& ctx, const std::string& controlFile, int statementCode) {
  // Read afresh at each call. Comments are cut off already, so a statement word behind a ';' does
  // not match.
  std::vector<std::string> lines = Lines(ctx, controlFile);
  int found = 0;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].size() >= 4 && MatchStatement(lines[i]) == statementCode) found = static_cast<int>(i + 1);
  return found;
}

int RunCheck(RunContext& ctx, const CommandLine& line) {
  ReadOnlyPlatform readOnly(ctx.platform);
  // A separate context keeps the settings read here out of the caller's. It uses readOnly, which
  // is declared first and so destroyed last.
  RunContext run(readOnly, ctx.variant);
  int status = 0;
  try {
    status = Check(run, line);
  } catch (const RunStop& stop) {
    // A configuration stop: its lines are shown already.
    status = stop.status == 254 ? 255 : stop.status;
  } catch (const std::exception& error) {
    // Shown and also recorded, so that the error reaches the caller with the other lines.
    ShowMustSee(run, Format("Critial Error - %s", error.what()));
    status = 255;
  }
  // Done after a stop or an error too: ReportEnd() reads the lines from the context it is given,
  // and the inner one ends here.
  ctx.mustSeeLines = std::move(run.mustSeeLines);
  return status;
}

}  // namespace talven
