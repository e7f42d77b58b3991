#include "netmail/notify.h"

#include "base/text.h"
#include "calendar/numbered_files.h"
#include "core/log.h"
#include "files/file_ops.h"
#include "netmail/message_writer.h"

namespace talven {

namespace {

// The directory as the file system reads it: absolute, '/' between names,
// a final separator, no "./" steps; so that two spellings of one directory
// compare equal.
std::string DirectoryKey(RunContext& ctx, std::string_view directory) {
  std::string key = NativePath(directory);
  if (key.empty() || key[0] != kPathSeparator) key = ctx.platform.CurrentDirectory() + kPathSeparator + key;
  if (key.back() != kPathSeparator) key.push_back(kPathSeparator);
  for (std::size_t at; (at = key.find("/./")) != std::string::npos;) key.erase(at, 2);
  for (std::size_t at; (at = key.find("//")) != std::string::npos;) key.erase(at, 1);
  return key;
}

}  // namespace

void NotifyReceivedFiles(RunContext& ctx) {
  const ControlSettings& s = ctx.settings;
  AppendMessageText(ctx, "\rFiles received since last process run:\r");
  int count = 0;
  // UPDATE and MASTER may be one directory: its files are then in place
  // already, and neither cleaned up nor moved onto themselves (which would
  // remove them).
  const bool sameDirectory = EqualsNoCase(DirectoryKey(ctx, s.Update.view()), DirectoryKey(ctx, s.Master.view()));
  for (int index = 1; index <= s.SegmentCount && index < kSegmentTableSize; ++index) {
    const SegmentFileEntry& entry = ctx.segments[static_cast<std::size_t>(index)];
    if (entry.FileName.empty()) continue;
    std::string path = Format("%s%s", s.Update.c_str(), entry.FileName.c_str());
    if (entry.FileName.view().find('.') == std::string_view::npos) FindNewestNumberedFile(ctx, path);
    if (FileIsMissing(ctx, path)) continue;
    if (s.Cleanup == 'Y' && !sameDirectory) {
      // The update replaces the series in MASTER: editions older than last
      // week's go; the update itself arrives by the move below.
      RemoveOldEditions(ctx, s.Master.str() + std::string(PathFileName(path)));
    }
    // An update that cannot be moved waits in UPDATE for the next run; this
    // run compiles without it, and says so.
    if (!sameDirectory && !MoveFileToDirectory(ctx, path, s.Master.str())) {
      LogMessage(ctx, Format("Error Can not move %s to %s", path.c_str(), s.Master.c_str()), 0, Stamp::kYes);
      ctx.fileOperationFailed = true;
    }
    AppendMessageText(ctx, Format("%s\r", path.c_str()));
    ++count;
  }
  if (s.NotifySelf.on == 'Y') {
    if (count == 0) AppendMessageText(ctx, "\rNONE\r");
    AppendMessageText(ctx, "\r--End--\r");
    WriteNetmailMessage(ctx, "Segment Receive Notification", 0, MessageKind::kSelf);
  } else {
    DiscardMessageText(ctx);
  }
}

}  // namespace talven
