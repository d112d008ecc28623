/*
 * Checks how a date is split into calendar parts and how a rule's BY parts are compared with them.
 * CivilDayOf supplies the day that the DayPasses cases judge, so a fault in the first can show in
 * both.
 */
#include "scheduling/rule_parts.h"

#include <gtest/gtest.h>

#include "platform/datetime.h"

namespace {

using platform::EncodeDate;
using scheduling::CivilDayOf;

// The time of day must not matter: 31 December 2024 plus 0.999 is still day 366.
TEST(CivilDayOf, DatePartsAsLibicalCountsThem) {
  const struct {
    double date;
    int year, month, day, yearDay, weekday;  // weekday 1 is Sunday
  } cases[] = {
      {EncodeDate(1899, 12, 30), 1899, 12, 30, 364, 7},
      {EncodeDate(2026, 1, 1) + 0.75, 2026, 1, 1, 1, 5},
      {EncodeDate(2024, 2, 29), 2024, 2, 29, 60, 5},
      {EncodeDate(2024, 12, 31) + 0.999, 2024, 12, 31, 366, 3},
      {EncodeDate(2044, 2, 29), 2044, 2, 29, 60, 2},
  };
  for (const auto& c : cases) {
    const scheduling::CivilDay d = CivilDayOf(c.date);
    EXPECT_EQ(d.year, c.year);
    EXPECT_EQ(d.month, c.month);
    EXPECT_EQ(d.day, c.day);
    EXPECT_EQ(d.yearDay, c.yearDay) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(d.weekday, c.weekday) << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(DayPasses, ComparesTheDatePartsLiterally) {
  // Also the last day and the last Thursday of its month, so the cases with -1 and -1TH would pass
  // if negative parts were counted from the end.
  const scheduling::CivilDay leapDay = CivilDayOf(EncodeDate(2024, 2, 29));  // a Thursday
  const struct {
    const char* rule;
    bool passes;
  } cases[] = {
      {"FREQ=HOURLY", true},
      {"FREQ=HOURLY;BYMONTH=2;BYMONTHDAY=29", true},
      {"FREQ=HOURLY;BYMONTH=3", false},
      {"FREQ=HOURLY;BYMONTHDAY=-1", false},  // libical never matches it here
      {"FREQ=HOURLY;BYYEARDAY=60", true},
      {"FREQ=HOURLY;BYYEARDAY=61", false},
      {"FREQ=HOURLY;BYDAY=TH", true},
      {"FREQ=HOURLY;BYDAY=-1TH", false},
      {"FREQ=HOURLY;BYDAY=MO,TH;BYMONTH=1,2", true},
      {"RSCALE=HEBREW;FREQ=HOURLY;BYMONTH=5", true},  // another calendar: not judged
  };
  for (const auto& c : cases) {
    icalrecurrencetype rule = icalrecurrencetype_from_string(c.rule);
    EXPECT_EQ(scheduling::DayPasses(rule, leapDay), c.passes) << c.rule;
    // libical allocates rscale while parsing, and the caller has to free it.
    icalmemory_free_buffer(rule.rscale);
  }
}

}  // namespace
