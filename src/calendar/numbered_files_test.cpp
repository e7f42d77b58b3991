#include "calendar/numbered_files.h"

#include <gtest/gtest.h>

#include <ctime>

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

  name = "in/net";
  EXPECT_EQ(FindDiffExtension(ctx, name), 0);
  EXPECT_EQ(name, "in/NET.D05");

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
  // Any letter case in the received name, handed on as it is on disk.
  WriteFile("in/hub7.z22", "x");
  name = "in/HUB7";
  ctx.archivers[1].ExtensionLetter = 'Z';
  EXPECT_EQ(FindArchivedExtension(ctx, name), 0);
  EXPECT_EQ(name, "in/hub7.z22");
}

// Editions as (number, days before the newest stamp).
struct RankCase {
  const char* what;
  int thisWeek;
  std::vector<std::pair<int, int>> editions;
  std::vector<int> newestFirst;
};

TEST(RankEditions, CountsBackFromAWeekAheadAcrossTheYearsEnd) {
  const RankCase cases[] = {
      {"a late older edition does not win by its stamp", 124, {{122, 1}, {121, 0}}, {122, 121}},
      {"a late edition of the week before is older still", 124, {{115, 0}, {122, 2}}, {122, 115}},
      {"across the year's end 003 is newer than 363", 5, {{363, 0}, {3, 4}}, {3, 363}},
      {"a sender dating a few days after us is this week's", 122, {{122, 0}, {125, 1}}, {125, 122}},
      {"more than a week ahead is last year's number", 100, {{100, 0}, {108, 0}}, {100, 108}},
      {"a file stamped over 180 days before is last year's", 100, {{105, 181}, {100, 0}}, {100, 105}},
      {"180 days is still this year's", 100, {{105, 180}, {100, 0}}, {105, 100}},
      {"last year's files among themselves by stamp", 100, {{100, 0}, {300, 200}, {200, 190}}, {100, 200, 300}},
      {"equal counts go to the later stamp", 1, {{366, 0}, {1, 1}}, {366, 1}},
      {"equal counts go to the later stamp either way", 1, {{366, 1}, {1, 0}}, {1, 366}},
  };
  for (const RankCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<RankedEdition> editions;
    for (auto [number, daysBefore] : c.editions) {
      LocalTime t{2026, 12, 31, 0, 12, 0, 0};
      std::time_t at = 1798675200 - static_cast<std::time_t>(daysBefore) * 86400;  // 31 Dec 2026
      std::tm tm{};
      ::gmtime_r(&at, &tm);
      t.year = tm.tm_year + 1900;
      t.month = tm.tm_mon + 1;
      t.day = tm.tm_mday;
      editions.push_back(RankedEdition{std::to_string(number), number, ToDosStamp(t)});
    }
    RankEditions(editions, EditionReference{c.thisWeek, 365});
    std::vector<int> order;
    for (const RankedEdition& e : editions) order.push_back(e.number);
    EXPECT_EQ(order, c.newestFirst);
  }
}

TEST_F(NumberedFilesTest, ALateEditionOfTheWeekBeforeDoesNotBecomeTheNewest) {
  platform.SetDate(2026, 5, 1);  // Friday, day 121; PUBLISH Friday
  ctx.settings.Publish = "FRIDAY";
  Edition("HUB100.121", 2026, 4, 30);
  Edition("HUB100.114", 2026, 5, 1, 9);  // last week's, arriving late
  EXPECT_EQ(Newest("HUB100"), "HUB100.121");
}

}  // namespace
}  // namespace talven
