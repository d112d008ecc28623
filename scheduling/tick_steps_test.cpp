// The recurrence steps of one tick across all its tasks: a schedule of
// costly rules is spread over several ticks, the rules left over taken first
// in the next, and the walks say that they move as they go.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "scheduling/recurrence.h"
#include "scheduling/series_dates.h"
#include "scheduling/steps_fixture.h"

namespace {

using platform::EncodeDate;
using scheduling_testing::StepsTest;

const double X = EncodeDate(2026, 5, 10);
const double kNine = 9.0 / 24;

class TickSteps : public StepsTest {
 protected:
  // One tick's scheduling on `day`, the queue emptied first as a dispatch
  // would; the tasks it raised events for. With `rulesPerTick`, the tick
  // affords that many rules of the first task's cost that day, and a half.
  std::set<int> Tick(double day, int rulesPerTick = 0) {
    if (rulesPerTick) {
      long one = 0;
      scheduling::ComputeSeriesDates(tasks[0].Reoccurrence, tasks[0].StartDate, day,
                                     day - prefs.DayMargin, scheduling::kStepBudget, &one);
      memory->tickStepBudget = rulesPerTick * one + one / 2;
    }
    queue.clear();
    SetNow(day, 8);
    RaiseRequiredEvents();
    CheckCompliance();
    std::set<int> raised;
    for (const SAMPLESPACE::SEvent& e : queue) raised.insert(e.ScheduleID);
    return raised;
  }
  // How often the log names the tick's steps running out.
  int CutEntries() { return testing_support::Count(Log(), "steps in one poll cycle"); }
  long Spent() const { return memory->steps.allowance - memory->steps.left; }
};

// A rule by the minute counted from yesterday: a few thousand steps a day.
const char kMinutely[] = "FREQ=MINUTELY;COUNT=100000000";

TEST_F(TickSteps, CostlyRulesAreSpreadOverTicksTheLeftoversFirst) {
  // Each task starts a minute after the one before: a little cheaper.
  for (int id = 1; id <= 8; ++id)
    tasks.push_back(Recurring(id, kMinutely, X - 1 + kNine + id / 1440.0));
  memory->probeSteps = 100;  // none of them is cheap

  EXPECT_EQ(Tick(X, 3), (std::set<int>{1, 2, 3}));
  EXPECT_EQ(memory->series.leftovers(), 5u);
  EXPECT_EQ(CutEntries(), 1);
  EXPECT_NE(Log().find("5 of 8 tasks are left for the next cycles, which take them first"),
            std::string::npos)
      << Log();
  EXPECT_LE(Spent(), memory->tickStepBudget);

  // The next day every answer is new: the leftovers come before tasks 1 to 3.
  EXPECT_EQ(Tick(X + 1, 3), (std::set<int>{4, 5, 6}));
  const std::set<int> third = Tick(X + 2, 3);
  EXPECT_EQ(third.size(), 3u);
  for (int id : third) EXPECT_TRUE(id <= 3 || id >= 7) << id;
  EXPECT_EQ(CutEntries(), 1);  // once, however many ticks it takes

  // A tick that affords every rule clears it: a later cut is told again.
  // (Tasks 4 to 6 are new that day too: two more ticks work all eight out.)
  Tick(X + 2, 3);
  EXPECT_EQ(memory->series.leftovers(), 2u);
  Tick(X + 2, 3);
  EXPECT_EQ(memory->series.leftovers(), 0u);
  EXPECT_TRUE(serviceLog.Problems().count("recurrence-steps") == 0);
  Tick(X + 3, 3);
  EXPECT_EQ(CutEntries(), 2);
}

// Cheap rules are worked out first, however many costly ones come before
// them in the list: a schedule of costly rules holds up no other task.
TEST_F(TickSteps, CheapRulesComeFirst) {
  for (int id = 1; id <= 8; ++id)
    tasks.push_back(Recurring(id, kMinutely, X - 1 + kNine + id / 1440.0));
  tasks.push_back(Recurring(9, "FREQ=DAILY", X - 1 + kNine));
  tasks.push_back(Recurring(10, "FREQ=HOURLY", X - 30 + kNine));
  memory->probeSteps = 100;
  const std::set<int> raised = Tick(X, 3);
  EXPECT_TRUE(raised.count(9) && raised.count(10));
  EXPECT_GT(memory->series.leftovers(), 0u);  // costly ones left over
  EXPECT_EQ(raised.size() + memory->series.leftovers(), 10u);
}

// A rule that no tick could afford is refused, as a rule past its own budget
// is, never left over for ever: it is left over once (the cheap rule's look
// took a part of the tick), and the next tick, starting with it, refuses
// it. The refusal holds on the days after (the walk only grows), so it
// costs the ticks once.
TEST_F(TickSteps, ARuleCostlierThanAWholeTickIsRefused) {
  tasks = {Recurring(1, kMinutely, X - 1 + kNine), Recurring(2, "FREQ=DAILY", X - 1 + kNine)};
  memory->tickStepBudget = 1000;
  memory->probeSteps = 50;
  EXPECT_EQ(Tick(X), (std::set<int>{2}));
  EXPECT_EQ(memory->series.leftovers(), 1u);
  EXPECT_EQ(Log().find("ScheduleID 1) cannot be read"), std::string::npos);
  EXPECT_EQ(Tick(X), (std::set<int>{2}));
  EXPECT_EQ(memory->series.leftovers(), 0u);
  const std::string logged = Log();
  EXPECT_EQ(Tick(X + 1), (std::set<int>{2}));
  EXPECT_LT(Spent(), 100);  // the daily rule's few steps alone
  EXPECT_EQ(Log(), logged);
  EXPECT_NE(Log().find("(ProjectID P-100, ScheduleID 1) cannot be read: working out its dates "
                       "takes more than 1000 steps"),
            std::string::npos)
      << Log();
}

// The bench's schedule, 17,669 daily, weekly and monthly tasks started five
// years back, is never cut: it takes a small part of a tick's steps.
TEST_F(TickSteps, TheLargestRealScheduleIsNeverCut) {
  const char* rules[] = {"RRULE:FREQ=DAILY;INTERVAL=1", "RRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=MO",
                         "RRULE:FREQ=MONTHLY;INTERVAL=1;BYMONTHDAY=15"};
  const double start = X - 365.0 * 5 + 0.375;
  for (int n = 0; n < 17669; ++n) tasks.push_back(Recurring(n, rules[n % 3], start - n * 0.01));
  std::vector<std::int64_t> moved;
  progress = [&](std::string_view step, std::int64_t count) {
    if (step == "schedule") moved.push_back(count);
  };
  SetNow(X, 8);
  EXPECT_EQ(RaiseRequiredEvents(), 17669);
  EXPECT_EQ(memory->series.leftovers(), 0u);
  EXPECT_LT(Spent(), scheduling::kTickStepBudget / 20);
  EXPECT_EQ(CutEntries(), 0);
  // The loop over the tasks says it moves every 256 tasks.
  ASSERT_EQ(moved.size(), 17669u / 256);
  for (size_t i = 0; i < moved.size(); ++i)
    EXPECT_EQ(moved[i], static_cast<std::int64_t>(i + 1) * 256);
}

// A long walk says it moves every kStepsPerMove steps, so the watchdog
// hears of a tick spent in one rule.
TEST_F(TickSteps, ALongWalkSaysItMoves) {
  tasks = {Recurring(1, "FREQ=SECONDLY;COUNT=100000000", X - 1 + kNine)};
  std::vector<std::int64_t> steps;
  progress = [&](std::string_view step, std::int64_t count) {
    if (step == "recurrence") steps.push_back(count);
  };
  EXPECT_EQ(Tick(X), (std::set<int>{1}));
  ASSERT_GE(steps.size(), 5u);
  EXPECT_EQ(static_cast<long>(steps.size()), Spent() / scheduling::kStepsPerMove);
  for (size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(steps[i], static_cast<std::int64_t>(i + 1) * scheduling::kStepsPerMove);
}

}  // namespace
