/*
 * Carries output from a temporary file to its target through Close() and Commit(), with done_
 * keeping a later Commit() or Discard() from touching the temporary again.
 */
#include "diff/staged_output.h"

#include "files/file_ops.h"

namespace talven {

StagedOutput::StagedOutput(Platform& platform, std::string target, FileForm form)
    : platform_(platform), target_(std::move(target)), temporary_(ReplacingFile::TemporaryNameFor(target_)) {
  file_ = platform_.Open(temporary_, OpenMode::kWrite, form);
  if (!file_) done_ = true;
}

StagedOutput::~StagedOutput() { Discard(); }

bool StagedOutput::Close() {
  if (closed_) return !failed_;
  if (!file_) return false;
  bool ok = !file_->WriteFailed();
  // Close() stands first in the expression so that the file is closed even after a failed write.
  ok = file_->Close() && ok;
  file_.reset();
  closed_ = true;
  if (!ok) failed_ = true;
  return ok;
}

bool StagedOutput::Commit() {
  if (done_) return false;
  bool ok = Close();
  if (ok) ok = platform_.RenameFile(temporary_, target_);
  if (!ok) platform_.RemoveFile(temporary_);
  done_ = true;
  return ok;
}

void StagedOutput::Discard() {
  if (done_) return;
  if (file_) {
    file_->Close();
    file_.reset();
  }
  platform_.RemoveFile(temporary_);
  done_ = true;
}

}  // namespace talven
