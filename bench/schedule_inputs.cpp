/*
 * Builds a schedule and a matching notification history in memory, with no randomness, so equal
 * arguments give equal data. MakeSchedule first creates all tasks through RecurringTask, then
 * writes the history in rounds of one record per task, copying each task's identity into its
 * records.
 */
#include "bench/schedule_inputs.h"

#include <string>

#include "platform/datetime.h"
#include "scheduling/event_names.h"
#include "scheduling/series_dates.h"

namespace bench {

using SAMPLESPACE::SEvent;
using SAMPLESPACE::TTaskData;

namespace {

const char* const kRules[] = {
    "RRULE:FREQ=DAILY;INTERVAL=1",
    "RRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=MO",
    "RRULE:FREQ=MONTHLY;INTERVAL=1;BYMONTHDAY=15",
};

}  // namespace

TTaskData RecurringTask(int n, double start) {
  TTaskData task;
  task.ProjectID = "P" + std::to_string(n % 97);
  task.ScheduleID = n;
  task.TaskName = "Quarterly well sampling " + std::to_string(n);
  task.Status = "In Progress";
  task.Reoccurring = true;
  // The modulus must equal the number of entries in kRules; n = 0, 1, 2 gives daily, weekly,
  // monthly, and n = 3 is daily again.
  task.Reoccurrence = kRules[n % 3];
  task.StartDate = start - n * 0.01;
  task.Priority = "High";
  task.MediaType = "Fluid";
  task.SubMediaType = "Groundwater";
  task.Stations = {{0, "MW-1", 512.5, 1024.25, "Water", 0}, {1, "MW-1", 0, 0, "", start - 100}};
  task.Parameters = {{"Benzene", "1", "Amber glass", 40, "ml", "HCl"},
                     {"Toluene", "2", "Amber glass", 40, "ml", "HCl"}};
  task.SchedulePersonnel = {{1, "Jane", "Doe"}};
  task.Equipment = {{"Bailer", 2}};
  task.Notifications = {{1, scheduling::kSampleRequired, "Jane, Doe*1", "2 days before", "Email"},
                        {2, scheduling::kNotCollected, "Jane, Doe*1", "1000 days", "Email"}};
  return task;
}

ScheduleInputs MakeSchedule(int tasks, int perTask, double today, int yearsBack) {
  ScheduleInputs s;
  // The fraction 0.375 of a day is 09:00, the time the record messages state. Years count as 365
  // days, so yearsBack = 5 starts 1825 days before today, leap days ignored.
  const double start = today - 365.0 * yearsBack + 0.375;
  for (int n = 0; n < tasks; ++n) s.tasks.push_back(RecurringTask(n, start));
  s.history.reserve(static_cast<size_t>(tasks) * perTask);
  for (int k = 0; k < perTask; ++k) {
    for (int n = 0; n < tasks; ++n) {
      const TTaskData& task = s.tasks[n];
      // Rounds run from oldest to newest: with perTask = 100, round 0 is dated today - 103 and
      // round 99 today - 4. In that last round, tasks with an even n get the computed required
      // date instead.
      double date = today - 3 - (perTask - k);
      if (k == perTask - 1 && n % 2 == 0)
        date = scheduling::ComputeSeriesDates(task.Reoccurrence, task.StartDate, today, today - 2)
                   .required;
      SEvent record;
      record.ProjectID = task.ProjectID;
      record.ScheduleID = task.ScheduleID;
      record.TaskName = task.TaskName;
      record.EventID = static_cast<int>(s.history.size()) + 1;
      record.Event = scheduling::kSampleRequired;
      record.EventDate = date;
      record.Message = "\r Date Required: " + platform::DateText(date) +
                       "\r Time Required: 09:00:00\r Priority: High\r Media Type: Fluid";
      record.Result = "Email sent";
      s.history.push_back(std::move(record));
    }
  }
  return s;
}

}  // namespace bench
