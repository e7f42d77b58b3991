#include "calendar/numbered_files.h"

#include <gtest/gtest.h>

#include "test_platform.h"

namespace talven {
namespace {

class NumberedFilesTest : public testing::ContextTest {
 protected:
  // Writes `name` stamped with the given date and time of day.
  void Edition(const std::string& name, int year, int month, int day, int hour = 12) {
    WriteFile(name, "x");
    LocalTime t{year, month, day, 0, hour, 0, 0};
    ASSERT_TRUE(platform.SetStamp(name, ToDosStamp(t)));
  }

  std::string Newest(std::string name) {
    FindNewestNumberedFile(ctx, name);
    return name;
  }
};

TEST_F(NumberedFilesTest, TheEditionWrittenLastWins) {
  MakeDir("seg");
  // Across the year's end the later edition has the smaller number.
  Edition("seg/NET10.363", 1998, 12, 29);
  Edition("seg/NET10.005", 1999, 1, 7);
  Edition("seg/NET10.367", 1999, 2, 1);  // no day number
  Edition("seg/NET10.ZIP", 1999, 2, 1);
  Edition("seg/NET10.05", 1999, 2, 1);
  Edition("seg/NET10.005A", 1999, 2, 1);
  Edition("seg/NET10", 1999, 2, 1);
  Edition("seg/NET100.200", 1999, 2, 1);  // another name
  EXPECT_EQ(Newest("seg/NET10"), "seg/NET10.005");
  EXPECT_EQ(Newest("seg/NET10.TXT"), "seg/NET10.005");
  EXPECT_EQ(Newest("seg/net10"), "seg/net10.005");
}

TEST_F(NumberedFilesTest, EqualDatesGoByTimeThenNumber) {
  Edition("A.010", 1999, 1, 7, 10);
  Edition("A.020", 1999, 1, 7, 9);
  EXPECT_EQ(Newest("A"), "A.010");
  Edition("B.030", 1999, 1, 7);
  Edition("B.020", 1999, 1, 7);
  Edition("B.000", 1999, 1, 8);  // 000 is no edition
  EXPECT_EQ(Newest("B"), "B.030");
}

TEST_F(NumberedFilesTest, NoEditionGivesZero) {
  Edition("C.ZIP", 1999, 1, 7);
  EXPECT_EQ(Newest("C"), "C.000");
  EXPECT_EQ(Newest("nodir/C"), "nodir/C.000");
  // A '.' in a directory name is not an extension.
  MakeDir("net.dir");
  Edition("net.dir/D.100", 1999, 1, 7);
  EXPECT_EQ(Newest("net.dir/D"), "net.dir/D.100");
}

TEST_F(NumberedFilesTest, DiffAndArchivedExtensions) {
  WriteFile("in/NET.D12", "x");
  WriteFile("in/NET.D05", "x");
  WriteFile("in/NET.J12", "x");
  WriteFile("in/NET.Z12", "x");
  std::string name = "in/NET.123";
  EXPECT_EQ(FindDiffExtension(ctx, name), 0);
  EXPECT_EQ(name, "in/NET.D05");
  name = "in/OTHER.123";
  EXPECT_EQ(FindDiffExtension(ctx, name), 1);
  EXPECT_EQ(name, "in/OTHER");

  name = "in/NET";
  EXPECT_EQ(FindArchivedExtension(ctx, name), 1);  // no archiver configured
  EXPECT_EQ(name, "in/NET");
  ctx.archivers[1].ExtensionLetter = 'Z';
  ctx.archivers[3].ExtensionLetter = 'J';
  EXPECT_EQ(FindArchivedExtension(ctx, name), 0);
  EXPECT_EQ(name, "in/NET.Z12");  // the lower slot first
  ctx.archivers[1].ExtensionLetter = 'A';
  EXPECT_EQ(FindArchivedExtension(ctx, name), 0);
  EXPECT_EQ(name, "in/NET.J12");
}

}  // namespace
}  // namespace talven
