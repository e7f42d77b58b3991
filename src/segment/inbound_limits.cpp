#include "segment/inbound_limits.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "archive/archiver_config.h"
#include "base/text.h"
#include "core/log.h"
#include "files/file_ops.h"
#include "segment/pass_output.h"
#include "segment/segment_lines.h"

namespace talven {

namespace {

constexpr const char* kNotProcessed = "\rFile not processed! \r\r---\r";

// Logs the rejection, answers the sender and moves the file to BADFILES.
// `why` is the reason, as the log and the receipt give it. `from` is the
// file that goes there under the name of `path` (`path` itself when empty).
int Reject(RunContext& ctx, PassOutput& out, int entryIndex, const std::string& path, const std::string& why,
           const std::string& from = {}) {
  const ControlSettings& s = ctx.settings;
  const SegmentFileEntry& entry = ctx.segments[static_cast<std::size_t>(entryIndex)];
  LogMessage(ctx, "Error " + why, 0, Stamp::kYes);
  out.Discard();
  const std::string bad = s.BadFiles.str();
  ConsoleLine(ctx, Format("Moving %s to %s", path.c_str(), bad.c_str()));
  LogMessage(ctx, Format("Moving %s to %s", path.c_str(), bad.c_str()), 1, Stamp::kYes);
  if (!MoveFileKeepingOthers(ctx, from.empty() ? path : from, bad, PathFileName(path))) {
    // It stays where it arrived, and is answered in the run that moves it.
    LogMessage(ctx, Format("Error Unable to move %s to %s", path.c_str(), bad.c_str()), 0, Stamp::kYes);
    ctx.fileOperationFailed = true;
    return 2;
  }
  if (s.NotifyErrors.on == 'Y') {
    out.Append(Format("Processing %-8.8s %-5d", LevelName(entry.Level), ShownNumberOf(entry)));
    out.Append("\rError " + MessageSafeText(why));
    out.Append(kNotProcessed);
    out.Send("File Receipt : Critial Errors", entryIndex, MessageKind::kErrors);
  }
  out.Discard();
  return 1;
}

// Plain range tests take any char value, also a negative one, and do not depend on the locale.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

int RejectOversizedFile(RunContext& ctx, PassOutput& out, int entryIndex, const std::string& path, std::int64_t size) {
  if (size <= SizeLimitBytes(ctx.settings)) return 0;
  return Reject(ctx, out, entryIndex, path,
                Format("File %s is %lld bytes, larger than SIZELIMIT %d MB", path.c_str(), static_cast<long long>(size),
                       static_cast<int>(ctx.settings.SizeLimit)));
}

int RejectTextAfterEndMark(RunContext& ctx, PassOutput& out, int entryIndex, const std::string& path,
                           const std::string& copy) {
  std::unique_ptr<File> in = ctx.platform.Open(copy, OpenMode::kRead, FileForm::kBinary);
  if (!in) return 0;  // what cannot be read is the next step's to report
  char buffer[65536];
  long long line = 1;
  bool afterMark = false;
  for (std::size_t got; (got = in->Read(buffer, sizeof buffer)) > 0;) {
    std::size_t i = 0;
    if (!afterMark) {
      // Before the mark only the line ends count: memchr finds the mark,
      // and the lines before it are counted in one go.
      const void* mark = std::memchr(buffer, '\x1A', got);
      std::size_t upTo = mark ? static_cast<std::size_t>(static_cast<const char*>(mark) - buffer) : got;
      line += std::count(buffer, buffer + upTo, '\n');
      if (!mark) continue;
      afterMark = true;
      i = upTo + 1;
    }
    for (; i < got; ++i) {
      char c = buffer[i];
      if (c == '\n') ++line;
      if (c != '\x1A' && c != '\r' && c != '\n') {
        in->Close();
        return Reject(ctx, out, entryIndex, path,
                      Format("text after the end-of-file mark at line %lld in %s", line, path.c_str()), copy);
      }
    }
  }
  in->Close();
  return 0;
}

int RejectUnservedArchives(RunContext& ctx, PassOutput& out, int entryIndex, const std::string& directory) {
  const SegmentFileEntry& entry = ctx.segments[static_cast<std::size_t>(entryIndex)];
  std::string_view name = entry.FileName.view();
  // Only a configured name without an extension can stand for a set of archives; one with a dot is
  // skipped.
  if (directory.empty() || name.empty() || name.find('.') != std::string_view::npos) return 0;
  int level = 0;
  for (const DirEntry& found : ctx.platform.Search(directory + std::string(name) + ".*")) {
    std::string_view ext = PathExtension(found.name);
    // "Z45" goes on to the extractor test, while "ZIP" is passed over because its second character
    // is no digit.
    if (ext.size() != 3 || !IsLetter(ext[0]) || !IsDigit(ext[1]) || !IsDigit(ext[2])) continue;
    if (ext[0] == 'D' || ext[0] == 'd') continue;  // a nodediff
    if (ExtractorFor(ctx, ext[0])) continue;
    std::string path = directory + found.name;
    int added = Reject(ctx, out, entryIndex, path, Format("No archiver in COMPRESS.CTL can unpack %s", path.c_str()));
    // The worst level is kept, not the sum: one failed move among several rejections gives 2.
    level = added > level ? added : level;
  }
  return level;
}

void ErrorListCap::Finish(PassOutput& out) {
  // With a limit of 20 and 23 calls of Take, this reports 3.
  if (unlisted_ > 0) out.Append(Format("%d more lines with errors are not listed", unlisted_));
}

void ErrorListCap::LogUnlisted(RunContext& ctx, int level) const {
  if (unlisted_ > 0) LogMessage(ctx, Format("%d more lines with errors are not listed", unlisted_), level, Stamp::kYes);
}

}  // namespace talven
