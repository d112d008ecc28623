// The Timing text of a notification rule: "2 days before", "3 hrs after",
// "1 hrs 2 days before". Hours come before days.
#pragma once

#include <string>

namespace scheduling {

struct Timing {
  double hours = 0;
  double days = 0;
  bool before = false;  // "before" in the text after the hours
};

// Throws platform::ConvertError when a number part is not a number.
Timing ParseTiming(const std::string& text);

// The notify moment of an event that happens at `base`.
double NotifyDateFromTiming(double base, const std::string& timing);

}  // namespace scheduling
