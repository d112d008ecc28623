// What the scheduling steps share about a task's rules: the day's dates of
// its recurrence, and the one log entry of a rule that cannot be read.
#pragma once

#include "records/records.h"
#include "scheduling/steps.h"

namespace scheduling {

// Today's required and due dates of a recurring task; false, with a log
// entry, when its rule cannot be read.
bool TaskSeriesDates(Context& c, const SAMPLESPACE::TTaskData& task, double& required,
                     double& due);

void ReportBadTiming(Context& c, const SAMPLESPACE::TTaskData& task,
                     const SAMPLESPACE::STaskNotification& rule);

}  // namespace scheduling
