// What the scheduling steps share about a task's rules: the day's dates of
// its recurrence, and the one log entry of a rule that cannot be read.
#pragma once

#include <vector>

#include "records/records.h"
#include "scheduling/steps.h"

namespace scheduling {

// Today's required and due dates of a recurring task; false, with a log
// entry, when its rule cannot be read, and false without one when the
// tick's recurrence steps ran out before it (the rule is left over).
bool TaskSeriesDates(Context& c, const SAMPLESPACE::TTaskData& task, double& required, double& due);

// Starts a tick's recurrence steps: the rules the last tick left over come
// first, then every cheap rule of `tasks`, before any costly one.
void StartTickSteps(Context& c, const std::vector<SAMPLESPACE::TTaskData>& tasks);
// After a step over the `tasks` tasks: one log entry while rules are left
// over, cleared once a tick works every rule out.
void ReportLeftovers(Context& c, size_t tasks);
// The tasks loops say they move every 256 tasks: a task's finding may
// rewrite the schedule's backup.
void TaskMoved(Context& c, size_t done);

void ReportBadTiming(Context& c, const SAMPLESPACE::TTaskData& task,
                     const SAMPLESPACE::STaskNotification& rule);

}  // namespace scheduling
