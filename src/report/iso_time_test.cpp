/*
 * Checks the report time writer and reader against fixed moments, then against the real clock
 * through the platform layer. The clock test changes the process-wide TZ variable and puts it back
 * before its first check, so a failed check leaves the zone as it was.
 */
#include "report/iso_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/posix_platform.h"

namespace talven {
namespace {

TEST(IsoTime, WrittenWithTheOffsetAndReadAsTheMoment) {
  EXPECT_EQ(IsoTime(LocalTime{2027, 1, 4, 1, 6, 30, 5, 60}), "2027-01-04T06:30:05+01:00");
  EXPECT_EQ(IsoTime(LocalTime{1999, 12, 31, 5, 23, 59, 59, -330}), "1999-12-31T23:59:59-05:30");
  EXPECT_EQ(IsoTimeSeconds("1970-01-01T00:00:00Z"), 0);
  EXPECT_EQ(IsoTimeSeconds("1970-01-01T01:00:00+01:00"), 0);
  EXPECT_EQ(IsoTimeSeconds("2000-03-01T00:00:00+00:00"), 951868800);
  // 23:59:59 at -05:30 is 05:29:59 UTC on the next day: 946684800 + 19799 = 946704599.
  EXPECT_EQ(IsoTimeSeconds("1999-12-31T23:59:59-05:30"), 946704599);
  EXPECT_EQ(IsoTimeSeconds(IsoTime(LocalTime{2024, 2, 29, 4, 12, 0, 0, 120})), 1709200800);
}

TEST(IsoTime, AnythingElseIsNoTime) {
  const char* cases[] = {"",
                         "2027-01-04",
                         "2027-01-04T06:30:05",
                         "2027-13-04T06:30:05Z",
                         "2027-02-29T06:30:05Z",
                         "2027-01-04T24:00:00Z",
                         "2027-01-04T06:30:05+1:00",
                         "2027-01-04 06:30:05Z",
                         "2027-01-04T06:30:05+01:00x",
                         "20x7-01-04T06:30:05Z"};
  for (const char* text : cases) EXPECT_FALSE(IsoTimeSeconds(text)) << text;
}

// The clock's local time and offset name the moment it is, in a zone east
// of UTC by a fraction of an hour (a POSIX zone text, no zone files needed).
TEST(IsoTime, TheClockSaysItsOffset) {
  const char* old = std::getenv("TZ");
  // Copied, because setenv may invalidate the text getenv pointed to.
  std::string saved = old ? old : "";
  // POSIX counts the offset westward, so -5:30 means 330 minutes east of UTC.
  setenv("TZ", "XST-5:30", 1);
  tzset();
  PosixPlatform platform;
  LocalTime now = platform.Now();
  std::time_t moment = std::time(nullptr);
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  EXPECT_EQ(now.utcOffsetMinutes, 330);
  std::optional<std::int64_t> seconds = IsoTimeSeconds(IsoTime(now));
  ASSERT_TRUE(seconds);
  // The clock is read twice, so a second may pass between the readings.
  EXPECT_LE(std::abs(*seconds - static_cast<std::int64_t>(moment)), 2);
}

}  // namespace
}  // namespace talven
