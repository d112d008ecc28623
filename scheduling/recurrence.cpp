#include "scheduling/recurrence.h"

#include <libical/ical.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "platform/datetime.h"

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

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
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

// A width (days) that usually holds an occurrence: two periods and a day.
double InitialWidth(const icalrecurrencetype& rule) {
  double interval = std::max<short>(rule.interval, 1);
  switch (rule.freq) {
    case ICAL_DAILY_RECURRENCE: return 2 * interval + 1;
    case ICAL_WEEKLY_RECURRENCE: return 14 * interval + 1;
    case ICAL_MONTHLY_RECURRENCE: return 62 * interval + 1;
    case ICAL_YEARLY_RECURRENCE: return 732 * interval + 1;
    default: return 2 * PeriodSeconds(rule) / 86400.0 + 1;
  }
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

// One pass of libical's iterator over the span, from the series start or
// from near a later point. libical only starts late for rules without COUNT
// (it would have to count the skipped occurrences); its set_start keeps the
// INTERVAL phase from a day's frequency up, and sub-daily rules start at a
// whole number of periods after the series start instead (a walk may then
// begin somewhat before the point asked for, never after it).
class Recurrence::Walk {
 public:
  Walk(const Recurrence& owner, double begin) : owner_(owner), m_(*owner.impl_) {
    const icalrecurrencetype& rule = m_.rule;
    bool late = begin > m_.start && rule.count == 0;
    icaltimetype dtstart = m_.dtstart;
    // BYSETPOS picks within a period, which a later start would cut short.
    bool shift = SubDaily(rule.freq) && rule.by_set_pos[0] == ICAL_RECURRENCE_ARRAY_MAX;
    if (late && shift) {
      long long period = PeriodSeconds(rule);
      long long periods = static_cast<long long>(std::floor((begin - m_.start) * 86400.0 / period));
      long long seconds = periods * period;
      icaltime_adjust(&dtstart, static_cast<int>(seconds / 86400), 0, 0,
                      static_cast<int>(seconds % 86400));
      fromStart_ = periods <= 0;
    }
    it_ = icalrecur_iterator_new(rule, dtstart);
    if (!it_) Refused();
    if (late && !SubDaily(rule.freq)) {
      if (icalrecur_iterator_set_start(it_, ToIcal(begin))) {
        fromStart_ = false;
      } else {
        // Refused (e.g. beyond UNTIL): walk the whole series instead.
        icalerror_clear_errno();
        icalrecur_iterator_free(it_);
        it_ = icalrecur_iterator_new(rule, m_.dtstart);
        if (!it_) Refused();
      }
    }
  }
  ~Walk() { icalrecur_iterator_free(it_); }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  // The next occurrence of the span that no EXDATE excludes.
  std::optional<double> Next() {
    for (;;) {
      icaltimetype t = icalrecur_iterator_next(it_);
      ++owner_.steps_;
      if (icaltime_is_null_time(t)) return std::nullopt;
      double value = FromIcal(t);
      if (value > m_.spanEnd) return std::nullopt;
      if (!m_.Excluded(value)) return value;
    }
  }

  bool FromStart() const { return fromStart_; }

 private:
  [[noreturn]] static void Refused() {
    icalerror_clear_errno();
    throw RuleError("libical refuses the rule");
  }

  const Recurrence& owner_;
  const Impl& m_;
  icalrecur_iterator* it_ = nullptr;
  bool fromStart_ = true;
};

Recurrence::Recurrence(const std::string& text) : impl_(std::make_unique<Impl>()) {
  std::string rule;
  bool sawRule = false;
  std::vector<std::string> exdates;
  std::string* section = &rule;
  for (std::string part : Split(text, " \t\r\n")) {
    if (StartsWithNoCase(part, "RRULE:")) {
      if (sawRule || !rule.empty()) throw RuleError("more than one RRULE");
      sawRule = true;
      section = &rule;
      part.erase(0, 6);
    } else if (StartsWithNoCase(part, "EXDATE")) {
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
  std::vector<double> occurrences;
  Walk walk(*this, impl_->start);
  while (std::optional<double> t = walk.Next()) occurrences.push_back(*t);
  return occurrences;
}

Window Recurrence::Around(double limit, double from) const {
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

}  // namespace scheduling
