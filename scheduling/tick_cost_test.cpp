// The cost of one tick's scheduling work on a large schedule. The full-size
// run is disabled by default (it takes a few seconds to set up); run it with
// --gtest_also_run_disabled_tests --gtest_filter='TickCost.*'.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "platform/datetime.h"
#include "scheduling/event_names.h"
#include "scheduling/series_dates.h"
#include "service/data_manager.h"
#include "tests/test_support.h"

namespace {

using SAMPLESPACE::SEvent;
using SAMPLESPACE::TTaskData;
using testing_support::FakeClients;
using testing_support::FakeClock;
using testing_support::TempDir;

const char* const kRules[] = {
    "RRULE:FREQ=DAILY;INTERVAL=1",
    "RRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=MO",
    "RRULE:FREQ=MONTHLY;INTERVAL=1;BYMONTHDAY=15",
};

TTaskData BigTask(int n, double start) {
  TTaskData task;
  task.ProjectID = "P" + std::to_string(n % 97);
  task.ScheduleID = n;
  task.TaskName = "Quarterly well sampling " + std::to_string(n);
  task.Status = "In Progress";
  task.Reoccurring = true;
  task.Reoccurrence = kRules[n % 3];
  // Every task its own start, so that no two share a rule's answers.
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

struct Schedule {
  std::vector<TTaskData> tasks;
  std::vector<SEvent> history;
};

// `tasks` recurring tasks starting `yearsBack` years before `today`, with
// `perTask` "Sample Required" records each; every second task's record list
// already names its next required date.
Schedule MakeSchedule(int tasks, int perTask, double today, int yearsBack) {
  Schedule s;
  const double start = today - 365.0 * yearsBack + 0.375;
  for (int n = 0; n < tasks; ++n) s.tasks.push_back(BigTask(n, start));
  s.history.reserve(static_cast<size_t>(tasks) * perTask);
  for (int k = 0; k < perTask; ++k) {
    for (int n = 0; n < tasks; ++n) {
      const TTaskData& task = s.tasks[n];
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

struct TickTimes {
  double first, second;
};

TickTimes TimeTicks(const Schedule& schedule, double today) {
  TempDir dir;
  FakeClock clock(today + 0.5);
  FakeClients fakes;
  ServiceEnvironment env;
  env.appDataDir = dir.path();
  env.clock = &clock;
  env.clients = fakes.Take();
  TKarrowinDataManager service(std::move(env));
  service.Prefs.DatastoreDir = dir.path();
  service.NotificationsFile = dir / "Notifications.xml";
  service.Tasks = schedule.tasks;
  service.Schedule.History = schedule.history;
  TickTimes times{};
  for (double* slot : {&times.first, &times.second}) {
    auto begin = std::chrono::steady_clock::now();
    service.RaiseRequiredEvents();
    service.CheckCompliance();
    *slot = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
  return times;
}

// Small enough to run always: the series' age must not show in the cost.
TEST(TickCost, DoesNotGrowWithTheAgeOfTheSeries) {
  const double today = platform::EncodeDate(2026, 5, 10);
  double young = 1e9, old = 1e9;
  for (int round = 0; round < 3; ++round) {  // best of three against a busy machine
    young = std::min(young, TimeTicks(MakeSchedule(300, 10, today, 1), today).first);
    old = std::min(old, TimeTicks(MakeSchedule(300, 10, today, 9), today).first);
  }
  EXPECT_LT(old, young * 3 + 0.01) << "young " << young << " s, old " << old << " s";
}

TEST(TickCost, DISABLED_TenThousandTasksAndAMillionRecords) {
  const double today = platform::EncodeDate(2026, 5, 10);
  for (int yearsBack : {1, 5}) {
    Schedule schedule = MakeSchedule(10000, 100, today, yearsBack);
    TickTimes t = TimeTicks(schedule, today);
    std::printf("StartDate %d years back: first tick %.3f s, second tick %.3f s\n", yearsBack,
                t.first, t.second);
  }
}

}  // namespace
