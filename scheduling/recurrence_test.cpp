#include "scheduling/recurrence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/datetime.h"
#include "scheduling/series_dates.h"

namespace {

using platform::EncodeDate;
using platform::EncodeDateTime;
using scheduling::Recurrence;
using scheduling::RuleError;
using scheduling::SeriesDates;

std::vector<double> Occurrences(const std::string& rule, double start, double end) {
  Recurrence r(rule);
  r.SetSpan(start, end);
  return r.Generate();
}

std::vector<double> DailyAt9(std::initializer_list<int> days) {
  std::vector<double> out;
  for (int d : days) out.push_back(EncodeDateTime(2026, 1, d, 9, 0, 0));
  return out;
}

struct FormCase {
  const char* text;
  std::vector<double> expected;  // occurrences from Jan 1 09:00 to Jan 6
};

TEST(Recurrence, ReadsTheRuleTextForms) {
  const double start = EncodeDateTime(2026, 1, 1, 9, 0, 0);
  const double end = EncodeDate(2026, 1, 6);
  const FormCase cases[] = {
      {"FREQ=DAILY", DailyAt9({1, 2, 3, 4, 5})},
      {"RRULE:FREQ=DAILY", DailyAt9({1, 2, 3, 4, 5})},
      {"rrule:FREQ=DAILY;INTERVAL=2", DailyAt9({1, 3, 5})},
      {"RRULE:FREQ=DAILY;COUNT=3", DailyAt9({1, 2, 3})},
      {"RSCALE=GREGORIAN;FREQ=DAILY;COUNT=2", DailyAt9({1, 2})},
      {"FREQ=DAILY;UNTIL=20260103T090000", DailyAt9({1, 2, 3})},
      {"RRULE:FREQ=DAILY EXDATE:20260103T090000", DailyAt9({1, 2, 4, 5})},
      {"RRULE:FREQ=DAILY\r\nEXDATE:20260103T090000,20260105T090000", DailyAt9({1, 2, 4})},
      {"RRULE:FREQ=DAILY\nEXDATE;VALUE=DATE:20260102\nEXDATE:20260104T090000Z",
       DailyAt9({1, 3, 5})},
      {"FREQ=DAILY EXDATE:20260102T000000/20260103T235959", DailyAt9({1, 4, 5})},
      // An EXDATE at another time of day excludes nothing.
      {"FREQ=DAILY EXDATE:20260102T100000", DailyAt9({1, 2, 3, 4, 5})},
      {"  RRULE:FREQ=WEEKLY;BYDAY=MO,FR \n", DailyAt9({2, 5})},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Occurrences(c.text, start, end), c.expected);
  }
}

TEST(Recurrence, RuleEndIsTheUntilOfTheRule) {
  EXPECT_EQ(Recurrence("FREQ=DAILY").RuleEnd(), 0);
  EXPECT_EQ(Recurrence("FREQ=DAILY;COUNT=4").RuleEnd(), 0);
  EXPECT_EQ(Recurrence("RRULE:FREQ=WEEKLY;UNTIL=20270301").RuleEnd(), EncodeDate(2027, 3, 1));
  EXPECT_EQ(Recurrence("FREQ=WEEKLY;UNTIL=20270301T153000Z").RuleEnd(),
            EncodeDateTime(2027, 3, 1, 15, 30, 0));
}

TEST(Recurrence, RefusesWhatIsNotARule) {
  const char* bad[] = {
      "",
      "Every day",
      "FREQ=FORTNIGHTLY",
      "FREQ=DAILY;INTERVAL=x",
      "RRULE:FREQ=DAILY RRULE:FREQ=WEEKLY",
      "FREQ=DAILY EXDATE:tomorrow",
      "FREQ=DAILY EXDATE20260101",
      "EXDATE:20260101T090000",
  };
  for (const char* text : bad) EXPECT_THROW(Recurrence{text}, RuleError) << text;
  // libical judges some rules only against their start.
  Recurrence impossible("FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30");
  impossible.SetSpan(EncodeDate(2026, 1, 1), EncodeDate(2027, 1, 1));
  EXPECT_THROW(impossible.Generate(), RuleError);
  EXPECT_THROW(impossible.Around(EncodeDate(2026, 6, 1), EncodeDate(2026, 6, 3)), RuleError);
  EXPECT_THROW(scheduling::ComputeSeriesDates("FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30",
                                              EncodeDate(2026, 1, 1), EncodeDate(2026, 6, 3),
                                              EncodeDate(2026, 6, 1)),
               RuleError);
}

// A whole span generated at once, as the plain loops read it.
struct PlainSpan {
  double start, end;
  std::vector<double> occurrences;
};

PlainSpan Generated(const std::string& rule, double start) {
  Recurrence r(rule);
  double end = r.RuleEnd();
  if (end == 0) end = start + scheduling::kDefaultSpanDays;
  r.SetSpan(start, end);
  return {start, end, r.Generate()};
}

