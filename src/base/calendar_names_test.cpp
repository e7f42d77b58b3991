/*
 * Checks the month lookups inside and outside their range, and the numbers and end rows of the
 * tables.
 */
#include "base/calendar_names.h"

#include <gtest/gtest.h>

namespace talven {
namespace {

TEST(MonthTableTest, NamesAndAbbreviations) {
  EXPECT_STREQ(MonthName(1), "January");
  EXPECT_STREQ(MonthName(9), "September");
  EXPECT_STREQ(MonthAbbreviation(12), "Dec");
  EXPECT_STREQ(MonthAbbreviation(0), "Jan");
  // Row 13 exists but its name is null, so the lookup must not index it.
  EXPECT_STREQ(MonthName(13), "January");
  EXPECT_EQ(kMonthTable[0].number, 0);
  EXPECT_EQ(kMonthTable[13].number, 99);
  EXPECT_EQ(kWeekdayTable[7].name, nullptr);
  EXPECT_EQ(kWeekdayTable[7].number, 99);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(kWeekdayTable[static_cast<std::size_t>(i)].number, i);
}

}  // namespace
}  // namespace talven
