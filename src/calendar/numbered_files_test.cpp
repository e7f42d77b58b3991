#include "calendar/numbered_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <ctime>
#include <tuple>

#include "base/text.h"

#include "test_platform.h"

namespace talven {
namespace {

class NumberedFilesTest : public testing::ContextTest {
 protected:
  // Writes `name` stamped with the given date and time of day.
  void Edition(const std::string& name, int year, int month, int day, int hour = 12) {
    // Written first and stamped afterwards, since writing a file renews its modification time.
    WriteFile(name, "x");
    LocalTime t{year, month, day, 0, hour, 0, 0};
    ASSERT_TRUE(platform.SetStamp(name, ToDosStamp(t)));
  }

  // Taken by value because FindNewestNumberedFile edits the name in place.
  std::string Newest(std::string name) {
    FindNewestNumberedFile(ctx, name);
    return name;
  }
};

TEST_F(NumberedFilesTest, TheEditionWrittenLastWins) {
  MakeDir("seg");
  // Across the year's end the later edition has the smaller number.
  Edition("seg/NET10.363", 1998, 12, 29);
  // The two stamps are nine days apart, well inside the 180 days, so neither edition counts as
  // last year's and the count back from the reference week decides.
  Edition("seg/NET10.005", 1999, 1, 7);
  // The files stamped in February are later than 005 and must drop out before the ranking: 367 is
  // above 366, ZIP has no digits, 05 is too short and 005A too long.
  Edition("seg/NET10.367", 1999, 2, 1);  // no day number
  Edition("seg/NET10.ZIP", 1999, 2, 1);
  Edition("seg/NET10.05", 1999, 2, 1);
  Edition("seg/NET10.005A", 1999, 2, 1);
  Edition("seg/NET10", 1999, 2, 1);
  Edition("seg/NET100.200", 1999, 2, 1);  // another name
  EXPECT_EQ(Newest("seg/NET10"), "seg/NET10.005");
  EXPECT_EQ(Newest("seg/NET10.TXT"), "seg/NET10.005");
  // The extension is added to the name as the caller spelled it; the case on disk is not taken
  // over here.
  EXPECT_EQ(Newest("seg/net10"), "seg/net10.005");
}

// The stamps in a pair are a day or less apart, so the count back decides, and a stamp would
// matter only between equal counts. With this week at 8 and a year of 365 days, for example,
// counting starts at 15: 010 lies 5 back, 030 lies 350 back and 020 lies 360 back.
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
  // A search in a directory that does not exist finds nothing and ends in .000 like an empty
  // series.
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
  // The first match in search order is taken, not the one written first: D12 was written before
  // D05.
  EXPECT_EQ(name, "in/NET.D05");
  name = "in/OTHER.123";
  EXPECT_EQ(FindDiffExtension(ctx, name), 1);
  // A failed search still leaves the name without its extension.
  EXPECT_EQ(name, "in/OTHER");

  name = "in/net";
  EXPECT_EQ(FindDiffExtension(ctx, name), 0);
  // Unlike the numbered search, this one replaces the file name by the one on disk, so net becomes
  // NET.
  EXPECT_EQ(name, "in/NET.D05");

