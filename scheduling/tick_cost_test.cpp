// The cost of one tick's scheduling work on a large schedule. The full-size
// run is disabled by default (it takes a few seconds to set up); run it with
// --gtest_also_run_disabled_tests --gtest_filter='TickCost.*'.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "bench/schedule_inputs.h"
#include "platform/datetime.h"
#include "service/data_manager.h"
#include "tests/test_support.h"

namespace {

using bench::MakeSchedule;

using Schedule = bench::ScheduleInputs;

struct TickTimes {
  double first, second;
};

TickTimes TimeTicks(const Schedule& schedule, double today) {
  testing_support::ServiceUnderTest rig(today + 0.5);
  TKarrowinDataManager& service = rig.SetUpStore();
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
