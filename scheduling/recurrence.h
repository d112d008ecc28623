// Recurrence rules of scheduled tasks. The product's scheduling program writes
// an iCalendar RRULE (RFC 5545), with or without "RRULE:", optionally followed
// by EXDATE parts, separated by blanks or line breaks. Occurrences are local
// times (no time zone) built from the task's StartDate; libical does the
// calendar arithmetic.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace scheduling {

// A rule text that libical cannot read.
class RuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The occurrences on either side of a point of interest.
struct Window {
  std::optional<double> lastBefore;  // the last occurrence before the limit
  std::optional<double> firstFrom;   // the first occurrence at or after `from`
};

// libical steps a rule one period at a time inside a single call until an
// occurrence matches; a walk that has taken this many steps is stopped, so
// no rule, however odd, holds up a tick for more than a second or so.
inline constexpr long kStepBudget = 500000;

// A walk stopped by the budget it was given.
class StepBudgetSpent : public RuleError {
 public:
  using RuleError::RuleError;
};

// A walk says that it moves once every this many steps (a few hundredths of
// a second): the service's watchdog hears of a long one as it goes.
inline constexpr long kStepsPerMove = 16384;

class Recurrence {
 public:
  // Throws RuleError when the text is not a rule, or when its BY parts
  // can never match a date. `moved`, when given, is called every
  // kStepsPerMove steps of a walk.
  explicit Recurrence(const std::string& text, long stepBudget = kStepBudget,
                      std::function<void()> moved = {});
  ~Recurrence();
  Recurrence(const Recurrence&) = delete;
  Recurrence& operator=(const Recurrence&) = delete;

  // The end the rule sets itself (its UNTIL), 0 when it sets none.
  double RuleEnd() const;
  // The series starts at `start`; occurrences after `spanEnd` are not
  // generated.
  void SetSpan(double start, double spanEnd);

  // Every occurrence of the span, in order. This and Around throw RuleError
  // when libical refuses the rule for the series start, and StepBudgetSpent
  // when the walk runs past the step budget.
  std::vector<double> Generate() const;
  // The last occurrence before `limit` and the first at or after `from`,
  // found by walking only near them where the rule allows it, so the cost
  // does not grow with how far back the series starts.
  Window Around(double limit, double from) const;

  // libical iterators opened and steps taken so far, to keep an eye on the
  // cost.
  long Steps() const { return steps_; }

 private:
  struct Impl;
  class Walk;
  // Sub-daily rules are walked one day at a time (see VisitDay).
  std::vector<double> SubDailyGenerate() const;
  Window SubDailyAround(double limit, double from) const;
  // Calls visit(t) for the occurrences of `day` (EXDATEs not applied) until
  // it returns true; returns whether it did.
  bool VisitDay(double day, const std::function<bool(double)>& visit) const;
  void Spend(long steps) const;

  std::unique_ptr<Impl> impl_;
  long stepBudget_;
  std::function<void()> moved_;
  mutable long steps_ = 0;
};

}  // namespace scheduling