  name = "in/NET";
  EXPECT_EQ(FindArchivedExtension(ctx, name), 1);  // no archiver configured
  EXPECT_EQ(name, "in/NET");
  ctx.archivers[1].ExtensionLetter = 'Z';
  ctx.archivers[3].ExtensionLetter = 'J';
  EXPECT_EQ(FindArchivedExtension(ctx, name), 0);
  // J12 was written before Z12, so it is the slot order and not the order of the files that
  // decides.
  EXPECT_EQ(name, "in/NET.Z12");  // the lower slot first
  // No file has an extension starting with A, so the search goes on to slot 3. The name still ends
  // in .Z12 from the call before and is cut again first.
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
  // Counting starts a week after this day, in a year of 365 days. With 5 it starts at 12: 003 lies
  // 9 back, and 363 lies 12 - 363 + 365 = 14 back.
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
    RankEditions(editions, EditionReference{c.thisWeek, 365, DosStamp{}});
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
  // Counting starts at 128, so 121 lies 7 back and 114 lies 14 back. The later stamp of 114 is not
  // consulted, as the counts differ.
  EXPECT_EQ(Newest("HUB100"), "HUB100.121");
}

// The ranking counts back across the year's end with the length of the
// year that ended: 2024 had 366 days, so in the first week of 2025 its
// .366 is older than the new year's .001 whatever their stamps say.
TEST_F(NumberedFilesTest, TheYearThatEndedGivesTheLengthAtTheYearsEnd) {
  ctx.settings.Publish = "FRIDAY";
  for (auto [year, month, day] : {std::tuple{2024, 12, 31}, std::tuple{2025, 1, 2}}) {
    SCOPED_TRACE(Format("%d-%02d-%02d", year, month, day));
    platform.SetDate(year, month, day);  // this week's publishing day: Friday 3 January 2025, day 3
    Edition("HUB100.001", 2024, 12, 30, 9);
    Edition("HUB100.366", 2024, 12, 31, 9);  // last year's last day, stamped later
    EXPECT_EQ(Newest("HUB100"), "HUB100.001");
  }
}

// A stamp from the future ranks as now: a file stamped a year ahead by a
// clock that ran ahead does not outrank this week's edition.
TEST_F(NumberedFilesTest, AStampFromTheFutureCountsAsNow) {
  ctx.settings.Publish = "FRIDAY";
  platform.SetDate(2026, 5, 1, 12);    // Friday, day 121
  Edition("HUB100.114", 2027, 4, 30);  // a week older by number, stamped a year ahead
  Edition("HUB100.121", 2026, 5, 1, 10);
  EXPECT_EQ(Newest("HUB100"), "HUB100.121");
  // Within a day ahead a stamp is taken as it is (a sender a few time
  // zones away): the later stamp decides between equal counts.
  std::vector<RankedEdition> editions{
      {"now", 121, ToDosStamp(LocalTime{2026, 5, 1, 0, 12, 0, 0})},
      {"ahead", 121, ToDosStamp(LocalTime{2026, 5, 2, 0, 11, 0, 0})},
      {"far ahead", 121, ToDosStamp(LocalTime{2026, 5, 2, 0, 13, 0, 0})},
  };
  RankEditions(editions, CurrentEditionReference(ctx));
  EXPECT_EQ(editions[0].name, "ahead");
}

class OldEditionsTest : public testing::ContextTest {
 protected:
  // The directory must end in its separator. The expected lists below follow the order of the
  // search, and *.* also returns names without a dot.
  std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const DirEntry& e : platform.Search(dir + "*.*")) names.push_back(e.name);
    return names;
  }
  void SetUp() override {
    ContextTest::SetUp();
    ctx.settings.Publish = "Friday";
    // The trailing slash is needed: RemoveOldEditions joins directory and file name with nothing
    // between them.
    ctx.settings.OutPath = "OUT/";
    ctx.settings.Master = "MASTER/";
    MakeDir("OUT");
    MakeDir("MASTER");
  }
  void Make(const std::string& dir, const std::vector<std::string>& names) {
    for (const std::string& n : names) WriteFile(dir + n, n);
  }
};

TEST_F(OldEditionsTest, KeepsThisAndLastWeekAndThisWeeksArchives) {
  platform.SetDate(1999, 5, 3);  // Monday; Friday May 7 1999 is day 127, last week 120
  // NET200.ZD7 is this week's archived nodediff (NET200.D27 packed), the
  // very file a submission may just have attached; NET200.ZD0 last week's.
  Make("OUT/", {"NET200.127", "NET200.120", "NET200.113", "NET200.Z27", "NET200.d27", "NET200.Z20", "NET200.TXT",
                "NET200", "NET201.113", "NET200.1", "NET200.ZD7", "NET200.zd7", "NET200.ZD0", "NET200.ZX7",
                "NET200.1270", "NET200.0127", "NET200.Z27X", "NET200.ZD7X"});
  // The path does not begin with the Master setting, so files are removed from OutPath. NET200 has
  // no dot and is passed over, and NET201.113 lies outside the pattern.
  RemoveOldEditions(ctx, "OUT\\NET200.127");
  EXPECT_EQ(Names("OUT/"), (std::vector<std::string>{"NET200", "NET200.120", "NET200.127", "NET200.Z27", "NET200.ZD7",
                                                     "NET200.d27", "NET200.zd7", "NET201.113"}));
}

TEST_F(OldEditionsTest, ArchiveDigitsAreTheLastTwoOfThreeDigits) {
  platform.SetDate(1999, 1, 5);  // Tuesday; Friday January 8 is day 8, last week 1
  Make("OUT/", {"NET200.008", "NET200.001", "NET200.Z08", "NET200.Z09", "NET200.Z8", "NET200.365"});
  // What follows the dot plays no part, so a bare dot is enough to name the series.
  RemoveOldEditions(ctx, "OUT/NET200.");
  EXPECT_EQ(Names("OUT/"), (std::vector<std::string>{"NET200.001", "NET200.008", "NET200.Z08"}));
}

