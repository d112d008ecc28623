// Recurrence rules of scheduled tasks. The product's scheduling program writes
// an iCalendar RRULE (RFC 5545), with or without "RRULE:", optionally followed
// by EXDATE parts, separated by blanks or line breaks. Occurrences are local
// times (no time zone) built from the task's StartDate; libical does the
// calendar arithmetic.
#pragma once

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

class Recurrence {
 public:
  // Throws RuleError when the text is not a rule.
  explicit Recurrence(const std::string& text);
  ~Recurrence();
  Recurrence(const Recurrence&) = delete;
  Recurrence& operator=(const Recurrence&) = delete;

  // The end the rule sets itself (its UNTIL), 0 when it sets none.
  double RuleEnd() const;
  // The series starts at `start`; occurrences after `spanEnd` are not
  // generated.
  void SetSpan(double start, double spanEnd);

  // Every occurrence of the span, in order. This and Around throw RuleError
  // when libical refuses the rule for the series start.
  std::vector<double> Generate() const;
  // The last occurrence before `limit` and the first at or after `from`,
  // found by walking only near them where the rule allows it, so the cost
  // does not grow with how far back the series starts.
  Window Around(double limit, double from) const;

  // Occurrences libical has produced so far, to keep an eye on the cost.
  long Steps() const { return steps_; }

 private:
  struct Impl;
  class Walk;
  std::unique_ptr<Impl> impl_;
  mutable long steps_ = 0;
};

}  // namespace scheduling
