#include "scheduling/recurrence.h"

#include <libical/ical.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <utility>

#include "platform/datetime.h"
#include "platform/strings.h"
#include "scheduling/rule_parts.h"

namespace scheduling {
namespace {

// Local time without a zone: the components of the date-time double.
icaltimetype ToIcal(double value) {
  platform::DateTimeParts p = platform::DecodeDateTime(value);
  icaltimetype t = icaltime_null_time();
  t.year = p.year;
  t.month = p.month;
  t.day = p.day;
  t.hour = p.hour;
  t.minute = p.minute;
  t.second = p.second;
  t.is_date = 0;
  return t;
}

// A zone suffix ("Z") is ignored: the schedule's times are local.
double FromIcal(const icaltimetype& t) {
  if (t.is_date) return platform::EncodeDate(t.year, t.month, t.day);
  return platform::EncodeDateTime(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::vector<std::string> Split(const std::string& text, const char* separators) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find_first_of(separators, pos);
    if (end == std::string::npos) end = text.size();
    if (end > pos) parts.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

// An excluded stretch of time, half open: [from, to).
struct Exclusion {
  double from, to;
};

icaltimetype TimeValue(const std::string& text) {
  icaltimetype t = icaltime_from_string(text.c_str());
  if (icaltime_is_null_time(t)) {
    icalerror_clear_errno();
    throw RuleError("EXDATE value \"" + text + "\" is not a date");
  }
  return t;
}

// The end of a value: a date covers its whole day, a date-time one instant.
double ValueEnd(const icaltimetype& t) {
  double v = FromIcal(t);
  return t.is_date ? v + 1 : std::nextafter(v, std::numeric_limits<double>::infinity());
}

// One EXDATE value: a date, a date-time, or a start/end pair.
Exclusion ParseExclusion(const std::string& value) {
  size_t slash = value.find('/');
  if (slash == std::string::npos) {
    icaltimetype t = TimeValue(value);
    return {FromIcal(t), ValueEnd(t)};
  }
  icaltimetype from = TimeValue(value.substr(0, slash));
  icaltimetype to = TimeValue(value.substr(slash + 1));
  return {FromIcal(from), ValueEnd(to)};
}

// The text after "EXDATE": optional parameters, ':', values separated by ','.
void ParseExdate(const std::string& section, std::vector<Exclusion>& out) {
  size_t colon = section.find(':');
  if (colon == std::string::npos || (section[0] != ':' && section[0] != ';'))
    throw RuleError("EXDATE part \"EXDATE" + section + "\" is malformed");
  for (const std::string& value : Split(section.substr(colon + 1), ","))
    out.push_back(ParseExclusion(value));
}

bool SubDaily(icalrecurrencetype_frequency freq) {
  return freq == ICAL_SECONDLY_RECURRENCE || freq == ICAL_MINUTELY_RECURRENCE ||
         freq == ICAL_HOURLY_RECURRENCE;
}

// Seconds in one period of a sub-daily rule.
long long PeriodSeconds(const icalrecurrencetype& rule) {
  long long unit = rule.freq == ICAL_HOURLY_RECURRENCE     ? 3600
                   : rule.freq == ICAL_MINUTELY_RECURRENCE ? 60
                                                           : 1;
  return unit * std::max<short>(rule.interval, 1);
}

// Where libical anchors a series: the start with the hour, minute and
// second replaced by the first of BYHOUR, BYMINUTE and BYSECOND.
icaltimetype Anchor(const icalrecurrencetype& rule, icaltimetype start) {
  if (rule.by_hour[0] != ICAL_RECURRENCE_ARRAY_MAX) start.hour = rule.by_hour[0];
  if (rule.by_minute[0] != ICAL_RECURRENCE_ARRAY_MAX) start.minute = rule.by_minute[0];
  if (rule.by_second[0] != ICAL_RECURRENCE_ARRAY_MAX) start.second = rule.by_second[0];
  return start;
}

// Whether a sub-daily rule has a BY part for a field that its periods step
// through (BYHOUR for HOURLY, BYHOUR or BYMINUTE for MINUTELY, any of the
// three for SECONDLY).
bool NamesSteppedField(const icalrecurrencetype& rule) {
  const bool hour = rule.by_hour[0] != ICAL_RECURRENCE_ARRAY_MAX;
  const bool minute = rule.by_minute[0] != ICAL_RECURRENCE_ARRAY_MAX;
  const bool second = rule.by_second[0] != ICAL_RECURRENCE_ARRAY_MAX;
  switch (rule.freq) {
    case ICAL_HOURLY_RECURRENCE:
      return hour;
    case ICAL_MINUTELY_RECURRENCE:
      return hour || minute;
    default:
      return hour || minute || second;
  }
}

// A width (days) that usually holds an occurrence: two periods and a day.
double InitialWidth(const icalrecurrencetype& rule) {
  double interval = std::max<short>(rule.interval, 1);
  switch (rule.freq) {
    case ICAL_WEEKLY_RECURRENCE:
      return 14 * interval + 1;
    case ICAL_MONTHLY_RECURRENCE:
      return 62 * interval + 1;
    case ICAL_YEARLY_RECURRENCE:
      return 732 * interval + 1;
    default:
      return 2 * interval + 1;
  }
}

icalrecur_iterator* OpenIterator(const icalrecurrencetype& rule, const icaltimetype& dtstart) {
  icalrecur_iterator* it = icalrecur_iterator_new(rule, dtstart);
  if (!it) {
    icalerror_clear_errno();
    throw RuleError("libical refuses the rule");
  }
  return it;
}

}  // namespace

struct Recurrence::Impl {
  icalrecurrencetype rule;
  std::vector<Exclusion> exclusions;
  double start = 0;
  double spanEnd = 0;
  icaltimetype dtstart = icaltime_null_time();

  Impl() { icalrecurrencetype_clear(&rule); }
  // The parser allocates the text of an RSCALE part; nothing else frees it.
  ~Impl() { icalmemory_free_buffer(rule.rscale); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  bool Excluded(double t) const {
    for (const Exclusion& e : exclusions)
      if (t >= e.from && t < e.to) return true;
    return false;
  }
};

// One pass of libical's iterator over the span of a rule of a day's
// frequency or longer, from the series start or from near a later point.
// libical only starts late for rules without COUNT (it would have to count
// the skipped occurrences); its set_start keeps the INTERVAL phase.
class Recurrence::Walk {
 public:
  Walk(const Recurrence& owner, double begin) : owner_(owner), m_(*owner.impl_) {
    icalrecurrencetype rule = m_.rule;
    // Nothing after the span is wanted, and UNTIL also ends libical's own
    // search for a match there.
    if (icaltime_is_null_time(rule.until)) rule.until = ToIcal(m_.spanEnd);
    owner_.Spend(1);
    it_ = OpenIterator(rule, m_.dtstart);
    if (begin > m_.start && rule.count == 0) {
      if (icalrecur_iterator_set_start(it_, ToIcal(begin))) {
        fromStart_ = false;
      } else {
        // Refused: walk the whole series instead.
        icalerror_clear_errno();
        icalrecur_iterator_free(it_);
        it_ = OpenIterator(rule, m_.dtstart);
      }
    }
  }
  ~Walk() { icalrecur_iterator_free(it_); }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  // The next occurrence of the span that no EXDATE excludes.
  std::optional<double> Next() {
    for (;;) {
      owner_.Spend(1);
      icaltimetype t = icalrecur_iterator_next(it_);
      if (icaltime_is_null_time(t)) return std::nullopt;
      double value = FromIcal(t);
      if (value > m_.spanEnd) return std::nullopt;
      if (!m_.Excluded(value)) return value;
    }
  }

  bool FromStart() const { return fromStart_; }

 private:
  const Recurrence& owner_;
  const Impl& m_;
  icalrecur_iterator* it_ = nullptr;
  bool fromStart_ = true;
};

Recurrence::Recurrence(const std::string& text, long stepBudget, std::function<void()> moved)
    : impl_(std::make_unique<Impl>()), stepBudget_(stepBudget), moved_(std::move(moved)) {
  std::string rule;
  bool sawRule = false;
  std::vector<std::string> exdates;
  std::string* section = &rule;
  for (std::string part : Split(text, " \t\r\n")) {
    if (platform::Upper(part).starts_with("RRULE:")) {
      if (sawRule || !rule.empty()) throw RuleError("more than one RRULE");
      sawRule = true;
      section = &rule;
      part.erase(0, 6);
    } else if (platform::Upper(part).starts_with("EXDATE")) {
      exdates.emplace_back();
      section = &exdates.back();
      part.erase(0, 6);
    }
    *section += part;
  }
  if (rule.empty()) throw RuleError("no RRULE");
  impl_->rule = icalrecurrencetype_from_string(rule.c_str());
  if (impl_->rule.freq == ICAL_NO_RECURRENCE) {
    icalerror_clear_errno();
    throw RuleError("\"" + rule + "\" is not an RRULE");
  }
  for (const std::string& exdate : exdates) ParseExdate(exdate, impl_->exclusions);
  const std::string never = WhyNeverMatches(impl_->rule);
  if (!never.empty()) throw RuleError("it can never occur: " + never);
}

Recurrence::~Recurrence() = default;

double Recurrence::RuleEnd() const {
  return icaltime_is_null_time(impl_->rule.until) ? 0 : FromIcal(impl_->rule.until);
}

void Recurrence::SetSpan(double start, double spanEnd) {
  impl_->start = start;
  impl_->spanEnd = spanEnd;
  impl_->dtstart = ToIcal(start);
}

std::vector<double> Recurrence::Generate() const {
  if (SubDaily(impl_->rule.freq)) return SubDailyGenerate();
  std::vector<double> occurrences;
  Walk walk(*this, impl_->start);
  while (std::optional<double> t = walk.Next()) occurrences.push_back(*t);
  return occurrences;
}

Window Recurrence::Around(double limit, double from) const {
  if (SubDaily(impl_->rule.freq)) return SubDailyAround(limit, from);
  // Nothing of the span lies after its end, so the walk need not start later.
  const double top = std::min({limit, from, impl_->spanEnd});
  for (double width = InitialWidth(impl_->rule);; width *= 4) {
    Walk walk(*this, top - width);
    Window found;
    while (std::optional<double> t = walk.Next()) {
      if (*t < limit) found.lastBefore = t;
      if (*t >= from && !found.firstFrom) found.firstFrom = t;
      if (found.firstFrom && *t >= limit) break;
    }
    // Without an occurrence before the limit in this stretch, the last one
    // lies further back (or there is none: known once walked from the start).
    if (found.lastBefore || walk.FromStart()) return found;
    // Nothing at all from here on: the series ended long before (or never
    // yields), so widening step by step would only repeat the empty walk.
    if (!found.firstFrom) width = std::numeric_limits<double>::infinity();
  }
}

// libical searches a sub-daily rule period by period inside one call, so
// a sparse one (BYMONTH=2;BYMONTHDAY=29 by the minute) takes seconds there.
// Each day gets an iterator of its own instead: started a whole number of
// periods after the series start, just before the day, and stopped by UNTIL
// at the day's end. Days whose date the rule rules out are not asked for.
bool Recurrence::VisitDay(double day, const std::function<bool(double)>& visit) const {
  const Impl& m = *impl_;
  icalrecurrencetype rule = m.rule;
  rule.count = 0;  // counted by the callers, who walk from the series start
  const double lastSecond = day + 1 - 1.0 / 86400;
  if (icaltime_is_null_time(rule.until) || FromIcal(rule.until) > lastSecond)
    rule.until = ToIcal(lastSecond);
  // libical steps from an anchor: the start with the time fields its BY
  // parts name replaced by their first values (BYHOUR=9 makes it 09:00).
  // The day's walk starts at the last point before the day that libical
  // would anchor where the whole walk steps: any point of the lattice of
  // periods when no BY part names a field that varies along it, else a
  // return of the anchor's time of day, which comes after whole days.
  icaltimetype dtstart = m.dtstart;
  const icaltimetype anchor = Anchor(rule, m.dtstart);
  const long long period = PeriodSeconds(rule);
  const long long step = NamesSteppedField(rule) ? std::lcm(period, 86400LL) : period;
  const long long seconds = std::llround((day - FromIcal(anchor)) * 86400.0);
  if (seconds > step) {
    const long long shift = (seconds - 1) / step * step;
    dtstart = anchor;
    icaltime_adjust(&dtstart, static_cast<int>(shift / 86400), 0, 0,
                    static_cast<int>(shift % 86400));
  }
  Spend(1);
  std::unique_ptr<icalrecur_iterator, void (*)(icalrecur_iterator*)> it(OpenIterator(rule, dtstart),
                                                                        icalrecur_iterator_free);
  for (;;) {
    Spend(1);
    icaltimetype t = icalrecur_iterator_next(it.get());
    if (icaltime_is_null_time(t)) return false;
    const double value = FromIcal(t);
    if (value >= day + 1) return false;
    if (value >= day && visit(value)) return true;
  }
}

std::vector<double> Recurrence::SubDailyGenerate() const {
  const Impl& m = *impl_;
  std::vector<double> occurrences;
  long counted = 0;
  for (double day = std::floor(m.start); day <= m.spanEnd; ++day) {
    if (!DayPasses(m.rule, CivilDayOf(day))) continue;
    const bool ended = VisitDay(day, [&](double t) {
      if ((m.rule.count && ++counted > m.rule.count) || t > m.spanEnd) return true;
      if (!m.Excluded(t)) occurrences.push_back(t);
      return false;
    });
    if (ended) break;
  }
  return occurrences;
}

Window Recurrence::SubDailyAround(double limit, double from) const {
  const Impl& m = *impl_;
  Window found;
  if (m.rule.count) {
    // COUNT is counted from the series start, so the walk begins there.
    long counted = 0;
    for (double day = std::floor(m.start); day <= m.spanEnd; ++day) {
      if (found.firstFrom && day >= limit) break;  // later days change neither
      if (!DayPasses(m.rule, CivilDayOf(day))) continue;
      const bool ended = VisitDay(day, [&](double t) {
        if (++counted > m.rule.count || t > m.spanEnd) return true;
        if (m.Excluded(t)) return false;
        if (t < limit) found.lastBefore = t;
        if (t >= from && !found.firstFrom) found.firstFrom = t;
        return false;
      });
      if (ended) break;
    }
    return found;
  }
  const double first = std::floor(m.start);
  for (double day = std::max(std::floor(from), first); day <= m.spanEnd; ++day) {
    if (!DayPasses(m.rule, CivilDayOf(day))) continue;
    const bool ended = VisitDay(day, [&](double t) {
      if (t > m.spanEnd) return true;
      if (t < from || m.Excluded(t)) return false;
      found.firstFrom = t;
      return true;
    });
    if (ended) break;
  }
  for (double day = std::ceil(limit) - 1; day >= first && !found.lastBefore; --day) {
    if (day > m.spanEnd || !DayPasses(m.rule, CivilDayOf(day))) continue;
    VisitDay(day, [&](double t) {
      if (t >= limit || t > m.spanEnd) return true;
      if (!m.Excluded(t)) found.lastBefore = t;
      return false;
    });
  }
  return found;
}

void Recurrence::Spend(long steps) const {
  const long before = steps_;
  steps_ += steps;
  if (moved_ && steps_ / kStepsPerMove != before / kStepsPerMove) moved_();
  if (steps_ > stepBudget_)
    throw StepBudgetSpent("working out its dates takes more than " + std::to_string(stepBudget_) +
                          " steps");
}

}  // namespace scheduling
