/*
 * Turns the platform clock and the PUBLISH weekday into this week's publishing day, as a day of
 * the year and as a date. GetDayNumber adds the gap between the two weekdays to the day number,
 * while AdvanceToPublishingDay adds the same gap to the date. The two must keep agreeing across
 * month and year ends, because last week's number combines the day number from one with the year
 * from the other.
 */
#include "calendar/day_number.h"

#include "base/text.h"

namespace talven {

namespace {
constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
}

bool IsLeapYear(int year) { return year % 4 == 0; }

int DayOfYear(const CalendarDate& date) {
  if (date.month < 1 || date.month > 12) return 0;
  int d = date.day + kDaysBefore[date.month - 1];
  if (date.month >= 3 && IsLeapYear(date.year)) ++d;
  return d;
}

int PublishingWeekday(const ControlSettings& settings) {
  for (int i = 0; kWeekdayTable[static_cast<std::size_t>(i)].name; ++i)
    if (EqualsNoCase(kWeekdayTable[static_cast<std::size_t>(i)].name, settings.Publish.view())) return i;
  // One past Saturday, so the gap from today becomes 1..7 days instead of 0..6.
  return 7;
}

CalendarDate Today(RunContext& ctx) {
  LocalTime now = ctx.platform.Now();
  CalendarDate date;
  date.day = static_cast<std::uint8_t>(now.day);
  date.month = static_cast<std::uint8_t>(now.month);
  date.year = static_cast<std::uint16_t>(now.year);
  date.weekday = static_cast<std::uint8_t>(now.weekday);
  return date;
}

int GetDayNumber(RunContext& ctx, int which) {
  CalendarDate today = Today(ctx);
  int d = DayOfYear(today);
  if (which != 1) return d;
  int p = PublishingWeekday(ctx.settings);
  int ahead = p - today.weekday;
  if (ahead < 0) ahead += 7;
  int number = d + ahead;
  // The publishing day may fall in the next year: number it as that year does.
  int yearLength = IsLeapYear(today.year) ? 366 : 365;
  // Tuesday, December 31, 1996 with PUBLISH Friday: 366 + 3 = 369, less 366 gives 3.
  if (today.month == 12 && number > yearLength) number -= yearLength;
  return number;
}

void AdvanceToPublishingDay(const ControlSettings& settings, CalendarDate& date) {
  int p = PublishingWeekday(settings);
  int n = date.day + p - date.weekday;
  if (p < date.weekday) n += 7;
  // Every month has at least 28 days, so a smaller sum needs no carry. Saturday, February 27, 1999
  // with Friday: 27 + 5 - 6 + 7 = 33, less 28 is March 5.
  if (n > 28) {
    switch (date.month) {
      case 1:
      case 3:
      case 5:
      case 7:
      case 8:
      case 10:
        if (n >= 32) {
          n -= 31;
          ++date.month;
        }
        break;
      case 12:
        if (n >= 32) {
          n -= 31;
          date.month = 1;
          ++date.year;
        }
        break;
      case 4:
      case 6:
      case 9:
      case 11:
        if (n >= 31) {
          n -= 30;
          ++date.month;
        }
        break;
      case 2:
        if (IsLeapYear(date.year)) {
          if (n >= 30) {
            n -= 29;
            date.month = 3;
          }
        } else if (n >= 29) {
          n -= 28;
          date.month = 3;
        }
        break;
      default: break;
    }
  }
  date.day = static_cast<std::uint8_t>(n);
}

int LastWeekDayNumber(int thisWeek, int publishingYear) {
  int last = thisWeek - 7;
  // There is no day 0, so 0 wraps too: 7 in 1999 gives 365, and 1 gives 359.
  if (last <= 0) last += IsLeapYear(publishingYear - 1) ? 366 : 365;
  return last;
}

int PublishingYear(RunContext& ctx) {
  CalendarDate date = Today(ctx);
  AdvanceToPublishingDay(ctx.settings, date);
  return date.year;
}

int LastWeekDayNumber(RunContext& ctx) { return LastWeekDayNumber(GetDayNumber(ctx, 1), PublishingYear(ctx)); }

}  // namespace talven