// The dates as the plain loops compute them, looking at every occurrence.
SeriesDates PlainSeriesDates(const PlainSpan& span, double today, double limit) {
  SeriesDates dates;
  dates.required = span.end;
  for (double d : span.occurrences)
    if (d >= today && d < dates.required) dates.required = d;
  dates.due = span.start;
  for (double d : span.occurrences)
    if (d < limit && d >= dates.due) dates.due = d;
  return dates;
}

TEST(SeriesDates, MatchTheFullWalkOnATableOfRulesAndDays) {
  const char* rules[] = {
      "FREQ=DAILY",
      "RRULE:FREQ=DAILY;INTERVAL=3",
      "FREQ=DAILY;BYDAY=MO,WE,FR",
      "FREQ=DAILY;INTERVAL=2;BYHOUR=8,17",
      "FREQ=WEEKLY",
      "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH",
      "FREQ=WEEKLY;INTERVAL=3;BYDAY=SU;WKST=SU",
      "FREQ=MONTHLY",
      "FREQ=MONTHLY;BYMONTHDAY=31",
      "FREQ=MONTHLY;BYMONTHDAY=-1",
      "FREQ=MONTHLY;INTERVAL=3;BYDAY=2TU",
      "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1",
      "FREQ=YEARLY",
      "FREQ=YEARLY;INTERVAL=2;BYMONTH=3,9;BYMONTHDAY=1",
      "FREQ=HOURLY;INTERVAL=5;UNTIL=20230101",
      "FREQ=HOURLY;INTERVAL=7;BYSETPOS=1;BYMINUTE=0,30;UNTIL=20210601",
      "FREQ=MINUTELY;INTERVAL=90;UNTIL=20220601",
      "FREQ=DAILY;COUNT=200",
      "FREQ=WEEKLY;COUNT=30",
      "FREQ=MONTHLY;INTERVAL=2;UNTIL=20230615T120000",
      "FREQ=WEEKLY;UNTIL=20200101",
      "FREQ=DAILY;INTERVAL=4 EXDATE;VALUE=DATE:20220101,20220105,20220109",
      "FREQ=WEEKLY EXDATE:20210101T000000/20240101T000000",
  };
  const double starts[] = {
      EncodeDateTime(2020, 2, 29, 10, 0, 0),
      EncodeDate(2021, 1, 31),
      EncodeDateTime(2021, 12, 30, 23, 30, 0),
  };
  const int margins[] = {0, 2, 7};
  std::mt19937 random(20260510);
  for (const char* rule : rules) {
    for (double start : starts) {
      std::vector<double> todays = {std::floor(start) - 10, std::floor(start),
                                    std::floor(start) + 1, std::floor(start) + 3,
                                    std::floor(start) + 400, std::floor(start) + 3649,
                                    std::floor(start) + 3650, std::floor(start) + 3700};
      for (int i = 0; i < 6; ++i)
        todays.push_back(std::floor(start) + static_cast<double>(random() % 3700));
      const PlainSpan span = Generated(rule, start);
      for (double today : todays) {
        for (int margin : margins) {
          SCOPED_TRACE(std::string(rule) + " start " + platform::FloatText(start) + " today " +
                       platform::FloatText(today) + " margin " + std::to_string(margin));
          SeriesDates plain = PlainSeriesDates(span, today, today - margin);
          SeriesDates fast = scheduling::ComputeSeriesDates(rule, start, today, today - margin);
          EXPECT_EQ(fast.required, plain.required);
          EXPECT_EQ(fast.due, plain.due);
        }
      }
    }
  }
}

// The walk stays near today: its cost does not grow with the age of the series.
TEST(Recurrence, WalksOnlyNearTheWindow) {
  const char* rules[] = {"FREQ=DAILY", "FREQ=WEEKLY;BYDAY=MO,TH", "FREQ=MONTHLY;BYMONTHDAY=15",
                         "FREQ=YEARLY", "FREQ=HOURLY;INTERVAL=5"};
  const double today = EncodeDate(2026, 5, 10);
  for (const char* rule : rules) {
    long steps[2];
    const double ages[] = {365, 9 * 365};
    for (int i = 0; i < 2; ++i) {
      Recurrence r(rule);
      const double start = today - ages[i] + 0.375;
      r.SetSpan(start, start + scheduling::kDefaultSpanDays);
      scheduling::Window w = r.Around(today - 2, today);
      ASSERT_TRUE(w.firstFrom && w.lastBefore) << rule;
      steps[i] = r.Steps();
    }
    EXPECT_LE(steps[1], steps[0] + 1) << rule;
    EXPECT_LT(steps[1], 20) << rule;
  }
}

}  // namespace
