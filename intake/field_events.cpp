/*
 * Matches a received sample or borehole record against the scheduled tasks and queues an event for
 * each notification rule that waits for it. RaiseFieldEvents walks the tasks, picks the matcher by
 * the kind of record and passes the fitting rules to QueueRuleEvent, which fills in the event and
 * hands it to the report. Samples that came by FTP must equal the task's fields, while other
 * samples need only contain them; boreholes are compared exactly in both cases.
 */
#include "intake/field_events.h"

#include "datafolder/problem_kinds.h"
#include "platform/convert.h"
#include "scheduling/timing.h"
#include "stores/event_text.h"

namespace intake {

namespace {

// An empty part is never contained, as a blank schedule field names nothing.
bool ContainsPart(const std::string& text, const std::string& part) {
  // Searching for an empty string succeeds at position 0, so without the first test a task with a
  // blank project would match every mailed sample's project.
  return !part.empty() && text.find(part) != std::string::npos;
}

}  // namespace

// Begins with its own line feeds because it is appended directly to the message, and the
// confirmations below end without one.
const char* const kConfidentialityFooter =
    "\n\n\nThis message contains confidential information intended for a specific "
    "individual and purpose. If you are not the intended recipient, you should delete "
    "this message and are hereby notified that any disclosure, copying, or distribution "
    "of this message, or the taking of any action based on it, is strictly prohibited.";

bool SampleMatchesTask(const SAMPLESPACE::TTaskData& task, const std::string& projectID,
                       const std::string& stationName, bool byFtp) {
  // The record's text is searched for the task's value, not the other way round: a mailed "P12
  // north" matches task project "P12", but by FTP it does not.
  if (byFtp ? task.ProjectID != projectID : !ContainsPart(projectID, task.ProjectID)) return false;
  for (const SAMPLESPACE::STaskStation& station : task.Stations) {
    if (byFtp ? station.StationName == stationName : ContainsPart(stationName, station.StationName))
      return true;
  }
  // A task without stations ends here too, so it gets no sample events even when its project
  // matches.
  return false;
}

// A borehole ID is the project and boring name joined by a colon: project "P12" with boring "BH7"
// matches "P12:BH7". The result points into the task's own list and must not outlive it; null
// means no match.
const SAMPLESPACE::STaskBoring* MatchingBoring(const SAMPLESPACE::TTaskData& task,
                                               const std::string& projectID,
                                               const std::string& boreholeID) {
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

void RaiseFieldEvents(const Context& ctx, Report& report, const FieldRecord& record,
                      const std::string& confirmation) {
  const char* event = record.borehole ? kBoringCompleted : kSampleCollected;
  for (const SAMPLESPACE::TTaskData& task : ctx.tasks) {
    // Copied afresh for each task, since a mailed borehole replaces the text below and one task's
    // boring name must not reach the next task.
    std::string message = confirmation;
    if (record.borehole) {
      const SAMPLESPACE::STaskBoring* boring =
          MatchingBoring(task, record.projectID, record.boreholeID);
      if (!boring) continue;
      // A mailed borehole is confirmed by the name in the schedule, and the caller's confirmation
      // is dropped; by FTP the caller's text stays.
      if (!record.byFtp) message = BoreholeMailConfirmation(boring->BoringName);
    } else if (!SampleMatchesTask(task, record.projectID, record.stationName, record.byFtp)) {
      continue;
    }
    for (const SAMPLESPACE::STaskNotification& rule : task.Notifications)
      if (rule.Event == event)
        QueueRuleEvent(ctx, report, task, rule, record.projectID, event, message,
                       message + kConfidentialityFooter);
  }
}

void QueueRuleEvent(const Context& ctx, Report& report, const SAMPLESPACE::TTaskData& task,
                    const SAMPLESPACE::STaskNotification& rule, const std::string& projectID,
                    const std::string& event, const std::string& message,
                    const std::string& extendedMsg) {
  SAMPLESPACE::SEvent e;
  e.EventDate = ctx.clock.Now();
  try {
    // Counted from the EventDate just read, so both dates rest on one reading of the clock.
    e.NotifyDate = scheduling::NotifyDateFromTiming(e.EventDate, rule.Timing);
  } catch (const platform::ConvertError&) {
    // One bad rule must not cost the other rules of the schedule their events.
    ctx.log.ReportProblem(
        "error",
        datafolder::problem::kTiming.Key(std::to_string(task.ScheduleID) + ":" +
                                         std::to_string(rule.NotificationID) + ":" + rule.Timing),
        "Notification rule " + std::to_string(rule.NotificationID) + " of task " + task.TaskName +
            " (schedule " + std::to_string(task.ScheduleID) + ") has the Timing \"" + rule.Timing +
            "\", which is not a number; the rule was skipped");
    // Nothing has been queued yet, so only this rule's event is lost. The key includes the Timing
    // text, so a rule changed to another bad Timing is reported under a new key.
    return;
  }
  e.ProjectID = projectID;
  e.ScheduleID = task.ScheduleID;
  e.TaskName = task.TaskName;
  // The queue's length before this event is added: with four events waiting, the new one gets 4.
  e.EventID = static_cast<int>(ctx.queue.size());
  e.Event = event;
  e.Method = rule.Type;
  e.Personnel = rule.Personnel;
  // Every rule copies the texts: each copy is bounded, whatever the sender sent.
  e.Message = stores::CutEventText(message);
  e.ExtendedMsg = stores::CutEventText(extendedMsg);
  e.SendToField = rule.SendToField;
  e.FieldSendMethod = rule.FieldSendMethod;
  // Given to the report instead of being pushed onto ctx.queue here, because a report that cannot
  // be written has its events taken back.
  report.Queue(std::move(e));
}

}  // namespace intake
