/*
 * Exercises the recurrence code from text parsing to the search around a given day, and holds its
 * results against slower or independent answers. Small cases compare with hand-written dates.
 * Larger tables compare ComputeSeriesDates with plain loops over a whole generated span, and
 * sub-daily rules compare with a single uninterrupted libical iterator. PlainSeriesDates turns
 * either kind of occurrence list into the same two dates, so the comparisons share one definition
 * of the answer. In each walk SetSpan comes before Generate or Around, because the start and end
 * it stores drive them.
 */
#include "scheduling/recurrence.h"

#include <gtest/gtest.h>
#include <libical/ical.h>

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

// A RuleError from parsing or walking passes straight through to the caller. Occurrences at
// exactly `end` are kept, since a walk stops only at values greater than the span end.
std::vector<double> Occurrences(const std::string& rule, double start, double end) {
  Recurrence r(rule);
  r.SetSpan(start, end);
  return r.Generate();
}

// The numbers are days of January 2026. The doubles can be compared exactly with generated ones
// because FromIcal builds its values with the same EncodeDateTime from the same components.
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
  // Midnight on the 6th lies before that day's 09:00 occurrence, so an unrestricted daily rule
  // yields five dates, the 1st to the 5th. January 1 is a Thursday, which puts the weekly MO,FR
  // case on the 2nd and the 5th.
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

// RuleEnd needs no SetSpan: it reads the UNTIL that the constructor parsed. COUNT also ends a
// series but gives no date, hence 0. A date-only UNTIL becomes midnight, and a trailing Z does not
// shift the time.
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
  // These fail in the constructor, at different points: empty text and a lone EXDATE leave no
  // rule, a second RRULE is refused while splitting, and an EXDATE without a colon fails after the
  // rule itself was read.
  for (const char* text : bad) EXPECT_THROW(Recurrence{text}, RuleError) << text;
  // libical judges some rules only against their start.
  const char* refused = "FREQ=YEARLY;BYYEARDAY=366;BYMONTH=12";
  // Construction stays outside EXPECT_THROW because it has to succeed. The refusal comes from
  // OpenIterator, which needs the start that SetSpan supplies, so it shows up in Generate and
  // Around instead.
  Recurrence late(refused);
  late.SetSpan(EncodeDate(2026, 1, 1), EncodeDate(2027, 1, 1));
  EXPECT_THROW(late.Generate(), RuleError);
  EXPECT_THROW(late.Around(EncodeDate(2026, 6, 1), EncodeDate(2026, 6, 3)), RuleError);
  EXPECT_THROW(scheduling::ComputeSeriesDates(refused, EncodeDate(2026, 1, 1),
                                              EncodeDate(2026, 6, 3), EncodeDate(2026, 6, 1)),
               RuleError);
}

// Rules whose BY parts no date can match, as libical reads them. libical
// would search for a match until the year 2582 (13 s and more in one call
// for the sub-daily ones), so they are refused before any walk.
TEST(Recurrence, RefusesRulesThatCanNeverOccur) {
  // Some entries depend on how positions are counted. The dates 1, 2 and 3 hold at most one
  // Monday, so BYSETPOS=2 finds nothing. With BYHOUR=9,10 five Mondays would make ten day and hour
  // pairs, yet -6 is still impossible: the position counts days here.
  const char* never[] = {
      "FREQ=HOURLY;BYMONTH=2;BYMONTHDAY=30",
      "RRULE:FREQ=MINUTELY;BYMONTH=4,6,9,11;BYMONTHDAY=31",
      "FREQ=SECONDLY;BYYEARDAY=1;BYMONTHDAY=2",
      "FREQ=HOURLY;BYYEARDAY=60;BYMONTH=1",
      "FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30",
      // At a day's frequency or finer libical compares these literally.
      "FREQ=HOURLY;BYMONTHDAY=-1",
      "FREQ=DAILY;BYYEARDAY=-1",
      "FREQ=DAILY;BYDAY=1MO",
      "FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=30",
      "FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=-31",
      "FREQ=MONTHLY;BYDAY=6MO",
      "FREQ=MONTHLY;BYDAY=MO;BYSETPOS=6",
      "FREQ=MONTHLY;BYDAY=MO;BYHOUR=9,10;BYSETPOS=-6",
      "FREQ=MONTHLY;BYMONTHDAY=1,2,3;BYDAY=MO;BYSETPOS=2",
      "FREQ=YEARLY;BYMONTH=4;BYMONTHDAY=31",
      "FREQ=YEARLY;BYMONTH=2;BYDAY=-6MO",
      "FREQ=YEARLY;BYDAY=54MO",
  };
  for (const char* text : never) {
    // A try block rather than EXPECT_THROW gives access to the message. ADD_FAILURE is not fatal,
    // so the remaining rules are still checked.
    try {
      Recurrence r(text);
      ADD_FAILURE() << text << " was accepted";
    } catch (const RuleError& e) {
      // An unreadable rule also throws RuleError. The prefix proves that the refusal came from the
      // WhyNeverMatches check and not from the parser.
      EXPECT_NE(std::string(e.what()).find("it can never occur: "), std::string::npos)
          << text << ": " << e.what();
    }
  }
}

