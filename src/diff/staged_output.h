// An output file written under a temporary name beside its target, closed so
// that it can be checked (its CRC computed or verified) while still under
// that name, and only then renamed over the target. A file that fails its
// checks, or a run that stops half way, never leaves anything under the real
// name.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace talven {

class StagedOutput {
 public:
  StagedOutput(Platform& platform, std::string target, FileForm form);
  ~StagedOutput();
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  bool is_open() const { return file_ != nullptr; }
  File& file() { return *file_; }
  // Where the file lies until Commit().
  const std::string& temporaryPath() const { return temporary_; }
  const std::string& target() const { return target_; }

  // Closes the file, keeping it under its temporary name; false when any
  // write or the close failed.
  bool Close();
  // Closes if still open and renames over the target; false (the temporary
  // removed, the target untouched) when a write, the close or the rename
  // failed.
  bool Commit();
  // Closes if still open and removes the temporary file.
  void Discard();

 private:
  Platform& platform_;
  std::string target_;
  std::string temporary_;
  std::unique_ptr<File> file_;
  bool closed_ = false;
  bool failed_ = false;
  bool done_ = false;
};

}  // namespace talven
