/*
 * Works out a rule's two dates by walking its recurrence and keeps the answers under a key of rule
 * text and start. Probe and Get drop the answers of another day, look the key up, and only then
 * walk, charging the steps to the tick. A rule that Get cannot finish for want of steps joins the
 * leftovers, which TakeLeftovers feeds back through Get.
 */
#include "scheduling/series_dates.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "scheduling/recurrence.h"

namespace scheduling {

SeriesDates ComputeSeriesDates(const std::string& rule, double start, double today, double limit,
                               long stepBudget, long* spent, std::function<void()> moved) {
  Recurrence recurrence(rule, stepBudget, std::move(moved));
  // Adds the steps when the scope is left, even by an exception from the walk, so that Probe and
  // Get can charge a walk that failed.
  struct Count {
    const Recurrence& r;
    long* spent;
    ~Count() {
      if (spent) *spent += r.Steps();
    }
  } count{recurrence, spent};
  double end = recurrence.RuleEnd();
  if (end == 0) end = start + kDefaultSpanDays;
  recurrence.SetSpan(start, end);
  Window window = recurrence.Around(limit, today);
  SeriesDates dates;
  // With start 46000 and no end in the rule, the span ends at 49650; that is the required date
  // when no occurrence from today on comes before it.
  dates.required = window.firstFrom && *window.firstFrom < end ? *window.firstFrom : end;
  dates.due = window.lastBefore && *window.lastBefore >= start ? *window.lastBefore : start;
  return dates;
}

SeriesDates ComputeSeriesDates(const std::string& rule, double start, double today, double limit) {
  return ComputeSeriesDates(rule, start, today, limit, kStepBudget);
}

namespace {

std::string Key(const std::string& rule, double start) {
  std::string key = rule;
  // The raw bytes keep apart starts that a printed number could round together.
  key.append(reinterpret_cast<const char*>(&start), sizeof start);
  return key;
}

}  // namespace

void SeriesCache::DayIs(double today, double limit) {
  if (today == today_ && limit == limit_) return;
  entries_.clear();
  notCheap_.clear();
  today_ = today;
  limit_ = limit;
}

void SeriesCache::Probe(const std::string& rule, double start, double today, double limit,
                        TickSteps& tick) {
  DayIs(today, limit);
  std::string key = Key(rule, start);
  if (entries_.count(key) || tooCostly_.count(key) || notCheap_.count(key)) return;
  const long budget = std::min(tick.probe, tick.left);
  if (budget <= 0) return;
  Entry entry;
  long spent = 0;
  try {
    entry.dates = ComputeSeriesDates(rule, start, today, limit, budget, &spent, tick.moved);
    entry.ok = true;
  } catch (const StepBudgetSpent&) {
    tick.left -= spent;
    // Only a walk given the whole probe budget shows that a rule is not cheap; one cut short at
    // 500 of 2000 steps does not.
    if (budget == tick.probe) notCheap_.insert(std::move(key));
    return;
  } catch (const RuleError& e) {
    entry.error = e.what();
  }
  tick.left -= spent;
  Done(key);
  entries_.emplace(std::move(key), std::move(entry));
}

const SeriesCache::Entry* SeriesCache::Get(const std::string& rule, double start, double today,
                                           double limit, TickSteps& tick) {
  DayIs(today, limit);
  std::string key = Key(rule, start);
  for (const auto* known : {&entries_, &tooCostly_}) {
    auto found = known->find(key);
    if (found != known->end()) return &found->second;
  }
  // A rule's own budget says what is too costly for any tick; less than that
  // left in this tick only means "not in this tick".
  const long ruleBudget = std::min(kStepBudget, tick.allowance);
  const long budget = std::min(ruleBudget, tick.left);
  Entry entry;
  long spent = 0;
  try {
    if (budget <= 0) throw StepBudgetSpent("");
    entry.dates = ComputeSeriesDates(rule, start, today, limit, budget, &spent, tick.moved);
    entry.ok = true;
  } catch (const StepBudgetSpent& e) {
    // With a rule budget of 1000 and 300 steps left, running out proves nothing and the rule is
    // left over; with 1000 left it is refused for good. Zeroing the rest makes later unanswered
    // rules queue behind it.
    if (budget < ruleBudget) {
      tick.left = 0;
      Left(key, rule, start);
      return nullptr;
    }
    entry.error = e.what();
    tick.left -= spent;
    Done(key);
    return &tooCostly_.emplace(std::move(key), std::move(entry)).first->second;
  } catch (const RuleError& e) {
    entry.error = e.what();
  }
  tick.left -= spent;
  Done(key);
  return &entries_.emplace(std::move(key), std::move(entry)).first->second;
}

void SeriesCache::TakeLeftovers(double today, double limit, TickSteps& tick) {
  // Those the tick cannot afford either are left again, in the same order.
  std::vector<Leftover> rules = std::exchange(leftovers_, {});
  // Get adds to the leftovers during the loop below; a key still in this set would make Left drop
  // its rule.
  leftoverKeys_.clear();
  for (const Leftover& l : rules) Get(l.rule, l.start, today, limit, tick);
}

void SeriesCache::Left(const std::string& key, const std::string& rule, double start) {
  if (leftoverKeys_.insert(key).second) leftovers_.push_back({key, rule, start});
}

void SeriesCache::Done(const std::string& key) {
  if (leftoverKeys_.erase(key) == 0) return;
  // Both containers hold the same keys, so the search finds an element; erasing end() would be
  // undefined.
  leftovers_.erase(std::find_if(leftovers_.begin(), leftovers_.end(),
                                [&](const Leftover& l) { return l.key == key; }));
}

}  // namespace scheduling
