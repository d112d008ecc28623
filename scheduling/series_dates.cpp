/*
 * Works out the two dates of a series and keeps them for the day. Get computes an answer at the
 * first request for a rule and start, then returns the stored entry, errors included, until
 * `today` or `limit` changes.
 */
#include "scheduling/series_dates.h"

#include "scheduling/recurrence.h"

namespace scheduling {

SeriesDates ComputeSeriesDates(const std::string& rule, double start, double today,
                               double limit) {
  Recurrence recurrence(rule);
  double end = recurrence.RuleEnd();
  if (end == 0) end = start + kDefaultSpanDays;
  recurrence.SetSpan(start, end);
  Window window = recurrence.Around(limit, today);
  SeriesDates dates;
  // An occurrence exactly at the end gives the same date either way.
  dates.required = window.firstFrom && *window.firstFrom < end ? *window.firstFrom : end;
  dates.due = window.lastBefore && *window.lastBefore >= start ? *window.lastBefore : start;
  return dates;
}

const SeriesCache::Entry& SeriesCache::Get(const std::string& rule, double start,
                                           double today, double limit) {
  // Clearing ends the life of entries handed out before, so a caller must not keep a reference
  // across this.
  if (today != today_ || limit != limit_) {
    entries_.clear();
    today_ = today;
    limit_ = limit;
  }
  std::string key = rule;
  // The raw bytes of the start keep series with the same rule text but different starts apart.
  key.append(reinterpret_cast<const char*>(&start), sizeof start);
  auto [it, added] = entries_.try_emplace(std::move(key));
  Entry& entry = it->second;
  if (added) {
    try {
      entry.dates = ComputeSeriesDates(rule, start, today, limit);
      entry.ok = true;
    } catch (const RuleError& e) {
      entry.error = e.what();
    }
  }
  return entry;
}

}  // namespace scheduling
