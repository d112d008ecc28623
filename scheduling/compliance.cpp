// Non-compliance findings: a due sample that was not collected, or one that
// was collected and still waits for its analysis.
#include "datafolder/log.h"
#include "intake/timing.h"
#include "platform/convert.h"
#include "scheduling/event_names.h"
#include "scheduling/messages.h"
#include "scheduling/scheduling_memory.h"

using SAMPLESPACE::SEvent;
using SAMPLESPACE::STaskNotification;
using SAMPLESPACE::TTaskData;

namespace {

bool AwaitsAnalysis(const std::string& status) {
  return status == "Sample Collected" || status == "Shipped to Lab" ||
         status == "Received by Lab";
}

}  // namespace

void TKarrowinDataManager::CheckCompliance() {
  const size_t queued = Schedule.Events.size();
  for (TTaskData& task : Tasks) {
    if (task.Status.find(scheduling::kNonCompliant) != std::string::npos) continue;
    if (task.Reoccurring)
      CheckRecurringCompliance(task);
    else
      CheckSingleCompliance(task);
  }
  if (Schedule.Events.size() == queued) return;
  lastTick.eventsRaised += static_cast<int>(Schedule.Events.size() - queued);
  SaveQueueMirror();
}

void TKarrowinDataManager::CheckRecurringCompliance(TTaskData& task) {
  double required = 0, due = 0;
  if (!TaskSeriesDates(task, required, due)) return;
  const double margin = Prefs.DayMargin;
  bool collected = false;
  for (const SAMPLESPACE::STaskStation& station : task.Stations)
    collected |= station.Type == 1 && station.DateCollected >= due - margin &&
                 station.DateCollected <= due + margin;
  if (!collected)
    RaiseNonCompliance(task, scheduling::kNotCollected, due);
  else if (AwaitsAnalysis(task.Status))
    RaiseNonCompliance(task, scheduling::kNotAnalyzed, due);
}

void TKarrowinDataManager::CheckSingleCompliance(TTaskData& task) {
  if (!(Clock.Today() > task.StartDate)) return;
  if (task.Status == "In Progress" || task.Status == scheduling::kSampleRequired)
    RaiseNonCompliance(task, scheduling::kNotCollected, task.StartDate);
  else if (AwaitsAnalysis(task.Status))
    RaiseNonCompliance(task, scheduling::kNotAnalyzed, task.StartDate);
}

void TKarrowinDataManager::RaiseNonCompliance(TTaskData& task, const std::string& finding,
                                              double dueDate) {
  if (History.HasFinding(task.ProjectID, task.ScheduleID, finding, dueDate)) return;
  const double now = Clock.Now();
  for (const STaskNotification& rule : task.Notifications) {
    if (rule.Event != finding) continue;
    intake::Timing timing;
    try {
      timing = intake::ParseTiming(rule.Timing);
    } catch (const platform::ConvertError&) {
      ReportBadTiming(task, rule);
      continue;
    }
    // The direction words are not read here: a finding is never announced
    // before its due date.
    const double notify = (dueDate + timing.days) + timing.hours / 24;
    if (notify < now) AddNonComplianceEvent(task, finding, rule, notify, dueDate);
  }
}

void TKarrowinDataManager::AddNonComplianceEvent(TTaskData& task, const std::string& finding,
                                                 const STaskNotification& rule,
                                                 double notifyDate, double dueDate) {
  SEvent event = scheduling::RuleEvent(task, rule, scheduling::NextEventID(Schedule.Events),
                                       dueDate, notifyDate,
                                       scheduling::NonComplianceTexts(task, finding, dueDate));
  Schedule.Events.push_back(std::move(event));

  AppendStoreRecord(Paths.NotificationsFile, scheduling::NonComplianceNotice(task, finding),
                    datafolder::NewFile::kDeclared);
  task.Status = finding;
  WriteScheduleStatus(task.ProjectID, task.ScheduleID, finding);
}
