// Event names and the status texts of the scheduling steps, as the service
// has always written them.
#pragma once

namespace scheduling {

inline constexpr const char* kSampleRequired = "Sample Required";
inline constexpr const char* kNotCollected = "Non-compliant: Sample Not Collected";
inline constexpr const char* kNotAnalyzed = "Non-compliant: Sample Not Analyzed";
// A task whose status contains this is out of compliance checking.
inline constexpr const char* kNonCompliant = "Non-compliant";
// Precedes the required date in the message of a "Sample Required" event.
inline constexpr const char* kDateRequired = "Date Required: ";

}  // namespace scheduling
