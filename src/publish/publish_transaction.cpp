#include "publish/publish_transaction.h"

#include <algorithm>

#include "base/text.h"
#include "core/log.h"
#include "files/file_ops.h"

namespace talven {

PublishTransaction::~PublishTransaction() { Rollback(); }

bool PublishTransaction::Protect(const std::string& path) {
  for (const Saved& saved : saved_)
    if (saved.path == path) return true;
  EntryKind kind = ctx_.platform.KindOf(path);
  if (kind == EntryKind::kMissing) {
    saved_.push_back({path, std::string()});
    return true;
  }
  if (kind == EntryKind::kRegular) {
    // A fresh unique name beside the file, then freed for the link.
    std::string copy;
    int error = 0;
    std::unique_ptr<File> placeholder = CreateTemporaryBeside(ctx_.platform, path, FileForm::kBinary, copy, error);
    if (placeholder) {
      placeholder->Close();
      ctx_.platform.RemoveFile(copy);
      if (ctx_.platform.LinkFile(path, copy) || CopyFile(ctx_, path, copy)) {
        saved_.push_back({path, copy});
        return true;
      }
      ctx_.platform.RemoveFile(copy);
    }
  }
  LogMessage(ctx_, Format("Critial Error - Can not save %s before it is replaced", path.c_str()), 0, Stamp::kYes);
  return false;
}

void PublishTransaction::Rollback() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (!it->copy.empty()) {
      // The name still holding the saved file itself (nothing was written
      // over it) is left as it is: a rename between two links of one file
      // would do nothing and leave the second name behind.
      if (ctx_.platform.SameFile(it->copy, it->path)) {
        ctx_.platform.RemoveFile(it->copy);
      } else if (!ctx_.platform.RenameFile(it->copy, it->path)) {
        LogMessage(ctx_, Format("Critial Error - Can not put back %s (kept as %s)", it->path.c_str(), it->copy.c_str()),
                   0, Stamp::kYes);
        ctx_.fileOperationFailed = true;
      }
    } else if (ctx_.platform.KindOf(it->path) != EntryKind::kMissing && !ctx_.platform.RemoveFile(it->path)) {
      LogMessage(ctx_, Format("Critial Error - Can not remove %s", it->path.c_str()), 0, Stamp::kYes);
      ctx_.fileOperationFailed = true;
    }
  }
  saved_.clear();
}

std::string PublishTransaction::SavedCopy(const std::string& path) const {
  for (const Saved& saved : saved_)
    if (saved.path == path) return saved.copy;
  return std::string();
}

void PublishTransaction::Keep() {
  for (const Saved& saved : saved_)
    if (!saved.copy.empty()) ctx_.platform.RemoveFile(saved.copy);
  saved_.clear();
}

}  // namespace talven
