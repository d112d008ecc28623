#include "scheduling/timing.h"

#include "platform/convert.h"

namespace scheduling {

Timing ParseTiming(const std::string& text) {
  Timing timing;
  std::string rest = text;
  size_t p = rest.find("hrs");
  if (p != std::string::npos) {
    timing.hours = platform::StrToFloat(rest.substr(0, p));
    // Drops the number, "hrs" and the one character after it.
    rest = p + 4 <= rest.size() ? rest.substr(p + 4) : std::string();
  }
  p = rest.find("days");
  if (p != std::string::npos) timing.days = platform::StrToFloat(rest.substr(0, p));
  timing.before = rest.find("before") != std::string::npos;
  return timing;
}

double NotifyDateFromTiming(double base, const std::string& text) {
  Timing t = ParseTiming(text);
  return t.before ? (base - t.days) - t.hours / 24 : (base + t.days) + t.hours / 24;
}

}  // namespace scheduling
