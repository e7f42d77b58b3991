// Test fixture for the control file reader: reads a control file given as
// text, and one that must stop the run, giving back the log.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "config/control_file.h"
#include "core/log.h"
#include "core/run_stop.h"
#include "test_platform.h"

namespace talven::testing {

class ControlFileFixture : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    ASSERT_EQ(OpenLog(ctx), 0);
  }

  int Read(const std::string& text) {
    WriteFile("TALVEN.CTL", text);
    ctx.settings.ControlFile = "TALVEN.CTL";
    return ReadControlFile(ctx);
  }

  // Reads a control file that must stop the run; gives the whole log.
  std::string ReadStopping(const std::string& text) {
    // Each stop closes the log: start a fresh one.
    CloseLog(ctx);
    platform.RemoveFile("TALVEN.LOG");
    EXPECT_EQ(OpenLog(ctx), 0);
    try {
      Read(text);
      ADD_FAILURE() << "no configuration stop for:\n" << text;
    } catch (const RunStop& stop) {
      EXPECT_EQ(stop.status, 255);
    }
    return Log();
  }

  // The log with its CR LF line ends read as "\n".
  std::string Log() {
    CloseLog(ctx);
    std::string out;
    for (char c : LogText())
      if (c != '\r') out.push_back(c);
    return out;
  }

  static std::string EntryLine(LogEntry entry, int line) {
    return Format("%-45.45s Line #%d", LogEntryText(entry), line);
  }
};

}  // namespace talven::testing
