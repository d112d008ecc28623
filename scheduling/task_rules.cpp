#include "scheduling/task_rules.h"

#include <string>

namespace scheduling {

bool TaskSeriesDates(Context& c, const SAMPLESPACE::TTaskData& task, double& required,
                     double& due) {
  const double today = c.clock.Today();
  const SeriesCache::Entry& entry =
      c.memory.series.Get(task.Reoccurrence, task.StartDate, today, today - c.prefs.DayMargin);
  if (!entry.ok) {
    c.log.ReportProblem("error", "rule:" + task.ProjectID + ":" + std::to_string(task.ScheduleID),
                        "Recurrence rule of task " + task.TaskName + " (ProjectID " +
                            task.ProjectID + ", ScheduleID " + std::to_string(task.ScheduleID) +
                            ") cannot be read: " + entry.error + "; the task is skipped");
    return false;
  }
  required = entry.dates.required;
  due = entry.dates.due;
  return true;
}

void ReportBadTiming(Context& c, const SAMPLESPACE::TTaskData& task,
                     const SAMPLESPACE::STaskNotification& rule) {
  c.log.ReportProblem("error",
                      "timing:" + task.ProjectID + ":" + std::to_string(task.ScheduleID) + ":" +
                          rule.Event + ":" + rule.Timing,
                      "Timing \"" + rule.Timing + "\" of the " + rule.Event + " rule of task " +
                          task.TaskName + " (ProjectID " + task.ProjectID + ", ScheduleID " +
                          std::to_string(task.ScheduleID) + ") is not a number; the rule is skipped");
}

}  // namespace scheduling
