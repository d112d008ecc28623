// The texts of the events raised by scheduling and compliance, and the
// non-compliance notice line. Lines are separated by a carriage return alone,
// as the product's readers expect.
#pragma once

#include <string>

#include "records/records.h"

namespace scheduling {

struct EventTexts {
  std::string message;   // SEvent::Message
  std::string extended;  // SEvent::ExtendedMsg
};

// The event a task's notification rule raises, numbered `eventID`.
SAMPLESPACE::SEvent RuleEvent(const SAMPLESPACE::TTaskData& task,
                              const SAMPLESPACE::STaskNotification& rule, int eventID,
                              double eventDate, double notifyDate, EventTexts texts);

// A "Sample Required" event for the required date `required`.
EventTexts RequiredTexts(const SAMPLESPACE::TTaskData& task, double required);

// A non-compliance event for `finding` and the due date `due`.
EventTexts NonComplianceTexts(const SAMPLESPACE::TTaskData& task, const std::string& finding,
                              double due);

// "\r Media Type: .." and, for the media that have one, the sub-media line.
std::string MediaLines(const SAMPLESPACE::TTaskData& task);

// "\r\r Locations" and the lines of each sampling location (stations of
// type 0); the media lines when the task has no stations at all.
std::string LocationLines(const SAMPLESPACE::TTaskData& task);

// The line appended to Notifications.xml for a finding.
std::string NonComplianceNotice(const SAMPLESPACE::TTaskData& task, const std::string& finding);

}  // namespace scheduling
