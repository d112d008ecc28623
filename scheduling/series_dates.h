// The two dates a recurring task is judged by on a given day.
#pragma once

#include <string>
#include <unordered_map>

namespace scheduling {

// A series without an end of its own is generated for ten years.
inline constexpr double kDefaultSpanDays = 3650;

struct SeriesDates {
  // The earliest occurrence from `today` on, or the span end when none.
  double required = 0;
  // The last occurrence before the limit, or the series start when none.
  double due = 0;
};

// Throws RuleError when the rule cannot be read.
SeriesDates ComputeSeriesDates(const std::string& rule, double start, double today,
                               double limit);

// The answers of one day, kept per rule text and start: they change only
// when the date (or the limit) does, and the first tick of a day computes
// each one once.
class SeriesCache {
 public:
  struct Entry {
    bool ok = false;
    SeriesDates dates;
    std::string error;  // why the rule cannot be read
  };
  const Entry& Get(const std::string& rule, double start, double today, double limit);

 private:
  double today_ = -1;
  double limit_ = -1;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace scheduling
