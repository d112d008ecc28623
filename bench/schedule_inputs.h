// A large schedule with its notification history, for measuring one tick's
// scheduling work.
#pragma once

#include <vector>

#include "records/records.h"

namespace bench {

struct ScheduleInputs {
  std::vector<SAMPLESPACE::TTaskData> tasks;
  std::vector<SAMPLESPACE::SEvent> history;
};

// Recurring task number `n`: daily, weekly or monthly by n, with stations,
// parameters, a "Sample Required" and a "Not Collected" rule, starting at
// `start` less a hundredth of a day per n (so that no two tasks share a
// rule's answers).
SAMPLESPACE::TTaskData RecurringTask(int n, double start);

// `tasks` recurring tasks starting `yearsBack` years before `today`, with
// `perTask` "Sample Required" records each; every second task's record list
// already names its next required date.
ScheduleInputs MakeSchedule(int tasks, int perTask, double today, int yearsBack);

}  // namespace bench
