// The BY parts of a recurrence rule judged without walking it. libical
// walks a rule step by step until one matches, so a rule that can never
// match (BYMONTH=2;BYMONTHDAY=30) keeps it busy for seconds inside a single
// call; such rules are found here first. Everything is judged as libical
// 3.0 reads the parts, not as RFC 5545 would have them.
#pragma once

#include <libical/ical.h>

#include <string>

namespace scheduling {

// One calendar day; weekday 1 is Sunday, as libical counts.
struct CivilDay {
  int year, month, day, yearDay, weekday;
};

CivilDay CivilDayOf(double date);

// Whether a rule of a DAILY or finer frequency, whose date parts only
// limit, lets `d` through: BYMONTH, BYMONTHDAY, BYYEARDAY and BYDAY, each
// compared literally as libical does there (a negative day of the month or
// of the year and a numbered weekday never match). Rules of another
// calendar (RSCALE) are not judged: every day passes.
bool DayPasses(const icalrecurrencetype& rule, const CivilDay& d);

// Why no date can ever match the rule's BY parts (BYMONTHDAY=30 in
// February only, BYYEARDAY=60 in January, BYSETPOS=6 among the Mondays of a
// month), or empty when some date can or the parts are not judged here.
std::string WhyNeverMatches(const icalrecurrencetype& rule);

}  // namespace scheduling
