// The two dates a recurring task is judged by on a given day.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace scheduling {

// A series without an end of its own is generated for ten years.
inline constexpr double kDefaultSpanDays = 3650;

// What a rule may take to count as cheap: more than any daily, weekly or
// monthly rule, or a sub-daily one without COUNT, needs.
inline constexpr long kProbeSteps = 2000;

// The recurrence steps one poll cycle may take across all its tasks' rules
// (about eight seconds of walking). A schedule of plain daily, weekly and
// monthly rules takes a few steps a task: tens of thousands of tasks stay far
// below it; a schedule of rules that each walk to their own budget (a rule
// by the second counted from a start long ago) is spread over several ticks.
inline constexpr long kTickStepBudget = 5000000;

struct SeriesDates {
  // The earliest occurrence from `today` on, or the span end when none.
  double required = 0;
  // The last occurrence before the limit, or the series start when none.
  double due = 0;
};

// What the walks of one tick may spend and still may, and who hears that
// they move.
struct TickSteps {
  long allowance = kTickStepBudget;
  long left = kTickStepBudget;
  long probe = kProbeSteps;     // what a cheap rule takes at most
  std::function<void()> moved;  // may be empty
};

// Throws RuleError when the rule cannot be read, StepBudgetSpent when the
// walk needs more than `stepBudget` steps. Adds the steps taken to `*spent`.
SeriesDates ComputeSeriesDates(const std::string& rule, double start, double today, double limit,
                               long stepBudget, long* spent = nullptr,
                               std::function<void()> moved = {});
SeriesDates ComputeSeriesDates(const std::string& rule, double start, double today, double limit);

// The answers of one day, kept per rule text and start: they change only
// when the date (or the limit) does, and the first tick of a day computes
// each one once, within what the tick's steps allow. A rule the tick cannot
// afford any more is left over, and the next tick works the left-over rules
// out first, in the order they were left. A rule refused for its cost stays
// refused on the days after: its walk only grows.
class SeriesCache {
 public:
  struct Entry {
    bool ok = false;
    SeriesDates dates;
    std::string error;  // why the rule cannot be read
  };
  // Null when the tick's steps ran out before the answer was found: the rule
  // is left over for the next tick.
  const Entry* Get(const std::string& rule, double start, double today, double limit,
                   TickSteps& tick);
  // Works out the rules left over by the last tick first; a tick calls it
  // before it asks for any rule.
  void TakeLeftovers(double today, double limit, TickSteps& tick);
  // Works a rule out if it takes at most tick.probe steps, as a tick does for
  // every rule before it asks for any: the cheap rules of the schedule are
  // answered whatever costly ones come before them in the list. A rule
  // that needs more is left to Get, and not tried so again that day.
  void Probe(const std::string& rule, double start, double today, double limit, TickSteps& tick);
  size_t leftovers() const { return leftovers_.size(); }

 private:
  struct Leftover {
    std::string key, rule;
    double start;
  };
  double today_ = -1;
  double limit_ = -1;
  std::unordered_map<std::string, Entry> entries_;
  std::unordered_map<std::string, Entry> tooCostly_;
  std::unordered_set<std::string> notCheap_;  // today's, by key
  std::vector<Leftover> leftovers_;           // in the order they were left
  std::unordered_set<std::string> leftoverKeys_;
  void DayIs(double today, double limit);
  void Left(const std::string& key, const std::string& rule, double start);
  void Done(const std::string& key);
};

}  // namespace scheduling
