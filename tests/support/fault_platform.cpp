/*
 * Wraps a real platform and makes chosen file operations fail on a chosen call, so that a run can
 * be tried against a full disk or an I/O error. Each operation that can fail first asks Next(),
 * which counts the call and returns an error code or 0; only on 0 does the call go through to the
 * base platform unchanged. Opened files come back wrapped as well, and their reads, writes and
 * closes draw on the same counters and rules. A sweep reads the hit count afterwards to learn
 * whether the run still reached the chosen call.
 */
#include "fault_platform.h"

namespace talven::testing {

namespace {

class FaultFile : public File {
 public:
  // Buffering is settled here, so the close fault has to be set before the file is opened.
  FaultFile(FaultPlatform& platform, std::unique_ptr<File> base, std::string path)
      : platform_(platform),
        base_(std::move(base)),
        path_(std::move(path)),
        buffers_(platform.closeFault() == CloseFault::kDropsBuffered) {}
  ~FaultFile() override {
    // A file dropped without Close() still hands over its held bytes, but counts no close and
    // meets no close fault.
    if (!closed_) Pass();
  }

  bool ReadLine(std::string& line, std::size_t capacity) override {
    Pass();
    return base_->ReadLine(line, capacity);
  }
  std::size_t Read(void* buffer, std::size_t size) override {
    Pass();
    if (platform_.Next(FaultOp::kRead, path_, false)) return base_->Read(buffer, size / 2);
    return base_->Read(buffer, size);
  }
  bool Write(std::string_view data) override {
    if (int error = platform_.Next(FaultOp::kWrite, path_)) {
      wrote_ = true;
      // Earlier writes were reported as stored, so they must land before the half of this one: of
      // 9 bytes, kShort stores the first 4.
      Pass();
      if (platform_.writeFault() == WriteFault::kShort) base_->Write(data.substr(0, data.size() / 2));
      // Like a real file, a failed write tells its error through the file, not the platform.
      if (!error_) error_ = error;
      failed_ = true;
      return false;
    }
    wrote_ = true;
    if (buffers_) {
      pending_.append(data);
      // Only whole blocks go down and the rest waits: were the block 4 bytes, 10 pending bytes
      // would pass 8 and hold 2.
      std::size_t full = pending_.size() - pending_.size() % kFaultBufferBytes;
      bool ok = full == 0 || base_->Write(std::string_view(pending_).substr(0, full));
      pending_.erase(0, full);
      return ok && !failed_;
    }
    return base_->Write(data) && !failed_;
  }
  bool Seek(std::int64_t offset, Whence whence) override {
    Pass();
    return base_->Seek(offset, whence);
  }
  std::int64_t Tell() override {
    Pass();
    return base_->Tell();
  }
  bool AtEnd() const override { return base_->AtEnd(); }
  bool WriteFailed() const override { return failed_ || base_->WriteFailed(); }
  int Error() const override { return error_ ? error_ : base_->Error(); }
  bool Flush() override {
    bool ok = Pass();
    return base_->Flush() && ok && !failed_;
  }
  bool Close() override {
    closed_ = true;
    // A close counts as changing files only if a write was tried, even a failed one.
    int error = platform_.Next(FaultOp::kClose, path_, wrote_);
    // Only the held tail is lost; blocks already passed down stay in the file. The base file is
    // closed even so.
    if (error && platform_.closeFault() == CloseFault::kDropsBuffered) pending_.clear();
    bool ok = Pass();
    ok = base_->Close() && ok;
    if (error) {
      platform_.SetLastError(error);
      if (!error_) error_ = error;
      return false;
    }
    return ok && !failed_;
  }

 private:
  // Hands what is held back to the file below.
  bool Pass() {
    if (pending_.empty()) return true;
    bool ok = base_->Write(pending_);
    // Cleared even on failure, so nothing is written twice; failed_ keeps the loss visible to
    // later calls.
    pending_.clear();
    if (!ok) failed_ = true;
    return ok;
  }

  FaultPlatform& platform_;
  std::unique_ptr<File> base_;
  std::string path_;
  bool buffers_;
  std::string pending_;
  bool wrote_ = false;
  bool failed_ = false;
  int error_ = 0;
  bool closed_ = false;
};

}  // namespace

void FaultPlatform::FailNth(FaultOp op, int nth, int error, bool andAfter) {
  // nth counts from now: after 5 calls, nth 2 fails the 7th. A new rule for the same operation
  // replaces the old one.
  rules_[op] = Rule{Calls(op) + nth, error, andAfter};
}

void FaultPlatform::Reset() {
  calls_.clear();
  rules_.clear();
  writeFault_ = WriteFault::kNothing;
  closeFault_ = CloseFault::kKeepsBytes;
  lastError_ = 0;
  faultsHit_ = 0;
  faultPath_.clear();
  faultChangedFiles_ = false;
  roomSet_ = false;
}

int FaultPlatform::Calls(FaultOp op) const {
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

int FaultPlatform::Next(FaultOp op, const std::string& path, bool changesFiles) {
  int n = ++calls_[op];
  auto it = rules_.find(op);
  if (it == rules_.end()) return 0;
  const Rule& rule = it->second;
  if (n != rule.nth && !(rule.andAfter && n > rule.nth)) return 0;
  ++faultsHit_;
  faultPath_ = path;
  faultChangedFiles_ = changesFiles;
  // The error must not be 0, as callers take 0 for no fault.
  return rule.error;
}

std::unique_ptr<File> FaultPlatform::Open(const std::string& path, OpenMode mode, FileForm form) {
  // The hook runs before the call is counted, so it can alter the disk even for an open that then
  // fails.
  if (beforeOpen_) beforeOpen_(path, mode);
  lastError_ = 0;
  FaultOp op =
      mode == OpenMode::kRead || mode == OpenMode::kReadAny ? FaultOp::kOpenForReading : FaultOp::kOpenForWriting;
  // Opening for update changes nothing by itself (it also serves to read
  // a file's stamp); what is written later counts.
  if (int error =
          Next(op, path, mode == OpenMode::kWrite || mode == OpenMode::kAppend || mode == OpenMode::kCreateNew)) {
    lastError_ = error;
    return nullptr;
  }
  std::unique_ptr<File> file = base_.Open(path, mode, form);
  if (!file) return nullptr;
  return std::make_unique<FaultFile>(*this, std::move(file), path);
}

bool FaultPlatform::RemoveFile(const std::string& path) {
  lastError_ = 0;
  if (int error = Next(FaultOp::kRemove, path)) {
    lastError_ = error;
    return false;
  }
  return base_.RemoveFile(path);
}

bool FaultPlatform::RenameFile(const std::string& from, const std::string& to) {
  lastError_ = 0;
  if (int error = Next(FaultOp::kRename, from)) {
    lastError_ = error;
    return false;
  }
  return base_.RenameFile(from, to);
}

bool FaultPlatform::RenameNoReplace(const std::string& from, const std::string& to) {
  lastError_ = 0;
  // Shares its counter with RenameFile, and the path recorded is the source, not the target.
  if (int error = Next(FaultOp::kRename, from)) {
    lastError_ = error;
    return false;
  }
  bool ok = base_.RenameNoReplace(from, to);
  if (!ok) lastError_ = base_.LastError();
  return ok;
}

std::unique_ptr<Lock> FaultPlatform::TryLock(const std::string& path) {
  lastError_ = 0;
  if (int error = Next(FaultOp::kLock, path)) {
    lastError_ = error;
    return nullptr;
  }
  return base_.TryLock(path);
}

}  // namespace talven::testing
