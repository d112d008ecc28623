/*
 * Compares the date-time conversions with fixed numbers and texts, under several time zones and
 * two text locales. The time zone and the text locale belong to the whole process, so a test sets
 * what it needs before comparing, and one that leaves the default puts it back for the tests after
 * it.
 */
#include "platform/datetime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/convert.h"

namespace {

// 1899-12-31 is day 1, so the first day of 1900 is 2. 18:00 is 18/24 of a day, hence the .75.
TEST(DateTime, CountsDaysFrom30December1899) {
  EXPECT_DOUBLE_EQ(platform::EncodeDate(1899, 12, 30), 0);
  EXPECT_DOUBLE_EQ(platform::EncodeDate(1900, 1, 1), 2);
  EXPECT_DOUBLE_EQ(platform::EncodeDate(2026, 12, 16), 46372);
  EXPECT_DOUBLE_EQ(platform::EncodeDateTime(2026, 12, 16, 18, 0, 0), 46372.75);
}

TEST(DateTime, DecodesBackToTheMillisecond) {
  double v = platform::EncodeDateTime(2024, 2, 29, 23, 59, 58, 250);
  platform::DateTimeParts p = platform::DecodeDateTime(v);
  EXPECT_EQ(p.year, 2024);
  EXPECT_EQ(p.month, 2);
  EXPECT_EQ(p.day, 29);
  EXPECT_EQ(p.hour, 23);
  EXPECT_EQ(p.minute, 59);
  EXPECT_EQ(p.second, 58);
  EXPECT_EQ(p.millisecond, 250);
  // A value a hair below midnight is the next day, not 23:59:59.999.
  platform::DateTimeParts q = platform::DecodeDateTime(46373 - 1e-10);
  // 1e-10 of a day is about 9 microseconds, so rounding to the millisecond must carry through the
  // time into the date, 16 to 17 December.
  EXPECT_EQ(q.day, 17);
  EXPECT_EQ(q.hour, 0);
}

// The offset is the one the time zone had on that day: summer time counts.
TEST(DateTime, IsoTextCarriesTheOffsetOfItsDay) {
  struct Case {
    const char* zone;
    double value;
    const char* text;
  };
  // POSIX zone strings count hours west of Greenwich as positive, so CET-1 is ahead of UTC and
  // gives +01:00, or +02:00 in July. The half-hour and quarter-hour zones check that the offset's
  // minutes are kept.
  const Case cases[] = {
      {"UTC0", platform::EncodeDateTime(2026, 12, 16, 6, 0, 2), "2026-12-16T06:00:02+00:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", platform::EncodeDateTime(2026, 12, 16, 6, 0, 2),
       "2026-12-16T06:00:02+01:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", platform::EncodeDateTime(2026, 7, 1, 23, 59, 59),
       "2026-07-01T23:59:59+02:00"},
      {"EST5EDT,M3.2.0,M11.1.0", platform::EncodeDateTime(2027, 1, 4, 7, 30, 0),
       "2027-01-04T07:30:00-05:00"},
      {"IST-5:30", platform::EncodeDateTime(2026, 12, 16, 0, 0, 0), "2026-12-16T00:00:00+05:30"},
      {"NPT-5:45", platform::EncodeDate(2026, 12, 16), "2026-12-16T00:00:00+05:45"},
      {"UTC0", 0, ""},
  };
  const char* before = std::getenv("TZ");
  // Copied before the loop because setenv() may invalidate what getenv() returned; `before` is
  // then only tested for null, to tell an unset TZ from an empty one.
  const std::string saved = before ? before : "";
  for (const Case& c : cases) {
    ::setenv("TZ", c.zone, 1);
    ::tzset();
    EXPECT_EQ(platform::IsoDateTimeText(c.value), c.text) << c.zone;
  }
  if (before)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

// A server's file times are UTC seconds: the local date-time converts to
// them as the zone had it that day.
TEST(DateTime, UnixSecondsOfALocalDateTime) {
  // The first two rows are one moment, as 11:00 CEST is 09:00 UTC; so are the last two, both
  // 10:15:30 UTC.
  const struct {
    const char* zone;
    double value;
    std::int64_t seconds;
  } cases[] = {
      {"UTC0", platform::EncodeDateTime(2026, 5, 10, 9, 0, 0), 1778403600},
      {"CET-1CEST,M3.5.0,M10.5.0/3", platform::EncodeDateTime(2026, 5, 10, 11, 0, 0), 1778403600},
      {"CET-1CEST,M3.5.0,M10.5.0/3", platform::EncodeDateTime(2027, 1, 4, 11, 15, 30), 1799057730},
      {"EST5EDT,M3.2.0,M11.1.0", platform::EncodeDateTime(2027, 1, 4, 5, 15, 30), 1799057730},
  };
  const char* before = std::getenv("TZ");
  const std::string saved = before ? before : "";
  for (const auto& c : cases) {
    ::setenv("TZ", c.zone, 1);
    ::tzset();
    EXPECT_EQ(platform::UnixFromDateTime(c.value), c.seconds) << c.zone;
    EXPECT_EQ(platform::UnixFromDateTime(platform::DateTimeFromUnix(c.seconds, 0)), c.seconds);
  }
  if (before)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

TEST(DateTime, TextsFollowTheTextLocale) {
  ASSERT_TRUE(platform::SetTextLocale("C"));
  double v = platform::EncodeDateTime(2026, 5, 10, 14, 3, 9);
  EXPECT_EQ(platform::DateText(v), "05/10/26");
  EXPECT_EQ(platform::TimeText(v), "14:03:09");
  EXPECT_EQ(platform::FloatText(46152.5), "46152.5");
  EXPECT_EQ(platform::FloatText(46152), "46152");
  // Fifteen significant digits leave ten after the separator here, so the final 1 is rounded away.
  EXPECT_EQ(platform::FloatText(46152.58543981481), "46152.5854398148");
}

TEST(DateTime, DecimalSeparatorOfTheLocaleIsUsedBothWays) {
  if (!platform::SetTextLocale("de_DE.UTF-8")) GTEST_SKIP() << "no de_DE locale here";
  EXPECT_EQ(platform::FloatText(46152.5), "46152,5");
  EXPECT_DOUBLE_EQ(platform::StrToFloat("46152,25"), 46152.25);
  platform::SetTextLocale("C");
}

}  // namespace
