#include "calendar/day_number.h"

#include <gtest/gtest.h>

#include <ctime>

#include "test_platform.h"

namespace talven {
namespace {

using testing::ContextTest;

// No century exception: every year divisible by 4 is a leap year, 1900 and
// 2100 included, and the day number of March 1 shows it.
TEST(DayNumberTest, LeapYearsByDivisibilityAlone) {
  struct Case {
    int year;
    bool leap;
  };
  const Case cases[] = {{1900, true},  {1980, true}, {1995, false}, {1996, true}, {1997, false},
                        {1999, false}, {2000, true}, {2001, false}, {2004, true}, {2100, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.year);
    EXPECT_EQ(IsLeapYear(c.year), c.leap);
    CalendarDate march1{1, 3, static_cast<std::uint16_t>(c.year), 0};
    EXPECT_EQ(DayOfYear(march1), c.leap ? 61 : 60);
    CalendarDate dec31{31, 12, static_cast<std::uint16_t>(c.year), 0};
    EXPECT_EQ(DayOfYear(dec31), c.leap ? 366 : 365);
  }
  EXPECT_EQ(DayOfYear(CalendarDate{1, 13, 1999, 0}), 0);
  EXPECT_EQ(DayOfYear(CalendarDate{1, 0, 1999, 0}), 0);
}

class PublishingDayTest : public ContextTest {};

// Today, PUBLISH, this week's publishing day number and date, last week's number.
TEST_F(PublishingDayTest, AcrossMonthAndYearEnds) {
  struct Case {
    int y, m, d;
    const char* publish;
    int thisWeek;
    int py, pm, pd;
    int lastWeek;
  };
  const Case cases[] = {
      {1999, 1, 8, "Friday", 8, 1999, 1, 8, 1},       // today is the publishing day
      {1999, 1, 2, "Sunday", 3, 1999, 1, 3, 361},     // Saturday to Sunday; 1998 is common
      {2001, 1, 2, "Wednesday", 3, 2001, 1, 3, 362},  // 2000 is a leap year
      {1999, 2, 27, "Friday", 64, 1999, 3, 5, 57},    // February of a common year
      {2000, 2, 26, "Friday", 63, 2000, 3, 3, 56},    // February of a leap year
      {2000, 2, 28, "Friday", 63, 2000, 3, 3, 56},
      {2000, 2, 29, "FRIDAY", 63, 2000, 3, 3, 56},       // PUBLISH in capitals
      {1999, 6, 26, "Friday", 183, 1999, 7, 2, 176},     // 30-day month
      {1999, 7, 31, "Friday", 218, 1999, 8, 6, 211},     // 31-day month
      {1999, 12, 25, "Friday", 365, 1999, 12, 31, 358},  // n = 31: no carry in December
      {1999, 12, 29, "Friday", 365, 1999, 12, 31, 358},
      {1998, 12, 26, "Friday", 1, 1999, 1, 1, 359},  // publishing day is New Year's Day
      {1996, 12, 31, "Friday", 3, 1997, 1, 3, 362},  // Friday Dec 27 1996 was day 362
      {1997, 1, 1, "Friday", 3, 1997, 1, 3, 362},    // the same week seen from January
      {2001, 12, 31, "Friday", 4, 2002, 1, 4, 362},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.y << "-" << c.m << "-" << c.d << " " << c.publish);
    platform.SetDate(c.y, c.m, c.d);
    ctx.settings.Publish = c.publish;
    EXPECT_EQ(GetDayNumber(ctx, 1), c.thisWeek);
    CalendarDate date = Today(ctx);
    std::uint8_t weekday = date.weekday;
    AdvanceToPublishingDay(ctx.settings, date);
    EXPECT_EQ(date.year, c.py);
    EXPECT_EQ(date.month, c.pm);
    EXPECT_EQ(date.day, c.pd);
    EXPECT_EQ(date.weekday, weekday);
    EXPECT_EQ(PublishingYear(ctx), c.py);
    EXPECT_EQ(LastWeekDayNumber(ctx), c.lastWeek);
  }
}

// Over eight years and every publishing weekday, the publishing day's number
// is the day of the year of the date AdvanceToPublishingDay gives, that date
// is 0..6 days ahead, and last week's number is the day of the year seven
// days before it. (These years need no century rule.)
TEST_F(PublishingDayTest, AgreesWithTheCalendarEveryDay) {
  std::tm start{};
  start.tm_year = 95;
  start.tm_mon = 0;
  start.tm_mday = 1;
  start.tm_hour = 12;
  const std::time_t first = timegm(&start);
  for (int weekday = 0; weekday < 7; ++weekday) {
    ctx.settings.Publish = kWeekdayTable[static_cast<std::size_t>(weekday)].name;
    for (int i = 0; i < 8 * 365; ++i) {
      std::time_t t = first + static_cast<std::time_t>(i) * 86400;
      std::tm today{};
      gmtime_r(&t, &today);
      platform.SetDate(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday);
      int ahead = (weekday - today.tm_wday + 7) % 7;
      std::time_t pt = t + static_cast<std::time_t>(ahead) * 86400;
      std::time_t lt = pt - 7 * 86400;
      std::tm pub{}, last{};
      gmtime_r(&pt, &pub);
      gmtime_r(&lt, &last);

      CalendarDate date = Today(ctx);
      AdvanceToPublishingDay(ctx.settings, date);
      ASSERT_EQ(date.day, pub.tm_mday) << "day " << i << " weekday " << weekday;
      ASSERT_EQ(date.month, pub.tm_mon + 1) << "day " << i << " weekday " << weekday;
      ASSERT_EQ(date.year, pub.tm_year + 1900) << "day " << i << " weekday " << weekday;
      ASSERT_EQ(GetDayNumber(ctx, 1), pub.tm_yday + 1) << "day " << i << " weekday " << weekday;
      ASSERT_EQ(GetDayNumber(ctx, 0), today.tm_yday + 1);
      ASSERT_EQ(LastWeekDayNumber(ctx), last.tm_yday + 1) << "day " << i << " weekday " << weekday;
    }
  }
}

TEST_F(PublishingDayTest, UnknownPublishDayActsAsTheDayAfterSaturday) {
  platform.SetDate(1999, 1, 7);  // Thursday
  ctx.settings.Publish = "Someday";
  EXPECT_EQ(PublishingWeekday(ctx.settings), 7);
  EXPECT_EQ(GetDayNumber(ctx, 1), 7 + 3);
  CalendarDate date = Today(ctx);
  AdvanceToPublishingDay(ctx.settings, date);
  EXPECT_EQ(date.day, 10);
}

}  // namespace
}  // namespace talven
