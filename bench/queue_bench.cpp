// One queue pass (scheduling::ProcessQueue) dispatching every event of a queue of due
// internal-message events; the argument is the number of events. 10,000 events against 1,000 shows
// whether the cost per event grows with the queue.

#include <benchmark/benchmark.h>

#include <memory>

#include "bench/bench_inputs.h"
#include "bench/store_rig.h"
#include "scheduling/steps.h"

namespace {

// Noon of day 46000. The events and the rig's clock both use it, so the events are due whatever
// the real date is.
constexpr double kNow = 46000.5;

::SPersonnel Person(int id, const std::string& first, const std::string& last) {
  ::SPersonnel p;
  p.PersonnelID = id;
  p.FirstName = first;
  p.LastName = last;
  p.Email = first + "@office.example";
  return p;
}

std::vector<SAMPLESPACE::SEvent> DueEvents(int count) {
  std::vector<SAMPLESPACE::SEvent> events;
  for (int i = 1; i <= count; ++i) {
    SAMPLESPACE::SEvent e;
    e.ProjectID = "P" + std::to_string(i % 97);
    e.ScheduleID = i;
    e.TaskName = "Quarterly well sampling " + std::to_string(i);
    e.EventID = i;
    e.Event = "Sample Required";
    e.EventDate = kNow - 1;
    // Each event is due slightly before the previous one, all more than a day ago: event 10000
    // lies 0.01 day, about 14 minutes, before kNow - 1. No two share a time.
    e.NotifyDate = kNow - 1 - i / 1e6;
    e.Method = "Internal";
    // The names and numbers match the two people BM_ProcessQueue puts in the rig.
    e.Personnel = "Jane, Doe*1; John, Roe*2";
    e.Message =
        "\r Date Required: 05/10/26\r Time Required: 09:00:00\r Priority: High"
        "\r Media Type: Fluid\r Sub-media Type: Groundwater";
    e.ExtendedMsg = e.Message + "\r\r Locations\r    Station: MW-1";
    events.push_back(std::move(e));
  }
  return events;
}

void BM_ProcessQueue(benchmark::State& state) {
  // "tiny" keeps the same ratio at a hundredth of the size.
  const int count = static_cast<int>(bench::Tiny() ? state.range(0) / 100 : state.range(0));
  // Built once and copied into each iteration's rig, because a pass empties the queue it is given.
  const std::vector<SAMPLESPACE::SEvent> events = DueEvents(count);
  size_t delivered = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh rig starts with an empty history, so `delivered` counts one pass alone. Building it,
    // and destroying it below, happens while the timer is paused.
    auto rig = std::make_unique<bench::StoreRig>(kNow);
    rig->personnel = {Person(1, "Jane", "Doe"), Person(2, "John", "Roe")};
    rig->queue = events;
    state.ResumeTiming();

    scheduling::Context c = rig->Scheduling();
    scheduling::ProcessQueue(
        c, rig->queue, rig->Dispatch(), [&] { return rig->SaveQueueMirror(); },
        [](std::int64_t) {});

    state.PauseTiming();
    delivered = rig->history.size();
    // Leftover events would mean the pass did less work than the label says, so the run is
    // reported as an error instead of a time.
    if (!rig->queue.empty()) state.SkipWithError("events left in the queue");
    rig.reset();
    state.ResumeTiming();
  }
  state.counters["events"] = count;
  state.counters["internal_messages"] = static_cast<double>(delivered);
  state.SetLabel(std::to_string(count) + " events");
}

}  // namespace

BENCHMARK(BM_ProcessQueue)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
