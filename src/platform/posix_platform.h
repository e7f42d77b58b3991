// The real platform: POSIX files, the local clock, posix_spawn. An object
// remembers the listings of the directories it has read and uses one again
// only while its directory is unchanged.
#pragma once

#include <ctime>
#include <memory>

#include "platform/platform.h"

namespace talven {

class PosixPlatform : public Platform {
 public:
  PosixPlatform();
  ~PosixPlatform() override;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  std::unique_ptr<File> Open(const std::string& path, OpenMode mode, FileForm form) override;
  int LastError() const override { return lastError_; }
  std::string ErrorText(int error) const override;
  std::unique_ptr<InboundFile> OpenInbound(const std::string& path, InboundRefusal& refusal) override;
  bool RemoveFile(const std::string& path) override;
  bool RenameFile(const std::string& from, const std::string& to) override;
  bool RenameNoReplace(const std::string& from, const std::string& to) override;
  bool LinkFile(const std::string& from, const std::string& to) override;
  MakeDirResult MakeDirectory(const std::string& path) override;
  bool IsDirectory(const std::string& path) override;
  std::string CurrentDirectory() override;
  bool ChangeDirectory(const std::string& path) override;
  std::vector<DirEntry> Search(const std::string& pattern) override;
  bool GetStamp(const std::string& path, DosStamp& stamp) override;
  bool SetStamp(const std::string& path, DosStamp stamp) override;
  LocalTime Now() override;
  void Sleep(int seconds) override;
  SpawnResult Run(const std::vector<std::string>& argv) override;
  SpawnResult RunLimited(const std::vector<std::string>& argv, const SpawnLimits& limits) override;
  void Console(std::string_view text) override;
  void ErrorConsole(std::string_view text) override;
  void SetQuiet(bool quiet) override { quiet_ = quiet; }
  bool Quiet() const { return quiet_; }
  bool ProgramFound(const std::string& name) override;
  bool DirectoryWritable(const std::string& path) override;
  bool SameFile(const std::string& first, const std::string& second) override;
  std::unique_ptr<Lock> TryLock(const std::string& path) override;
  EntryKind KindOf(const std::string& path) override;
  std::string MakeUniqueDirectory(const std::string& prefix) override;
  std::vector<KindedEntry> ListDirectory(const std::string& directory) override;
  bool DirectoryReadable(const std::string& directory) override;
  bool RemoveTree(const std::string& directory) override;
  DiskRoom RoomIn(const std::string& directory) override;
  void CatchStopSignals() override;
  int StopSignal() override;
  std::string ProcessTag() override;
  bool ProcessTagAlive(std::string_view tag) override;
  bool RunsAsSuperuser() override;
  DirectoryOwner OwnerOf(const std::string& path) override;

  // The name under which `path` exists: the exact name when present, else the
  // one directory entry that matches it without regard to case, else `path`
  // itself (with '\' read as '/').
  std::string ResolveExisting(const std::string& path);

 private:
  // The directory listings remembered between calls, so that names looked
  // up again and again cost no directory reads (see the implementation).
  class DirectoryCache;

  // What resolving a name learnt about the file, so that the call need not
  // ask the system again.
  enum class Known { kNothing, kMissing, kFile, kDirectory };
  struct Resolved {
    std::string path;
    Known known = Known::kNothing;
  };
  Resolved Resolve(const std::string& path);
  // Resolves a native path by a listing held for its directory and still
  // right; false when there is none.
  bool ResolveFromListing(const std::string& native, Resolved& out);
  // A listing held for the directory lacks the name as given (unchecked).
  bool LikelyMissingAsGiven(const std::string& native) const;
  static Known KnownFromEntryType(unsigned char type);
  static Known KnownFromMode(unsigned mode);
  // Makes `call` on the name `path` resolves to; on failure errno tells why.
  template <typename Call>
  bool OnResolved(const std::string& path, Call call);

  // Gives the regular file `real` the mode of the files the run creates.
  void GiveOrdinaryMode(const std::string& real);

  int lastError_ = 0;
  bool quiet_ = false;
  // The mode of a file the run creates: 0666 less the umask.
  unsigned fileMode_ = 0644;
  std::unique_ptr<DirectoryCache> directories_;
  // The local time last worked out and the second of time() it belongs to:
  // a run logs many lines within one second, and the zone rules are looked
  // up once for them all.
  std::time_t nowSecond_ = -1;
  LocalTime nowCached_{};
};

}  // namespace talven
