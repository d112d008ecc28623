/*
 * Links the tasks to the series cache, the tick's step budget and the problem log. StartTickSteps
 * refills the budget and answers old leftovers and cheap rules; TaskSeriesDates then reads those
 * answers or walks with the steps that remain, and ReportLeftovers logs what could not be
 * afforded.
 */
#include "scheduling/task_rules.h"

#include <cstdint>
#include <string>

#include "datafolder/problem_kinds.h"
#include "scheduling/recurrence.h"

namespace scheduling {

// On false, required and due are untouched. A rule left over is not logged here, while an
// unreadable or too costly one is reported under a key of project and schedule.
bool TaskSeriesDates(Context& c, const SAMPLESPACE::TTaskData& task, double& required,
                     double& due) {
  const double today = c.clock.Today();
  const SeriesCache::Entry* answer = c.memory.series.Get(task.Reoccurrence, task.StartDate, today,
                                                         today - c.prefs.DayMargin, c.memory.steps);
  if (!answer) return false;  // left over for the next tick
  const SeriesCache::Entry& entry = *answer;
  if (!entry.ok) {
    c.log.ReportProblem(
        "error",
        datafolder::problem::kRule.Key(task.ProjectID + ":" + std::to_string(task.ScheduleID)),
        "Recurrence rule of task " + task.TaskName + " (ProjectID " + task.ProjectID +
            ", ScheduleID " + std::to_string(task.ScheduleID) + ") cannot be read: " + entry.error +
            "; the task is skipped");
    return false;
  }
  required = entry.dates.required;
  due = entry.dates.due;
  return true;
}

void ReportBadTiming(Context& c, const SAMPLESPACE::TTaskData& task,
                     const SAMPLESPACE::STaskNotification& rule) {
  // Event and timing are part of the key, so two bad timings of one task are separate problems.
  c.log.ReportProblem(
      "error",
      datafolder::problem::kTiming.Key(task.ProjectID + ":" + std::to_string(task.ScheduleID) +
                                       ":" + rule.Event + ":" + rule.Timing),
      "Timing \"" + rule.Timing + "\" of the " + rule.Event + " rule of task " + task.TaskName +
          " (ProjectID " + task.ProjectID + ", ScheduleID " + std::to_string(task.ScheduleID) +
          ") is not a number; the rule is skipped");
}

void StartTickSteps(Context& c, const std::vector<SAMPLESPACE::TTaskData>& tasks) {
  Memory& memory = c.memory;
  // The allowance stays fixed during the tick while left falls; Get compares the two to tell a
  // costly rule from a tick that has run short.
  memory.steps.allowance = memory.steps.left = memory.tickStepBudget;
  memory.steps.probe = memory.probeSteps;
  memory.steps.moved = nullptr;
  if (c.progress) {
    // The function stays in Memory after this Context is gone, so it holds its own copy of
    // progress.
    memory.steps.moved = [progress = c.progress, steps = std::int64_t{0}]() mutable {
      progress("recurrence", steps += kStepsPerMove);
    };
  }
  const double today = c.clock.Today();
  // Must equal the limit TaskSeriesDates passes: a different value makes the cache drop the
  // answers gathered here.
  const double limit = today - c.prefs.DayMargin;
  // Goes before the probes, while the budget is full, so the first leftover gets its whole rule
  // budget and is settled in this tick.
  memory.series.TakeLeftovers(today, limit, memory.steps);
  for (const SAMPLESPACE::TTaskData& task : tasks)
    if (task.Reoccurring)
      memory.series.Probe(task.Reoccurrence, task.StartDate, today, limit, memory.steps);
}

void ReportLeftovers(Context& c, size_t tasks) {
  const std::string key = datafolder::problem::kRecurrenceSteps.Key();
  const size_t left = c.memory.series.leftovers();
  if (left == 0) {
    c.log.ClearProblem(key);
    return;
  }
  // Once until a tick works every rule out again, however many ticks the
  // rest takes.
  if (c.log.Problems().count(key)) return;
  c.log.ReportProblem("error", key,
                      "The recurrence rules of the schedule need more than " +
                          std::to_string(c.memory.tickStepBudget) + " steps in one poll cycle: " +
                          std::to_string(left) + " of " + std::to_string(tasks) +
                          " tasks are left for the next cycles, which take them first");
}

void TaskMoved(Context& c, size_t done) {
  // Reports at 0, 256, 512 and so on, not for each task.
  if (c.progress && done % 256 == 0) c.progress("schedule", static_cast<std::int64_t>(done));
}

}  // namespace scheduling