// Every walk ends after a bounded number of libical steps: a rule that
// needs more is refused for the day instead of holding up the tick.
TEST(Recurrence, StopsAWalkPastItsStepBudget) {
  const double start = EncodeDate(2026, 1, 1);
  const char* rules[] = {"FREQ=SECONDLY;COUNT=5000", "FREQ=DAILY"};
  for (const char* rule : rules) {
    Recurrence r(rule, 1000);
    r.SetSpan(start, start + scheduling::kDefaultSpanDays);
    // Opening an iterator and asking for an occurrence cost one step each. The first rule needs
    // over 5000 steps inside its first day, the second about one per day of the span, so both the
    // day-by-day walk and Walk are stopped.
    EXPECT_THROW(r.Generate(), scheduling::StepBudgetSpent) << rule;
    try {
      Recurrence again(rule, 1000);
      again.SetSpan(start, start + scheduling::kDefaultSpanDays);
      again.Generate();
    } catch (const RuleError& e) {
      // StepBudgetSpent derives from RuleError, so this handler receives it. If nothing were
      // thrown the handler would stay silent; the EXPECT_THROW above covers that case.
      EXPECT_STREQ(e.what(), "working out its dates takes more than 1000 steps");
    }
  }
  // The same rule within its budget.
  Recurrence r("FREQ=SECONDLY;COUNT=500", 1000);
  r.SetSpan(start, start + scheduling::kDefaultSpanDays);
  // This costs 502 steps: one to open the iterator, 500 for the occurrences, and one for the
  // 501st, at which the counter passes COUNT and ends the walk.
  EXPECT_EQ(r.Generate().size(), 500u);
}

// A whole span generated at once, as the plain loops read it.
struct PlainSpan {
  // `end` doubles as the answer for `required` when no occurrence qualifies, and `start` as the
  // answer for `due`.
  double start, end;
  std::vector<double> occurrences;
};

PlainSpan Generated(const std::string& rule, double start) {
  Recurrence r(rule);
  double end = r.RuleEnd();
  // 0 means the rule has no UNTIL. An UNTIL before the start is kept as it is: the span is then
  // empty, and the expected dates fall back to that UNTIL and to the start.
  if (end == 0) end = start + scheduling::kDefaultSpanDays;
  r.SetSpan(start, end);
  return {start, end, r.Generate()};
}

