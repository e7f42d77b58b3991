/*
 * Defines the constant weekday and month tables and two lookups that use the month number directly
 * as the row index of the month table.
 */
#include "base/calendar_names.h"

namespace talven {

const std::array<WeekdayRow, 8> kWeekdayTable = {{
    {"Sunday", "SUN", 0},
    {"Monday", "MON", 1},
    {"Tuesday", "TUE", 2},
    {"Wednesday", "WED", 3},
    {"Thursday", "THU", 4},
    {"Friday", "FRI", 5},
    {"Saturday", "SAT", 6},
    {nullptr, nullptr, 99},
}};

// Rows must stay in this order, because the lookups do not search: 9 reads row 9, September.
const std::array<MonthRow, 14> kMonthTable = {{
    {"January", "Jan", 0},
    {"January", "Jan", 1},
    {"February", "Feb", 2},
    {"March", "Mar", 3},
    {"April", "Apr", 4},
    {"May", "May", 5},
    {"June", "Jun", 6},
    {"July", "Jul", 7},
    {"August", "Aug", 8},
    {"September", "Sep", 9},
    {"October", "Oct", 10},
    {"November", "Nov", 11},
    {"December", "Dec", 12},
    {nullptr, nullptr, 99},
}};

// The range is checked before the cast, so a negative month cannot become a huge index.
const char* MonthName(int month) {
  return (month >= 1 && month <= 12) ? kMonthTable[static_cast<std::size_t>(month)].name : kMonthTable[0].name;
}

const char* MonthAbbreviation(int month) {
  return (month >= 1 && month <= 12) ? kMonthTable[static_cast<std::size_t>(month)].abbreviation
                                     : kMonthTable[0].abbreviation;
}

}  // namespace talven
