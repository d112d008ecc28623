#include "scheduling/rule_parts.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/datetime.h"

namespace scheduling {
namespace {

bool Has(const short* parts) { return parts[0] != ICAL_RECURRENCE_ARRAY_MAX; }

template <class Match>
bool Any(const short* parts, Match match) {
  for (int i = 0; parts[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
    if (match(parts[i])) return true;
  return false;
}

bool Gregorian(const icalrecurrencetype& rule) {
  return !rule.rscale || strcasecmp(rule.rscale, "GREGORIAN") == 0;
}

bool LeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
}

int DaysInYear(int year) { return LeapYear(year) ? 366 : 365; }

// Day `v` of a stretch of `length` days, counted from its end when negative.
bool CountedDay(short v, int day, int length) { return v > 0 ? day == v : day == length + 1 + v; }

// Whether the `day`-th day of a stretch is the n-th of its weekday there
// (counted from the end when n is negative).
bool NthWeekday(int n, int day, int length) {
  return n > 0 ? (day - 1) / 7 + 1 == n : (length - day) / 7 + 1 == -n;
}

bool InMonths(const icalrecurrencetype& rule, const CivilDay& d) {
  return !Has(rule.by_month) || Any(rule.by_month, [&](short m) { return m == d.month; });
}

// MONTHLY and YEARLY rules expand their day parts: whether `d` is in the
// set of its month or year. A numbered weekday counts within the month,
// or within the year for a YEARLY rule without BYMONTH.
bool InExpandedSet(const icalrecurrencetype& rule, const CivilDay& d) {
  if (!InMonths(rule, d)) return false;
  const int monthLength = DaysInMonth(d.year, d.month);
  if (Has(rule.by_month_day) &&
      !Any(rule.by_month_day, [&](short v) { return CountedDay(v, d.day, monthLength); }))
    return false;
  const bool withinMonth = rule.freq == ICAL_MONTHLY_RECURRENCE || Has(rule.by_month);
  return !Has(rule.by_day) || Any(rule.by_day, [&](short v) {
    if (static_cast<int>(icalrecurrencetype_day_day_of_week(v)) != d.weekday) return false;
    const int n = icalrecurrencetype_day_position(v);
    if (n == 0) return true;
    return withinMonth ? NthWeekday(n, d.day, monthLength)
                       : NthWeekday(n, d.yearDay, DaysInYear(d.year));
  });
}

// The years 2000 to 2027 hold every kind of year (leap or not, beginning on
// each weekday), so a pattern of days that none of them holds never occurs.
// Calls visit(day) for each of their days until it returns true.
template <class Visit>
bool AnyDay(Visit visit) {
  int weekday = 7;  // 1 January 2000 was a Saturday
  for (int year = 2000; year < 2028; ++year) {
    int yearDay = 0;
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= DaysInMonth(year, month); ++day) {
        if (visit(CivilDay{year, month, day, ++yearDay, weekday})) return true;
        weekday = weekday % 7 + 1;
      }
    }
  }
  return false;
}

std::string LimitedNeverMatches(const icalrecurrencetype& rule) {
  if (AnyDay([&](const CivilDay& d) { return DayPasses(rule, d); })) return "";
  return "no date passes its BYMONTH, BYMONTHDAY, BYYEARDAY and BYDAY parts (at this frequency "
         "a negative day or a numbered weekday never matches)";
}

// libical picks BYSETPOS among the days of each month or year.
std::string ExpandedNeverMatches(const icalrecurrencetype& rule) {
  const bool monthly = rule.freq == ICAL_MONTHLY_RECURRENCE;
  // Sets that depend on the series start, or on parts judged only by libical.
  if (!Has(rule.by_month_day) && !Has(rule.by_day)) return "";
  if (Has(rule.by_year_day) || Has(rule.by_week_no)) return "";
  int needed = 1;
  if (Has(rule.by_set_pos)) {
    needed = 366;
    Any(rule.by_set_pos, [&](short v) {
      needed = std::min(needed, std::abs(static_cast<int>(v)));
      return false;
    });
  }
  int period = -1, size = 0;
  bool matched = false;
  if (AnyDay([&](const CivilDay& d) {
        const int p = monthly ? d.year * 12 + d.month : d.year;
        if (p != period) {
          period = p;
          size = 0;
        }
        if (InExpandedSet(rule, d)) {
          ++size;
          matched = true;
        }
        return size >= needed;
      }))
    return "";
  if (!matched) return "no date matches its BYMONTH, BYMONTHDAY and BYDAY parts";
  return std::string("its BYSETPOS asks for more days than any ") + (monthly ? "month" : "year") +
         " holds";
}

}  // namespace

CivilDay CivilDayOf(double date) {
  const double day = std::floor(date);
  const platform::DateTimeParts p = platform::DecodeDateTime(day);
  // Day 0, 30 December 1899, was a Saturday (7).
  const long sinceSaturday = (static_cast<long>(day) % 7 + 7) % 7;
  return {p.year, p.month, p.day, static_cast<int>(day - platform::EncodeDate(p.year, 1, 1)) + 1,
          static_cast<int>((sinceSaturday + 6) % 7) + 1};
}

bool DayPasses(const icalrecurrencetype& rule, const CivilDay& d) {
  if (!Gregorian(rule)) return true;
  // A numbered weekday's code is never a plain weekday's.
  return InMonths(rule, d) &&
         (!Has(rule.by_month_day) || Any(rule.by_month_day, [&](short v) { return v == d.day; })) &&
         (!Has(rule.by_year_day) ||
          Any(rule.by_year_day, [&](short v) { return v == d.yearDay; })) &&
         (!Has(rule.by_day) || Any(rule.by_day, [&](short v) { return v == d.weekday; }));
}

std::string WhyNeverMatches(const icalrecurrencetype& rule) {
  if (!Gregorian(rule)) return "";
  switch (rule.freq) {
    case ICAL_YEARLY_RECURRENCE:
    case ICAL_MONTHLY_RECURRENCE:
      return ExpandedNeverMatches(rule);
    case ICAL_WEEKLY_RECURRENCE:
      return "";  // every month has every weekday
    default:
      return LimitedNeverMatches(rule);
  }
}

}  // namespace scheduling
