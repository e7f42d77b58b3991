/*
 * Checks the starting values after a reset, the order of the keyword tables and the cutting of
 * values too long for their fields.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

namespace talven {
namespace {

TEST(SettingsTest, ResetGivesTheInitialValues) {
  ControlSettings s;
  SegmentFileTable table;
  // Changed first because new objects already hold the initial values, and a reset that did
  // nothing would pass.
  s.LogLevel = 5;
  s.SwitchProcess = 'Y';
  s.Master = "C:\\NET\\";
  table[3].FileName = "HUB100";
  table[3].Net = 100;
  ResetSettings(s, table);
  EXPECT_EQ(s.LogLevel, 2);
  EXPECT_EQ(s.OwnZone, 1);
  EXPECT_EQ(s.OwnNet, 0);
  EXPECT_EQ(s.SegmentCount, 1);
  EXPECT_EQ(s.ThresholdFirst, -1);
  EXPECT_EQ(s.ThresholdSecond, -1);
  EXPECT_EQ(s.Private, kPrivateOk);
  EXPECT_EQ(s.CopyRight, "CPRRIGHT.TXT");
  EXPECT_EQ(s.Prolog, "PROLOG.TXT");
  EXPECT_EQ(s.Epilog, "EPILOG.TXT");
  EXPECT_TRUE(s.Master.empty());
  EXPECT_TRUE(s.ControlFile.empty());
  for (char flag :
       {s.SwitchProcess,    s.SwitchTest,         s.SwitchTestAll,    s.SwitchErrors, s.SwitchStats, s.SwitchLast,
        s.SwitchLate,       s.SwitchForce,        s.SwitchDisplay,    s.Cleanup,      s.Flags,       s.AutoFlag,
        s.NoCase,           s.Warnings,           s.SubmitCrash,      s.SubmitHold,   s.SubmitIntl,  s.SubmitNormal,
        s.NotifyReceipt.on, s.NotifyErrors.crash, s.NotifySelf.normal})
    EXPECT_EQ(flag, 'N');
  EXPECT_EQ(table[0].FileName, "DATA.TMP");
  // Entry 0 is left out because the reset gives it a file name.
  for (std::size_t i = 1; i < table.size(); ++i) {
    EXPECT_TRUE(table[i].FileName.empty()) << i;
    EXPECT_EQ(table[i].Net, 0) << i;
  }
}

// LevelName uses the level as the row index, so each row must stand at its own number.
TEST(SettingsTest, KeywordTables) {
  const char* names[] = {"Node", "Hub", "Host", "Network", "Region", "Zone", "Composite", "Unknown"};
  const char* abbreviations[] = {"NOD", "HUB", "HOS", "NET", "REG", "ZON", "COM", "COM"};
  for (int i = 0; i < 8; ++i) {
    EXPECT_STREQ(kLevelTable[static_cast<std::size_t>(i)].name, names[i]);
    EXPECT_STREQ(kLevelTable[static_cast<std::size_t>(i)].abbreviation, abbreviations[i]);
    EXPECT_EQ(kLevelTable[static_cast<std::size_t>(i)].number, i);
  }
  // The end row follows Unknown; its null name and 99 set it apart from the real levels.
  EXPECT_EQ(kLevelTable[8].name, nullptr);
  EXPECT_EQ(kLevelTable[8].number, 99);
  EXPECT_STREQ(kArchiverNameList[0], "ARC");
  EXPECT_STREQ(kArchiverNameList[5], "OTHER2");
}

// Assigning a longer text keeps the first characters that fit and reports nothing: Name keeps 20,
// and "NAMETOOLONG.123" loses its last two to fit the 13 of FileName.
TEST(SettingsTest, FixedFieldsCutLongValues) {
  ControlSettings s;
  s.ControlFile = std::string(80, 'c');
  s.Name = "a network name longer than twenty";
  EXPECT_EQ(s.ControlFile.size(), 49u);
  EXPECT_EQ(s.Name, "a network name longe");
  SegmentFileEntry e;
  e.FileName = "NAMETOOLONG.123";
  EXPECT_EQ(e.FileName, "NAMETOOLONG.1");
}

}  // namespace
}  // namespace talven
