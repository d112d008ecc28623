/*
 * Joins strings into an event's log label and the dead-letter path under the datastore directory;
 * neither function touches the disk.
 */
#include "scheduling/delivery_retry.h"

namespace scheduling {

std::string EventLabel(const SAMPLESPACE::SEvent& e) {
  return "Event " + std::to_string(e.EventID) + " (" + e.Event + ", ProjectID " + e.ProjectID +
         ", ScheduleID " + std::to_string(e.ScheduleID) + ")";
}

std::string DeadLetterFile(const std::string& datastoreDir) {
  return datastoreDir + "/Service/Backups/DeadLetters.xml";
}

}  // namespace scheduling
