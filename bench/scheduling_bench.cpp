// One tick's scheduling work (RaiseRequiredEvents + CheckCompliance) on
// 10,000 recurring tasks with a million history records, the first tick of
// the day on a freshly started service: every rule answer and index is built
// inside the measured time. The argument is how many years back the series
// start; its peer is the same schedule starting one year back.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "bench/bench_inputs.h"
#include "bench/schedule_inputs.h"
#include "bench/store_rig.h"
#include "platform/datetime.h"
#include "scheduling/steps.h"

namespace {

const double kToday = platform::EncodeDate(2026, 5, 10);

// One schedule at a time: each holds a million records.
const bench::ScheduleInputs& Inputs(int yearsBack) {
  static std::map<int, bench::ScheduleInputs> made;
  auto it = made.find(yearsBack);
  if (it == made.end()) {
    made.clear();
    const bool tiny = bench::Tiny();
    it = made.emplace(yearsBack,
                      bench::MakeSchedule(tiny ? 300 : 10000, tiny ? 10 : 100, kToday, yearsBack))
             .first;
  }
  return it->second;
}

void BM_SchedulingTick(benchmark::State& state) {
  const int yearsBack = static_cast<int>(state.range(0));
  const bench::ScheduleInputs& inputs = Inputs(yearsBack);
  // The history as a start leaves it in memory.
  scheduling::NotificationHistory history;
  for (const SAMPLESPACE::SEvent& record : inputs.history) history.Add(record);
  size_t raised = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto rig = std::make_unique<bench::StoreRig>(kToday + 0.5);
    rig->tasks = inputs.tasks;
    rig->history = history;
    state.ResumeTiming();

    // As a tick runs them: the queue's mirror rewritten after each that
    // raised events.
    scheduling::Context c = rig->Scheduling();
    if (scheduling::RaiseRequiredEvents(c, rig->tasks, rig->queue) > 0) rig->SaveQueueMirror();
    if (scheduling::CheckCompliance(c, rig->tasks, rig->queue) > 0) rig->SaveQueueMirror();

    state.PauseTiming();
    raised = rig->queue.size();
    rig.reset();
    state.ResumeTiming();
  }
  state.counters["tasks"] = static_cast<double>(inputs.tasks.size());
  state.counters["records"] = static_cast<double>(history.size());
  state.counters["events_raised"] = static_cast<double>(raised);
  state.SetLabel(std::to_string(yearsBack) + (yearsBack == 1 ? " year back" : " years back"));
}

}  // namespace

BENCHMARK(BM_SchedulingTick)->Arg(5)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
