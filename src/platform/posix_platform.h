// The real platform: POSIX files, the local clock, posix_spawnp.
#pragma once

#include <ctime>

#include "platform/platform.h"

namespace talven {

class PosixPlatform : public Platform {
 public:
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode, FileForm form) override;
  int LastError() const override { return lastError_; }
  std::string ErrorText(int error) const override;
  bool RemoveFile(const std::string& path) override;
  bool RenameFile(const std::string& from, const std::string& to) override;
  MakeDirResult MakeDirectory(const std::string& path) override;
  bool IsDirectory(const std::string& path) override;
  std::string CurrentDirectory() override;
  std::vector<DirEntry> Search(const std::string& pattern) override;
  bool GetStamp(const std::string& path, DosStamp& stamp) override;
  bool SetStamp(const std::string& path, DosStamp stamp) override;
  LocalTime Now() override;
  SpawnResult Run(const std::vector<std::string>& argv) override;
  void Console(std::string_view text) override;
  bool SameFile(const std::string& first, const std::string& second) override;
  std::unique_ptr<Lock> TryLock(const std::string& path) override;

  // The name under which `path` exists: the exact name when present, else the
  // one directory entry that matches it without regard to case, else `path`
  // itself (with '\' read as '/').
  std::string ResolveExisting(const std::string& path) const;

 private:
  int lastError_ = 0;
  // The local time last worked out and the second of time() it belongs to:
  // a run logs many lines within one second, and the zone rules are looked
  // up once for them all.
  std::time_t nowSecond_ = -1;
  LocalTime nowCached_{};
};

// Wraps an open stdio stream with DOS text or binary semantics.
std::unique_ptr<File> MakeStdioFile(std::FILE* stream, FileForm form);

}  // namespace talven
