// The start of a service whose notification history holds a million
// records. Its peer, the XML read row on the same file, is in
// xml_read_bench.cpp (argument 2).

#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_inputs.h"
#include "bench/peak_rss.h"
#include "bench/service_rig.h"

namespace {

void BM_HistoryStart(benchmark::State& state) {
  const std::string path = bench::BigHistoryFile();
  bench::ServiceRig rig(46000.5);
  rig.ReadInputsFrom(bench::InputDir());
  rig.service.Paths.NotificationHistoryFile = path;
  size_t read = 0;
  for (auto _ : state) {
    rig.service.ReadNotificationHistory();
    state.PauseTiming();
    // Freeing what was read is not part of a start.
    read = rig.service.History.size();
    rig.service.History.Clear();
    state.ResumeTiming();
  }
  state.counters["records"] = static_cast<double>(read);
  bench::AddPeakMemoryCounters(state, "history", path);
  state.SetLabel("history-1M");
}

}  // namespace

BENCHMARK(BM_HistoryStart)->Unit(benchmark::kMillisecond);
