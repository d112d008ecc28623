#include "scheduling/timing.h"

#include <gtest/gtest.h>

#include "platform/convert.h"
#include "platform/datetime.h"

namespace {

struct TimingCase {
  const char* timing;
  double offsetDays;
};

TEST(NotifyDateFromTiming, MovesTheBaseByHoursAndDays) {
  const double base = platform::EncodeDateTime(2026, 5, 10, 14, 0, 0);
  const TimingCase cases[] = {
      {"2 days before", -2},
      {"3 hrs after", 3.0 / 24},
      {"1 hrs 2 days before", -2 - 1.0 / 24},
      {"", 0},
      {"12 hrs", 0.5},
      {"3 days after", 3},
      {"3 days", 3},
      {"6 hrs 1 days after", 1.25},
  };
  for (const TimingCase& c : cases)
    EXPECT_DOUBLE_EQ(scheduling::NotifyDateFromTiming(base, c.timing), base + c.offsetDays)
        << c.timing;
}

TEST(NotifyDateFromTiming, RefusesWordsForNumbers) {
  const char* bad[] = {"two days before", "1 days 6 hrs after", "hrs"};
  for (const char* timing : bad)
    EXPECT_THROW(scheduling::NotifyDateFromTiming(46000, timing), platform::ConvertError) << timing;
}

TEST(ParseTiming, KeepsTheDirectionSeparate) {
  scheduling::Timing t = scheduling::ParseTiming("12 hrs 2 days before");
  EXPECT_DOUBLE_EQ(t.hours, 12);
  EXPECT_DOUBLE_EQ(t.days, 2);
  EXPECT_TRUE(t.before);
}

}  // namespace
