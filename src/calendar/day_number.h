// Day numbers of nodelist editions and the date of this week's publishing day.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/calendar_names.h"
#include "core/run_context.h"

namespace talven {

struct CalendarDate {
  std::uint8_t day = 1;
  std::uint8_t month = 1;
  std::uint16_t year = 1980;
  std::uint8_t weekday = 0;
};

// Divisible by 4: the network's calendar has no century exception.
bool IsLeapYear(int year);

// Day of the year (1 = January 1); 0 for a month outside 1..12.
int DayOfYear(const CalendarDate& date);

// The index of the PUBLISH weekday in kWeekdayTable, 7 when it matches none.
int PublishingWeekday(const ControlSettings& settings);

CalendarDate Today(RunContext& ctx);

// 1 asks for this week's publishing day, anything else for today. At the
// year's end, when the publishing day falls in January, the January day's
// number is given (Friday, January 3 is 3 on December 31 too).
int GetDayNumber(RunContext& ctx, int which);

// Moves the date forward 0..6 days to this week's publishing day; the
// weekday field is left as it was.
void AdvanceToPublishingDay(const ControlSettings& settings, CalendarDate& date);

// Last week's edition number for this week's number `thisWeek`: 7 less,
// wrapping into the year before `publishingYear` (365 or 366 days).
int LastWeekDayNumber(int thisWeek, int publishingYear);

// The year of this week's publishing day (next year when it falls in January
// while today is in December).
int PublishingYear(RunContext& ctx);

// Last week's edition number, from GetDayNumber(1) and the publishing year.
int LastWeekDayNumber(RunContext& ctx);

}  // namespace talven
