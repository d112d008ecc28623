/*
 * Turns a received field record into queued notification events. RaiseFieldEvents compares the
 * record with the scheduled tasks, and for a task that matches it passes the rules waiting for
 * this kind of event to QueueRuleEvent, which appends to Schedule.Events. Samples match by project
 * and station, boreholes by project and the joined "project:boring" ID. The caller's confirmation
 * becomes the event text, except for a borehole from mail, whose text is rebuilt from the boring
 * name in the schedule.
 */
#include "intake/field_events.h"

#include "intake/timing.h"
#include "platform/convert.h"
#include "service/data_manager.h"

namespace intake {

namespace {

// An empty part is never contained, as a blank schedule field names nothing.
bool ContainsPart(const std::string& text, const std::string& part) {
  // std::string::find returns 0 for an empty part, so without the first test a blank field would
  // match every record.
  return !part.empty() && text.find(part) != std::string::npos;
}

}  // namespace

const char* const kConfidentialityFooter =
    "\n\n\nThis message contains confidential information intended for a specific "
    "individual and purpose. If you are not the intended recipient, you should delete "
    "this message and are hereby notified that any disclosure, copying, or distribution "
    "of this message, or the taking of any action based on it, is strictly prohibited.";

bool SampleMatchesTask(const SAMPLESPACE::TTaskData& task, const std::string& projectID,
                       const std::string& stationName, bool byFtp) {
  // By mail the task's project is sought inside the record's, not the other way round: task "P1"
  // takes a record for "P12", but task "P12" does not take one for "P1".
  if (byFtp ? task.ProjectID != projectID : !ContainsPart(projectID, task.ProjectID))
    return false;
  for (const SAMPLESPACE::STaskStation& station : task.Stations) {
    if (byFtp ? station.StationName == stationName
              : ContainsPart(stationName, station.StationName))
      return true;
  }
  // A task without stations ends here, so it takes no sample even when the project matches.
  return false;
}

// The result points into task.Borings, so it is usable only while the task and that list stay
// unchanged.
const SAMPLESPACE::STaskBoring* MatchingBoring(const SAMPLESPACE::TTaskData& task,
                                               const std::string& projectID,
                                               const std::string& boreholeID) {
  // Compared on its own, since an ID that starts with the task's project is not enough: a record
  // for "P1" with the ID "P12:BH7" is refused by task "P12".
  if (task.ProjectID != projectID) return nullptr;
  for (const SAMPLESPACE::STaskBoring& boring : task.Borings)
    if (task.ProjectID + ":" + boring.BoringName == boreholeID) return &boring;
  return nullptr;
}

std::string SampleConfirmation(const std::string& projectID, const std::string& sampleNumber,
                               const std::string& stationName) {
  return "The following sample has been recieved:\n\n   Project ID: " + projectID +
         "\n   Sample: " + sampleNumber + "\n   Station: " + stationName;
}

std::string BoreholeConfirmation(const std::string& projectID, const std::string& boreholeID,
                                 const std::string& boreholeName) {
  return "The following borehole/well has been recieved:\n\n   Project ID: " + projectID +
         "\n   Borehole ID: " + boreholeID + "\n   Borehole Name: " + boreholeName;
}

std::string BoreholeMailConfirmation(const std::string& boringName) {
  return "The following borehole/well has been recieved:\n\n   Borehole Name: " + boringName;
}

}  // namespace intake

void TKarrowinDataManager::RaiseFieldEvents(const FieldRecord& record,
                                            const std::string& confirmation) {
  const char* event = record.borehole ? intake::kBoringCompleted : intake::kSampleCollected;
  for (const SAMPLESPACE::TTaskData& task : Tasks) {
    // A fresh copy for each task, so the mail text built for one task's boring does not carry over
    // to the next.
    std::string message = confirmation;
    if (record.borehole) {
      const SAMPLESPACE::STaskBoring* boring =
          intake::MatchingBoring(task, record.projectID, record.boreholeID);
      if (!boring) continue;
      if (!record.byFtp) message = intake::BoreholeMailConfirmation(boring->BoringName);
    } else if (!intake::SampleMatchesTask(task, record.projectID, record.stationName,
                                          record.byFtp)) {
      continue;
    }
    // Two rules of a task with the same event queue two events, each with its own timing and
    // recipients.
    for (const SAMPLESPACE::STaskNotification& rule : task.Notifications)
      if (rule.Event == event)
        QueueRuleEvent(task, rule, record.projectID, event, message,
                       message + intake::kConfidentialityFooter);
  }
}

void TKarrowinDataManager::QueueRuleEvent(const SAMPLESPACE::TTaskData& task,
                                          const SAMPLESPACE::STaskNotification& rule,
                                          const std::string& projectID,
                                          const std::string& event,
                                          const std::string& message,
                                          const std::string& extendedMsg) {
  SAMPLESPACE::SEvent e;
  e.EventDate = Clock.Now();
  try {
    // Converted before anything is queued or counted, so a Timing that is not a number leaves
    // Schedule.Events and the counter as they were.
    e.NotifyDate = intake::NotifyDateFromTiming(e.EventDate, rule.Timing);
  } catch (const platform::ConvertError&) {
    // One bad rule must not cost the other rules of the schedule their events.
    ReportProblem("error",
                  "timing:" + std::to_string(task.ScheduleID) + ":" +
                      std::to_string(rule.NotificationID) + ":" + rule.Timing,
                  "Notification rule " + std::to_string(rule.NotificationID) + " of task " +
                      task.TaskName + " (schedule " + std::to_string(task.ScheduleID) +
                      ") has the Timing \"" + rule.Timing +
                      "\", which is not a number; the rule was skipped");
    return;
  }
  e.ProjectID = projectID;
  e.ScheduleID = task.ScheduleID;
  e.TaskName = task.TaskName;
  // Read before push_back, so the ID is the index the event is about to take: 0 in an empty list.
  e.EventID = static_cast<int>(Schedule.Events.size());
  e.Event = event;
  e.Method = rule.Type;
  e.Personnel = rule.Personnel;
  e.Message = message;
  e.ExtendedMsg = extendedMsg;
  e.SendToField = rule.SendToField;
  e.FieldSendMethod = rule.FieldSendMethod;
  Schedule.Events.push_back(e);
  ++lastTick.eventsRaised;
  // Follows push_back so that the new event is already in the list, and runs once for each event
  // queued.
  SaveQueueMirror();
}
