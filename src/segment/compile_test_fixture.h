// The fixture of the compile and publish tests: a net of one hub on
// Friday 25 December 2026 (day 359).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "config/control_file.h"
#include "files/file_ops.h"
#include "nodelist/crc.h"
#include "segment/compile.h"
#include "test_platform.h"

namespace talven {
namespace testing {

class CompileTest : public testing::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    platform.SetDate(2026, 12, 25, 9, 0, 0);  // a Friday, day 359
    ControlSettings& s = ctx.settings;
    s.ControlFile = "TALVEN.CTL";
    s.Name = "Net250";
    s.Publish = "Friday";
    s.OwnZone = 2;
    s.OwnNet = 250;
    s.MakeLevel = kLevelNetwork;
    s.MakeNumber = 250;
    s.BaudRates = {300, 1200, 2400, 9600};
    s.PvtLevel = kLevelNetwork;
    s.Master = "master/";
    s.OutPath = "out/";
    s.OutFile = "out/NET250.359";
    s.CopyRight = "master/CPRRIGHT.TXT";
    s.Prolog = "master/PROLOG.TXT";
    s.Epilog = "master/EPILOG.TXT";
    s.LogLevel = 5;
    s.SegmentCount = 1;
    ctx.segments[0] = {"DATA.TMP", kLevelNetwork, 2, 250, 0, "2:250/0", ""};
    ctx.segments[1] = {"HUB100.TXT", kLevelHub, 2, 250, 100, "2:250/100", "Ann"};
    MakeDir("out");
    WriteFile("TALVEN.CTL", "NAME Net250\r\nMAKE NETWORK 250\r\nDATA\r\nHost,250\r\n");
    WriteFile("DATA.TMP", ";\r\nHost,250,Net_250,Town,Joe Coord,49-30-1234-5678,9600,CM,XA\r\n");
    WriteFile("master/HUB100.TXT", "Hub,100,Hub_100,Town,Ann,49-30-1111-2222,9600,CM\r\n");
    WriteFile("master/CPRRIGHT.TXT", "Copyright (c) #### Net 250\r\n");
    WriteFile("master/PROLOG.TXT", ";Already a comment\r\nProlog line\r\n");
    WriteFile("master/EPILOG.TXT", "End of net 250");  // no line end at the end
  }

  // The compile stage alone, its edition put under its name as the
  // publish stage would (a failed one is where compile keeps it).
  int Compile() {
    CompiledEdition edition;
    int level = CompileEdition(ctx, edition);
    if (edition.file) {
      EXPECT_TRUE(edition.file->Commit());
    }
    return level;
  }

  std::string Output() { return ReadFile("out/NET250.359"); }

  // The output with the CRC digits of the header blanked, after checking them.
  std::string CheckedOutput(const std::string& path = "out/NET250.359") {
    CrcCheck crc = CheckHeaderCrc(ctx, path);
    EXPECT_TRUE(crc.matches()) << crc.message;
    std::string text = ReadFile(path);
    std::size_t end = text.find("\r\n");
    if (end != std::string::npos && end >= 5) text.replace(end - 5, 5, "XXXXX");
    return text;
  }

  std::string Log() {
    ctx.log.reset();
    std::string text = LogText();
    std::erase(text, '\r');
    return text;
  }

  void OpenTestLog() { ctx.log = platform.Open("TALVEN.LOG", OpenMode::kAppend, FileForm::kText); }

  // Writes the control file and reads it, which writes DATA.TMP from its
  // DATA block.
  void ReadOwnData(const std::string& controlText) {
    WriteFile("TALVEN.CTL", controlText);
    ASSERT_EQ(ReadControlFile(ctx), 0);
  }
};

}  // namespace testing
}  // namespace talven
