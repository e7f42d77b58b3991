// Test doubles: the real POSIX file system in a scratch directory, with a
// clock the test sets and the console captured.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/run_context.h"
#include "outside_resources.h"
#include "platform/posix_platform.h"

namespace talven::testing {

class TestPlatform : public PosixPlatform {
 public:
  LocalTime Now() override { return now; }
  void Console(std::string_view text) override {
    if (!Quiet()) console.append(text);
  }
  void ErrorConsole(std::string_view text) override { errorConsole.append(text); }
  // Paths the run may not read, as the superuser running the tests can
  // read a file of mode 000: opening one for reading fails, and a
  // directory among them cannot be listed.
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode, FileForm form) override {
    if ((mode == OpenMode::kRead || mode == OpenMode::kReadAny) && unreadable.count(path)) return nullptr;
    return PosixPlatform::Open(path, mode, form);
  }
  std::unique_ptr<InboundFile> OpenInbound(const std::string& path, InboundRefusal& refusal) override {
    if (unreadable.count(path)) {
      refusal = InboundRefusal::kError;
      return nullptr;
    }
    return PosixPlatform::OpenInbound(path, refusal);
  }
  bool DirectoryReadable(const std::string& directory) override {
    return !unreadable.count(directory) && PosixPlatform::DirectoryReadable(directory);
  }
  // Waits no real time: counts the wait and runs `duringSleep`, which
  // stands for what happens meanwhile (a sender still writing a file).
  void Sleep(int seconds) override {
    sleeps += seconds;
    if (duringSleep) duringSleep();
  }

  // Sets the clock; the weekday follows from the date.
  void SetDate(int year, int month, int day, int hour = 12, int minute = 0, int second = 0);

  LocalTime now{1999, 1, 7, 4, 9, 5, 3};  // Thursday, 7 January 1999
  std::string console;
  std::string errorConsole;
  int sleeps = 0;
  std::set<std::string> unreadable;
  std::function<void()> duringSleep;
};

// A fresh scratch directory that is the current directory while the test runs.
class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes a file (binary, exactly these bytes), creating its directories.
  void WriteFile(const std::string& path, const std::string& contents);
  std::string ReadFile(const std::string& path);
  bool Exists(const std::string& path);
  void MakeDir(const std::string& path);
  // The temporary files (names ending in .talven-tmp) in a directory.
  std::vector<std::string> TemporariesIn(const std::string& dir);
  std::string LogText() { return ReadFile("TALVEN.LOG"); }

  std::string scratch;
  std::string previousDir;
  TestPlatform platform;
};

// A scratch directory with a run context on the test platform.
class ContextTest : public ScratchDirTest {
 protected:
  ContextTest();
  RunContext ctx;
};

// The directory of the published nodelists used as real-world fixtures, or
// empty when absent (tests then skip with a message, or fail under
// TALVEN_REQUIRE_ALL=1).
std::string RealDataDir();

}  // namespace talven::testing

#define TALVEN_REQUIRE_REAL_DATA(dir)                 \
  std::string dir = ::talven::testing::RealDataDir(); \
  if (dir.empty()) TALVEN_SKIP_MISSING("real nodelists not found (set TALVEN_REAL_DATA to their folder)")
