// A run of the program that dies by SIGKILL right after its Nth operation
// that changes a file (a create, a write, a close after writing, a rename,
// a remove), as a crash or a power cut would end it. Usage:
//   talven_kill_driver N [arguments of the program...]
// N = 0 never kills. A run that ends before its Nth operation exits with
// its own status.
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix_platform.h"
#include "run/driver.h"

namespace {

class KillPlatform : public talven::PosixPlatform {
 public:
  explicit KillPlatform(long killAfter) : killAfter_(killAfter) {}

  // Counts one operation; the process dies when it was the chosen one.
  void Count() {
    if (++count_ == killAfter_) std::raise(SIGKILL);
  }

  // A sweep runs the program up to thousands of times: the one-second look
  // for files still being written costs no real time here.
  void Sleep(int) override {}
  std::unique_ptr<talven::File> Open(const std::string& path, talven::OpenMode mode, talven::FileForm form) override;
  bool RemoveFile(const std::string& path) override {
    bool ok = PosixPlatform::RemoveFile(path);
    Count();
    return ok;
  }
  bool RenameFile(const std::string& from, const std::string& to) override {
    bool ok = PosixPlatform::RenameFile(from, to);
    Count();
    return ok;
  }
  bool RenameNoReplace(const std::string& from, const std::string& to) override {
    bool ok = PosixPlatform::RenameNoReplace(from, to);
    Count();
    return ok;
  }
  bool SetStamp(const std::string& path, talven::DosStamp stamp) override {
    bool ok = PosixPlatform::SetStamp(path, stamp);
    Count();
    return ok;
  }

 private:
  long killAfter_;
  long count_ = 0;
};

class KillFile : public talven::File {
 public:
  KillFile(KillPlatform& platform, std::unique_ptr<talven::File> base) : platform_(platform), base_(std::move(base)) {}
  bool ReadLine(std::string& line, std::size_t capacity) override { return base_->ReadLine(line, capacity); }
  std::size_t Read(void* buffer, std::size_t size) override { return base_->Read(buffer, size); }
  bool Write(std::string_view data) override {
    bool ok = base_->Write(data);
    wrote_ = true;
    platform_.Count();
    return ok;
  }
  bool Seek(std::int64_t offset, talven::Whence whence) override { return base_->Seek(offset, whence); }
  std::int64_t Tell() override { return base_->Tell(); }
  bool AtEnd() const override { return base_->AtEnd(); }
  bool WriteFailed() const override { return base_->WriteFailed(); }
  int Error() const override { return base_->Error(); }
  bool Flush() override { return base_->Flush(); }
  bool Close() override {
    bool ok = base_->Close();
    if (wrote_) platform_.Count();
    return ok;
  }

 private:
  KillPlatform& platform_;
  std::unique_ptr<talven::File> base_;
  bool wrote_ = false;
};

std::unique_ptr<talven::File> KillPlatform::Open(const std::string& path, talven::OpenMode mode,
                                                 talven::FileForm form) {
  std::unique_ptr<talven::File> file = PosixPlatform::Open(path, mode, form);
  if (mode == talven::OpenMode::kWrite || mode == talven::OpenMode::kAppend || mode == talven::OpenMode::kCreateNew)
    Count();
  if (!file) return nullptr;
  return std::make_unique<KillFile>(*this, std::move(file));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 99;
  KillPlatform platform(std::strtol(argv[1], nullptr, 10));
  std::vector<std::string> args;
  args.emplace_back("talven");
  for (int i = 2; i < argc; ++i) args.emplace_back(argv[i]);
  return talven::RunMain(platform, talven::kDosBuild, args);
}
