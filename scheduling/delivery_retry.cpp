/*
 * Builds the one-line text that identifies an event in the log from its IDs and name.
 */
#include "scheduling/delivery_retry.h"

namespace scheduling {

std::string EventLabel(const SAMPLESPACE::SEvent& e) {
  return "Event " + std::to_string(e.EventID) + " (" + e.Event + ", ProjectID " + e.ProjectID +
         ", ScheduleID " + std::to_string(e.ScheduleID) + ")";
}

}  // namespace scheduling
