// Peak memory of one piece of work, measured in a fresh child process so
// that nothing the benchmark process already holds is counted.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace bench {

// The work a child runs: "history" (ReadNotificationHistory), "load" (our
// reader into the tree), "load-each" (our reader, element by element) or
// "pugixml" (pugixml's load_file), each on `file`.
// Returns the child's peak resident set in bytes, or -1 when it failed.
long long PeakRssBytes(const std::string& work, const std::string& file);

// Adds the peak memory of `work` on `path` to the benchmark's counters, with
// the file's size and their ratio.
void AddPeakMemoryCounters(benchmark::State& state, const std::string& work,
                           const std::string& path);

// In the child: when argv asks for a measured run (--measure-child WORK
// FILE prints the peak resident set in bytes; --time-child WORK FILE the
// seconds the work took and that peak), or for an input (--make-input
// schedule prints the path of the 20 MB schedule file), does it and returns
// the exit code; otherwise returns -1 and the benchmarks run as usual.
int RunMeasuredChild(int argc, char** argv);

}  // namespace bench
