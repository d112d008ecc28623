// How long a refused recipient is tried again, and the dead-letter file for
// the recipients given up on.
#pragma once

#include <string>

#include "records/records.h"

namespace scheduling {

// A recipient refused for now is set aside after this many days of refusals.
inline constexpr double kRetryDays = 1;

// A short name of the event for the log.
std::string EventLabel(const SAMPLESPACE::SEvent& event);

}  // namespace scheduling
