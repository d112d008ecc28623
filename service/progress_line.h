// What a person at a terminal reads of the work's progress (--once,
// --check-config): the work names its steps for the watchdog; this turns
// them into words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace service {

// A step that says what it does ("mail 3 of 120", "taking Samples/a.csv")
// stands as it is; the phases of the start and of a poll cycle, told by a
// bare name and the number of the phase just done, say what comes next.
std::string ProgressLine(std::string_view step, std::int64_t count);

}  // namespace service
