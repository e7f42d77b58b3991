// A Platform that passes every call to another one and makes chosen calls
// fail: the Nth write stores nothing (disk full) or only part of its data,
// the Nth close reports an I/O error (and may lose what was still buffered,
// as on a full disk), the Nth open for writing, rename or remove fails. Calls are counted per operation from the moment
// the platform is made (or Reset), so a test says "fail the 2nd write".
#pragma once

#include <cerrno>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace talven::testing {

enum class FaultOp {
  kRead,            // File::Read: a failing read delivers half of what was asked
  kWrite,           // File::Write
  kClose,           // File::Close
  kOpenForWriting,  // Open with kWrite, kAppend, kUpdate or kCreateNew
  kOpenForReading,  // Open with kRead or kReadAny
  kRename,          // RenameFile, RenameNoReplace
  kRemove,          // RemoveFile
  kLock,            // TryLock
};

enum class WriteFault {
  kNothing,  // the write stores nothing
  kShort,    // the write stores the first half of its data, then fails
};

enum class CloseFault {
  kKeepsBytes,     // the close reports the error; what was written is on disk
  kDropsBuffered,  // the close fails and what still sat in the file's buffer
                   // never reaches the disk (see kFaultBufferBytes)
};

// The buffer of a file under CloseFault::kDropsBuffered: written bytes reach
// the disk in blocks of this size, or when the file is flushed, read or
// sought. Small, so that a test file a few lines long loses its end while
// its beginning is stored, as a long file does with a real buffer.
inline constexpr std::size_t kFaultBufferBytes = 64;

class FaultPlatform : public Platform {
 public:
  explicit FaultPlatform(Platform& base) : base_(base) {}

  // The `nth` call (1 = the next one) of `op` fails with `error`; with
  // `andAfter` every later call fails too (a disk that stays full).
  void FailNth(FaultOp op, int nth, int error = EIO, bool andAfter = false);
  // How a failing write fails (kNothing unless set).
  void SetWriteFault(WriteFault fault) { writeFault_ = fault; }
  // How a failing close fails (kKeepsBytes unless set). With kDropsBuffered
  // every file opened from then on buffers what is written to it.
  void SetCloseFault(CloseFault fault) { closeFault_ = fault; }
  // Calls `hook` with the path and mode of every Open before it is passed
  // on: it stands in for another program at work in the same directories.
  void BeforeOpen(std::function<void(const std::string&, OpenMode)> hook) { beforeOpen_ = std::move(hook); }
  // Forgets every rule and count.
  void Reset();
  // The number of calls of `op` so far.
  int Calls(FaultOp op) const;
  // How many calls the rules made fail so far, and the path of the file
  // the last of them was about (a rename's source).
  int FaultsHit() const { return faultsHit_; }
  const std::string& FaultPath() const { return faultPath_; }
  // Whether the last failed call was to change files: a create, a write,
  // the close of a file written to, a rename or a remove (not a read, nor
  // opening for update, nor closing a file nothing was written to).
  bool FaultChangedFiles() const { return faultChangedFiles_; }

  std::unique_ptr<File> Open(const std::string& path, OpenMode mode, FileForm form) override;
  int LastError() const override { return lastError_ ? lastError_ : base_.LastError(); }
  std::string ErrorText(int error) const override { return base_.ErrorText(error); }
  bool RemoveFile(const std::string& path) override;
  bool RenameFile(const std::string& from, const std::string& to) override;
  bool RenameNoReplace(const std::string& from, const std::string& to) override;
  // Not faulted: a link that fails is made up for by a copy, whose opens,
  // reads and writes are.
  bool LinkFile(const std::string& from, const std::string& to) override {
    lastError_ = 0;
    return base_.LinkFile(from, to);
  }
  MakeDirResult MakeDirectory(const std::string& path) override { return base_.MakeDirectory(path); }
  bool IsDirectory(const std::string& path) override { return base_.IsDirectory(path); }
  std::string CurrentDirectory() override { return base_.CurrentDirectory(); }
  bool ChangeDirectory(const std::string& path) override { return base_.ChangeDirectory(path); }
  std::vector<DirEntry> Search(const std::string& pattern) override { return base_.Search(pattern); }
  bool GetStamp(const std::string& path, DosStamp& stamp) override { return base_.GetStamp(path, stamp); }
  bool SetStamp(const std::string& path, DosStamp stamp) override { return base_.SetStamp(path, stamp); }
  LocalTime Now() override { return base_.Now(); }
  void Sleep(int seconds) override { base_.Sleep(seconds); }
  SpawnResult Run(const std::vector<std::string>& argv) override { return base_.Run(argv); }
  SpawnResult RunLimited(const std::vector<std::string>& argv, const SpawnLimits& limits) override {
    return base_.RunLimited(argv, limits);
  }
  void Console(std::string_view text) override { base_.Console(text); }
  void ErrorConsole(std::string_view text) override { base_.ErrorConsole(text); }
  void SetQuiet(bool quiet) override { base_.SetQuiet(quiet); }
  bool ProgramFound(const std::string& name) override { return base_.ProgramFound(name); }
  bool DirectoryWritable(const std::string& path) override { return base_.DirectoryWritable(path); }
  bool SameFile(const std::string& a, const std::string& b) override { return base_.SameFile(a, b); }
  std::unique_ptr<Lock> TryLock(const std::string& path) override;
  EntryKind KindOf(const std::string& path) override { return base_.KindOf(path); }
  std::string MakeUniqueDirectory(const std::string& prefix) override { return base_.MakeUniqueDirectory(prefix); }
  std::vector<KindedEntry> ListDirectory(const std::string& dir) override { return base_.ListDirectory(dir); }
  bool DirectoryReadable(const std::string& dir) override { return base_.DirectoryReadable(dir); }
  bool RemoveTree(const std::string& dir) override { return base_.RemoveTree(dir); }
  int StopSignal() override { return base_.StopSignal(); }
  std::string ProcessTag() override { return base_.ProcessTag(); }
  bool ProcessTagAlive(std::string_view tag) override { return base_.ProcessTagAlive(tag); }
  // The room reported for every directory once set (a full disk), else
  // the real one.
  void SetRoom(DiskRoom room) {
    room_ = room;
    roomSet_ = true;
  }
  DiskRoom RoomIn(const std::string& dir) override { return roomSet_ ? room_ : base_.RoomIn(dir); }

  // Counts a call of `op` on `path`; the error to fail it with, or 0 to let
  // it pass.
  int Next(FaultOp op, const std::string& path, bool changesFiles = true);
  void SetLastError(int error) { lastError_ = error; }
  WriteFault writeFault() const { return writeFault_; }
  CloseFault closeFault() const { return closeFault_; }

 private:
  struct Rule {
    int nth = 0;
    int error = 0;
    bool andAfter = false;
  };
  Platform& base_;
  std::map<FaultOp, int> calls_;
  std::map<FaultOp, Rule> rules_;
  WriteFault writeFault_ = WriteFault::kNothing;
  CloseFault closeFault_ = CloseFault::kKeepsBytes;
  std::function<void(const std::string&, OpenMode)> beforeOpen_;
  int lastError_ = 0;
  int faultsHit_ = 0;
  std::string faultPath_;
  bool faultChangedFiles_ = false;
  DiskRoom room_;
  bool roomSet_ = false;
};

}  // namespace talven::testing
