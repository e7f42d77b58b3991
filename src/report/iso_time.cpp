/*
 * Writes a local time with its UTC offset as ISO 8601 text and turns such text back into seconds
 * since 1970 UTC. Reading is strict: fixed positions, checked separators and real calendar dates,
 * with nullopt for anything else.
 */
#include "report/iso_time.h"

#include <cstdlib>

#include "base/text.h"

namespace talven {

namespace {

// Days from 1970-01-01 to the date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, so the leap day comes last and shifts no later month.
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(year - era * 400);
  const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day number of 1970-01-01 in this count: era 4 gives 584388 and day 135080 within
  // it the rest, so that date yields 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12, as it is used as an index.
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// The number of `width` digits at `pos`, or -1.
int DigitsAt(std::string_view text, std::size_t pos, std::size_t width) {
  if (pos + width > text.size()) return -1;
  int value = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::string IsoTime(const LocalTime& t) {
  int offset = t.utcOffsetMinutes;
  // Taken before the sign is dropped, so -30 minutes is written as -00:30.
  char sign = offset < 0 ? '-' : '+';
  offset = std::abs(offset);
  return Format("%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second, sign,
                offset / 60, offset % 60);
}

std::optional<std::int64_t> IsoTimeSeconds(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS then Z or +HH:MM / -HH:MM
  if (text.size() != 20 && text.size() != 25) return std::nullopt;
  int year = DigitsAt(text, 0, 4), month = DigitsAt(text, 5, 2), day = DigitsAt(text, 8, 2);
  int hour = DigitsAt(text, 11, 2), minute = DigitsAt(text, 14, 2), second = DigitsAt(text, 17, 2);
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') return std::nullopt;
  // A field that is not all digits is -1 and fails its range. The month is tested before
  // DaysInMonth uses it. Second 60 is allowed for a leap second and counts as the next minute's
  // second 0.
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 60)
    return std::nullopt;
  int offset = 0;
  if (text.size() == 20) {
    if (text[19] != 'Z') return std::nullopt;
  } else {
    int oh = DigitsAt(text, 20, 2), om = DigitsAt(text, 23, 2);
    if ((text[19] != '+' && text[19] != '-') || text[22] != ':' || oh < 0 || oh > 23 || om < 0 || om > 59)
      return std::nullopt;
    offset = (oh * 60 + om) * (text[19] == '-' ? -1 : 1);
  }
  std::int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // Subtracting the offset gives UTC: 2026-01-01T01:00:00+01:00 becomes 1767225600, midnight UTC.
  return days * 86400 + hour * 3600 + minute * 60 + second - offset * 60;
}

}  // namespace talven
