// The names of the weekdays and months as the control file, the log and
// the messages write them.
#pragma once

#include <array>

namespace talven {

struct WeekdayRow {
  const char* name;          // "Sunday"; nullptr in the end row
  const char* abbreviation;  // "SUN"
  int number;                // 0 = Sunday; 99 in the end row
};
extern const std::array<WeekdayRow, 8> kWeekdayTable;

struct MonthRow {
  const char* name;
  const char* abbreviation;
  int number;
};
// Row 0 repeats January with the number 0; rows 1..12 are the months; row 13 ends the table.
extern const std::array<MonthRow, 14> kMonthTable;

const char* MonthName(int month);          // full name; "January" for an out-of-range month
const char* MonthAbbreviation(int month);  // "Jan".."Dec"

}  // namespace talven
