#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench/bench_inputs.h"
#include "bench/peak_rss.h"

int main(int argc, char** argv) {
  // A child started to measure the peak memory of one piece of work.
  int child = bench::RunMeasuredChild(argc, argv);
  if (child >= 0) return child;

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!bench::KeptInputDir()) {
    std::error_code ignored;
    std::filesystem::remove_all(bench::InputDir(), ignored);
  }
  return 0;
}
