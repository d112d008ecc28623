// "Sample Required" events of recurring tasks, and the per-day answers of
// their recurrence rules shared with compliance checking.
#include "intake/timing.h"
#include "platform/convert.h"
#include "platform/datetime.h"
#include "scheduling/event_names.h"
#include "scheduling/messages.h"
#include "scheduling/scheduling_memory.h"

using SAMPLESPACE::SEvent;
using SAMPLESPACE::STaskNotification;
using SAMPLESPACE::TTaskData;

TKarrowinDataManager::SchedulingMemory& TKarrowinDataManager::Scheduling() {
  if (!schedulingMemory) schedulingMemory = std::make_shared<SchedulingMemory>();
  return *schedulingMemory;
}

bool TKarrowinDataManager::TaskSeriesDates(const TTaskData& task, double& required,
                                           double& due) {
  const double today = Clock.Today();
  const scheduling::SeriesCache::Entry& entry =
      Scheduling().series.Get(task.Reoccurrence, task.StartDate, today, today - Prefs.DayMargin);
  if (!entry.ok) {
    ReportProblem("error", "rule:" + task.ProjectID + ":" + std::to_string(task.ScheduleID),
                  "Recurrence rule of task " + task.TaskName + " (ProjectID " + task.ProjectID +
                      ", ScheduleID " + std::to_string(task.ScheduleID) +
                      ") cannot be read: " + entry.error + "; the task is skipped");
    return false;
  }
  required = entry.dates.required;
  due = entry.dates.due;
  return true;
}

void TKarrowinDataManager::ReportBadTiming(const TTaskData& task, const STaskNotification& rule) {
  ReportProblem("error",
                "timing:" + task.ProjectID + ":" + std::to_string(task.ScheduleID) + ":" +
                    rule.Event + ":" + rule.Timing,
                "Timing \"" + rule.Timing + "\" of the " + rule.Event + " rule of task " +
                    task.TaskName + " (ProjectID " + task.ProjectID + ", ScheduleID " +
                    std::to_string(task.ScheduleID) + ") is not a number; the rule is skipped");
}

void TKarrowinDataManager::RaiseRequiredEvents() {
  SchedulingMemory& memory = Scheduling();
  memory.queue.Rebuild(Schedule.Events);
  memory.history.CatchUp(Schedule.History);
  int raised = 0;
  for (const TTaskData& task : Tasks) {
    if (!task.Reoccurring) continue;
    for (const STaskNotification& rule : task.Notifications) {
      if (rule.Event != scheduling::kSampleRequired) continue;
      // One waiting event per task, whichever rule raised it.
      if (memory.queue.HasRequired(task.ProjectID, task.ScheduleID)) continue;
      double required = 0, due = 0;
      if (!TaskSeriesDates(task, required, due)) continue;
      if (memory.history.HasRequiredDate(task.ProjectID, task.ScheduleID,
                                         platform::DateText(required)))
        continue;
      double notify = 0;
      try {
        notify = intake::NotifyDateFromTiming(required, rule.Timing);
      } catch (const platform::ConvertError&) {
        ReportBadTiming(task, rule);
        continue;
      }
      SEvent event = scheduling::RuleEvent(task, rule, scheduling::NextEventID(Schedule.Events),
                                           required, notify,
                                           scheduling::RequiredTexts(task, required));
      memory.queue.Add(event);
      Schedule.Events.push_back(std::move(event));
      ++raised;
    }
  }
  if (raised == 0) return;
  lastTick.eventsRaised += raised;
  SaveQueueMirror();
}