// The dates as the plain loops compute them, looking at every occurrence.
SeriesDates PlainSeriesDates(const PlainSpan& span, double today, double limit) {
  SeriesDates dates;
  // Starting from the span end, the loop keeps the smallest occurrence at or after today. For a
  // daily 09:00 series from January 1, today January 4 and limit January 2, `required` is January
  // 4 09:00 and `due` January 1 09:00.
  dates.required = span.end;
  for (double d : span.occurrences)
    if (d >= today && d < dates.required) dates.required = d;
  // The start is the fallback and also the lower bound, so a limit at or before the start leaves
  // `due` there.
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
  // With margin 0 the limit and today coincide and each occurrence falls on one side. A larger
  // margin leaves a gap, and an occurrence inside it counts for neither date.
  const int margins[] = {0, 2, 7};
  // The fixed seed makes the extra days repeatable. One generator serves the whole table, so
  // inserting a rule or start changes the days drawn for those after it.
  std::mt19937 random(20260510);
  for (const char* rule : rules) {
    for (double start : starts) {
      std::vector<double> todays = {std::floor(start) - 10,   std::floor(start),
                                    std::floor(start) + 1,    std::floor(start) + 3,
                                    std::floor(start) + 400,  std::floor(start) + 3649,
                                    std::floor(start) + 3650, std::floor(start) + 3700};
      for (int i = 0; i < 6; ++i)
        todays.push_back(std::floor(start) + static_cast<double>(random() % 3700));
      // The full walk is done once per rule and start, then reused for 14 days with 3 margins
      // each, 42 comparisons.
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

// Rare but possible: each keeps the answer of the full walk, the span end
// included when no occurrence falls into the span.
TEST(SeriesDates, KeepRareRules) {
  const double start = EncodeDateTime(2026, 1, 1, 9, 0, 0);
  const double today = EncodeDate(2026, 3, 10);
  const double end = start + scheduling::kDefaultSpanDays;
  // The 13:03 case shows the phase being kept. BYHOUR=13 anchors the series at January 1 2026
  // 13:00; February 29 2028 is 789 days, or 1136160 minutes, later. That leaves 4 when divided by
  // 7, so the next multiple comes 3 minutes after 13:00.
  const struct {
    const char* rule;
    double required;
  } cases[] = {
      {"FREQ=HOURLY;BYMONTH=2;BYMONTHDAY=29", EncodeDateTime(2028, 2, 29, 0, 0, 0)},
      {"FREQ=SECONDLY;INTERVAL=20;BYMONTH=2;BYMONTHDAY=29;BYHOUR=6;BYMINUTE=30",
       EncodeDateTime(2028, 2, 29, 6, 30, 0)},
      {"FREQ=MINUTELY;INTERVAL=7;BYMONTH=2;BYMONTHDAY=29;BYHOUR=13",
       EncodeDateTime(2028, 2, 29, 13, 3, 0)},
      {"FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29", EncodeDateTime(2028, 2, 29, 9, 0, 0)},
      {"FREQ=DAILY;BYMONTH=2;BYMONTHDAY=29;BYDAY=MO", end},  // next in 2044
      {"FREQ=HOURLY;BYMONTH=2;BYMONTHDAY=29;BYDAY=MO", end},
      {"FREQ=YEARLY;BYMONTH=2;BYDAY=5MO", end},
      {"FREQ=MONTHLY;BYMONTHDAY=31;BYMONTH=4,5", EncodeDateTime(2026, 5, 31, 9, 0, 0)},
      {"FREQ=MONTHLY;BYMONTHDAY=-1;BYMONTH=2", EncodeDateTime(2027, 2, 28, 9, 0, 0)},
      {"FREQ=MONTHLY;BYDAY=5MO", EncodeDateTime(2026, 3, 30, 9, 0, 0)},
      {"FREQ=MONTHLY;BYDAY=MO;BYSETPOS=-5", EncodeDateTime(2026, 6, 1, 9, 0, 0)},
      {"FREQ=MONTHLY;BYMONTHDAY=13;BYDAY=FR", EncodeDateTime(2026, 3, 13, 9, 0, 0)},
      {"FREQ=YEARLY;BYDAY=53MO", EncodeDateTime(2029, 12, 31, 9, 0, 0)},
      {"FREQ=WEEKLY;BYMONTH=2;BYDAY=MO", EncodeDateTime(2027, 2, 1, 9, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    const SeriesDates dates = scheduling::ComputeSeriesDates(c.rule, start, today, today - 2);
    // The plain walk below also runs through Recurrence and could share a mistake with it, so the
    // hand-written date serves as the independent check.
    EXPECT_EQ(platform::FloatText(dates.required), platform::FloatText(c.required));
    const SeriesDates plain = PlainSeriesDates(Generated(c.rule, start), today, today - 2);
    EXPECT_EQ(dates.required, plain.required);
    EXPECT_EQ(dates.due, plain.due);
  }
  // By the second, libical alone searches for minutes.
  EXPECT_EQ(scheduling::ComputeSeriesDates("FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=29", start, today,
                                           today - 2)
                .required,
            EncodeDate(2028, 2, 29));
}

// libical's own walk from the series start in one pass, which the
// day-by-day walk of sub-daily rules must reproduce.
std::vector<double> LibicalWalk(const char* rule, double start, double end) {
  // The rule goes to libical directly, so it must be a bare RRULE value without the "RRULE:"
  // prefix or EXDATE parts, which the Recurrence constructor would otherwise split off.
  const platform::DateTimeParts p = platform::DecodeDateTime(start);
  icaltimetype dtstart = icaltime_null_time();
  dtstart.year = p.year;
  dtstart.month = p.month;
  dtstart.day = p.day;
  dtstart.hour = p.hour;
  dtstart.minute = p.minute;
  dtstart.second = p.second;
  icalrecur_iterator* it = icalrecur_iterator_new(icalrecurrencetype_from_string(rule), dtstart);
  std::vector<double> out;
  // The condition assigns `t` before testing it. A null time ends a series that COUNT or UNTIL
  // limits; an open-ended one leaves through the break below.
  for (icaltimetype t; !icaltime_is_null_time(t = icalrecur_iterator_next(it));) {
    const double value = EncodeDateTime(t.year, t.month, t.day, t.hour, t.minute, t.second);
    if (value > end) break;
    out.push_back(value);
  }
  icalrecur_iterator_free(it);
  return out;
}

TEST(Recurrence, SubDailyRulesWalkedByTheDayKeepLibicalsOccurrences) {
  const char* rules[] = {
      "FREQ=HOURLY",
      "FREQ=HOURLY;INTERVAL=5",
      "FREQ=HOURLY;INTERVAL=30",
      "FREQ=HOURLY;BYMINUTE=0,30",
      "FREQ=HOURLY;INTERVAL=3;BYMINUTE=15,45;BYSECOND=0,30",
      "FREQ=HOURLY;INTERVAL=5;BYHOUR=4,20",
      "FREQ=HOURLY;INTERVAL=7;BYSETPOS=1;BYMINUTE=0,30",
      "FREQ=HOURLY;INTERVAL=11;BYDAY=SA,SU;BYMONTH=1,3",
      "FREQ=HOURLY;BYMONTH=2;BYMONTHDAY=29",
      "FREQ=HOURLY;BYYEARDAY=60,61;BYHOUR=8",
      "FREQ=HOURLY;COUNT=50;BYDAY=TU",
      "FREQ=HOURLY;INTERVAL=5;UNTIL=20200310T000000",
      "FREQ=MINUTELY;INTERVAL=90",
      "FREQ=MINUTELY;INTERVAL=7;BYMINUTE=3",
      "FREQ=MINUTELY;INTERVAL=13;BYHOUR=9;BYDAY=MO",
      "FREQ=MINUTELY;COUNT=300;INTERVAL=45",
      "FREQ=SECONDLY;INTERVAL=3600",
      "FREQ=SECONDLY;INTERVAL=7200;BYHOUR=1",  // never in phase: no occurrence
      "FREQ=SECONDLY;INTERVAL=270;BYHOUR=6;BYMINUTE=30,31;BYDAY=WE",
  };
  const double starts[] = {
      EncodeDateTime(2020, 2, 20, 10, 0, 0),
      EncodeDateTime(2020, 2, 29, 0, 0, 0),
      EncodeDateTime(2021, 12, 30, 23, 30, 17),
  };
  for (const char* rule : rules) {
    for (double start : starts) {
      SCOPED_TRACE(std::string(rule) + " start " + platform::FloatText(start));
      // The span stays at 45 days even for the rule with UNTIL, which simply runs dry earlier. It
      // crosses a leap day or a new year, depending on the start.
      const double end = start + 45;
      Recurrence r(rule);
      r.SetSpan(start, end);
      const std::vector<double> expected = LibicalWalk(rule, start, end);
      // Each day is walked by its own iterator, so the phase must survive the restart. For
      // INTERVAL=5 from February 20 10:00, the walk for the 22nd restarts 35 hours later, at 21:00
      // on the 21st, and next gives 02:00, as the unbroken walk does.
      EXPECT_EQ(r.Generate(), expected);
      const PlainSpan span{start, end, expected};
      for (double today = std::floor(start) - 1; today < end + 2; today += 4) {
        const SeriesDates plain = PlainSeriesDates(span, today, today - 2);
        // Steps add up over the life of an object and are not reset, so a new one gives each
        // search its full budget.
        Recurrence fresh(rule);
        fresh.SetSpan(start, end);
        const scheduling::Window w = fresh.Around(today - 2, today);
        // Around reports a missing side as an empty optional. The span end and, for the other
        // side, the start are filled in here to match PlainSeriesDates.
        EXPECT_EQ(w.firstFrom && *w.firstFrom < end ? *w.firstFrom : end, plain.required)
            << "today " << platform::FloatText(today);
        EXPECT_EQ(w.lastBefore ? *w.lastBefore : start, plain.due)
            << "today " << platform::FloatText(today);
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
      // The added 0.375 of a day puts the start at 09:00. Even the younger series begins a year
      // back, so the yearly rule has an occurrence before the limit.
      const double start = today - ages[i] + 0.375;
      r.SetSpan(start, start + scheduling::kDefaultSpanDays);
      scheduling::Window w = r.Around(today - 2, today);
      // A low step count means little if the search missed a side. The fatal assertion also keeps
      // the comparison below from reading a step count that was not stored.
      ASSERT_TRUE(w.firstFrom && w.lastBefore) << rule;
      steps[i] = r.Steps();
    }
    // For the daily rule the walk begins 3 days before the limit of May 8 and stops at May 10,
    // about seven steps, where walking the older series from its start would take over 3000. One
    // extra step is tolerated.
    EXPECT_LE(steps[1], steps[0] + 1) << rule;
    EXPECT_LT(steps[1], 20) << rule;
  }
}

}  // namespace
