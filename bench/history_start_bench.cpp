// The start of a service whose notification history holds a million
// records. Its peer, the XML read row on the same file, is in
// xml_read_bench.cpp (argument 2).

#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_inputs.h"
#include "bench/peak_rss.h"
#include "bench/store_rig.h"
#include "dispatch/notification_history.h"
#include "stores/notification_history_file.h"

namespace {

void BM_HistoryStart(benchmark::State& state) {
  const std::string path = bench::BigHistoryFile();
  bench::StoreRig rig(46000.5);
  rig.ReadInputsFrom(bench::InputDir());
  rig.paths.NotificationHistoryFile = path;
  size_t read = 0;
  for (auto _ : state) {
    // As the start reads it into the history in memory.
    stores::ReadNotificationHistory(
        rig.Store(), [&](const SAMPLESPACE::SEvent& record) { rig.history.Add(record); });
    state.PauseTiming();
    // Freeing what was read is not part of a start.
    read = rig.history.size();
    rig.history.Clear();
    state.ResumeTiming();
  }
  state.counters["records"] = static_cast<double>(read);
  bench::AddPeakMemoryCounters(state, "history", path);
  state.SetLabel("history-1M");
}

}  // namespace

BENCHMARK(BM_HistoryStart)->Unit(benchmark::kMillisecond);