TEST_F(OldEditionsTest, YearEndKeepsLastWeeksEditionOfTheOldYear) {
  // Tuesday December 31 1996: this week's edition is Friday January 3 1997
  // (003), last week's Friday December 27 1996 (362).
  platform.SetDate(1996, 12, 31);
  // 3 - 7 = -4, plus the 366 days of 1996, gives 362. Z62 goes although edition 362 stays, because
  // archives are kept for this week alone.
  Make("OUT/", {"NET200.003", "NET200.362", "NET200.361", "NET200.355", "NET200.Z03", "NET200.Z62"});
  RemoveOldEditions(ctx, "OUT/NET200.003");
  EXPECT_EQ(Names("OUT/"), (std::vector<std::string>{"NET200.003", "NET200.362", "NET200.Z03"}));
}

// The base of the next nodediff is never removed: the edition last
// submitted (weeks back when quiet weeks sent nothing), the newest edition
// older than this week's (last week's may be missing), and nothing that
// ranks newer than this week's when the clock is off.
TEST_F(OldEditionsTest, KeepsEveryPossibleBaseOfTheNextNodediff) {
  platform.SetDate(1999, 5, 3);  // this week 127
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::string submitted;
    std::vector<std::string> kept;
  } cases[] = {
      {"the edition last submitted, three weeks back",
       {"NET200.127", "NET200.120", "NET200.113", "NET200.106", "NET200.099"},
       "OUT/NET200.106",
       {"NET200.106", "NET200.120", "NET200.127"}},
      {"last week's missing: the newest older one",
       {"NET200.127", "NET200.113", "NET200.106"},
       "",
       {"NET200.113", "NET200.127"}},
      {"editions dated after this week's (the clock set back)",
       {"NET200.127", "NET200.131", "NET200.120", "NET200.113"},
       "",
       {"NET200.120", "NET200.127", "NET200.131"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all("OUT");
    MakeDir("OUT");
    Make("OUT/", c.files);
    RemoveOldOwnEditions(ctx, "OUT/NET200.127", c.submitted);
    EXPECT_EQ(Names("OUT/"), c.kept);
  }
  // The clock weeks ahead (day 148): this week's edition and the real
  // newest one stay.
  platform.SetDate(1999, 5, 24);
  std::filesystem::remove_all("OUT");
  MakeDir("OUT");
  Make("OUT/", {"NET200.148", "NET200.127", "NET200.120"});
  RemoveOldOwnEditions(ctx, "OUT/NET200.148", "");
  EXPECT_EQ(Names("OUT/"), (std::vector<std::string>{"NET200.127", "NET200.148"}));
}

// A '.' in a directory name is not the edition's: the files of that
// directory are the ones cleaned, and nothing named after the directory
// is touched.
TEST_F(OldEditionsTest, DotInADirectoryNameIsNotTheExtension) {
  platform.SetDate(1999, 5, 3);
  ctx.settings.OutPath = ".fido/out/";
  Make(".fido/out/", {"NET200.127", "NET200.113", "out.log"});
  Make(".fido/", {"out.log"});
  RemoveOldEditions(ctx, ".fido/out/NET200.127");
  EXPECT_EQ(Names(".fido/out/"), (std::vector<std::string>{"NET200.127", "out.log"}));
  EXPECT_TRUE(Exists(".fido/out.log"));
  // Here the dot stands inside the directory name instead of at its start.
  ctx.settings.OutPath = "net.250/";
  Make("net.250/", {"NET200.127", "NET200.113"});
  RemoveOldEditions(ctx, "net.250/NET200.127");
  EXPECT_EQ(Names("net.250/"), (std::vector<std::string>{"NET200.127"}));
}

TEST_F(OldEditionsTest, MasterPathsAreCleanedInMaster) {
  platform.SetDate(1999, 5, 3);
  // The same old edition lies in both directories, which shows that a path under Master leaves
  // OutPath alone.
  Make("MASTER/", {"HUB1.127", "HUB1.100"});
  Make("OUT/", {"HUB1.100"});
  RemoveOldEditions(ctx, "MASTER/HUB1.127");
  EXPECT_EQ(Names("MASTER/"), (std::vector<std::string>{"HUB1.127"}));
  EXPECT_EQ(Names("OUT/"), (std::vector<std::string>{"HUB1.100"}));
  RemoveOldEditions(ctx, "MASTER/HUB1");  // no '.': nothing happens
  EXPECT_EQ(Names("MASTER/"), (std::vector<std::string>{"HUB1.127"}));
}

}  // namespace
}  // namespace talven
