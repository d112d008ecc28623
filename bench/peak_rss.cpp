/*
 * Measures peak memory by running the benchmark's own executable again. The parent spawns it with
 * a flag, a work name and a file, then reads one number from the child's standard output through a
 * pipe. In the child, main calls RunMeasuredChild before the benchmark library sees the arguments;
 * it does the work and prints the high-water mark the kernel kept. A failure travels back as a
 * nonzero exit code, which the parent turns into -1.
 */
#include "bench/peak_rss.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>
#include <vector>

#include "bench/bench_inputs.h"
#include "bench/store_rig.h"
#include "dispatch/notification_history.h"
#include "stores/notification_history_file.h"
#include "xml/xml_parser.h"

// POSIX leaves this declaration to the program. Passing it to posix_spawn gives the child the
// parent's environment variables.
extern char** environ;

namespace bench {
namespace {

constexpr const char* kChildFlag = "--measure-child";
// The same work timed in a fresh process, the way a start of the service
// meets it: memory not touched before, the file in the page cache.
constexpr const char* kTimedFlag = "--time-child";
// Makes an input in $KARROWIN_BENCH_DIR and prints its path.
constexpr const char* kMakeInputFlag = "--make-input";

// Returns false for an unknown work name and also when nothing was read, so that an empty read
// fails the run instead of reporting a flatteringly small peak.
bool RunWork(const std::string& work, const std::string& file) {
  if (work == "history") {
    StoreRig rig(46000.5);
    // The rig starts out confined to its own temporary folder, so the input's folder has to be
    // added before the read.
    rig.ReadInputsFrom(platform::ParentFolder(file));
    rig.paths.NotificationHistoryFile = file;
    stores::ReadNotificationHistory(
        rig.Store(), [&](const SAMPLESPACE::SEvent& record) { rig.history.Add(record); });
    return !rig.history.empty();
  }
  if (work == "load") {
    KOVAXmlParser doc;
    // The opened file is a temporary that lives until the end of this statement, which covers the
    // whole load.
    doc.Load(*OpenInput(file));
    return doc.GetRootCount() > 0;
  }
  if (work == "load-each") {
    KOVAXmlParser doc;
    size_t roots = 0;
    doc.LoadEach(*OpenInput(file), [&](const KOVAXmlParser::Element&) { ++roots; });
    return roots > 0;
  }
  if (work == "load-entries") {
    KOVAXmlParser doc;
    size_t entries = 0;
    doc.LoadEntries(*OpenInput(file), [&](const KOVAXmlParser::Element&) { ++entries; });
    return entries > 0;
  }
  if (work == "pugixml") {
    pugi::xml_document doc;
    // Success here is the parse status, not a count of elements as in the other readers.
    return static_cast<bool>(
        doc.load_file(file.c_str(), pugi::parse_default | pugi::parse_fragment));
  }
  return false;
}

// The child's own high-water mark. Not ru_maxrss from wait4: a child
// spawned with a shared address space (vfork) inherits the parent's peak.
long long OwnPeakRss() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long long kib = -1;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmHWM: %lld kB", &kib) == 1) break;
  std::fclose(status);
  // The kernel reports kibibytes: 2048 kB becomes 2097152 bytes. A missing line leaves kib at -1.
  return kib < 0 ? -1 : kib * 1024;
}

}  // namespace

long long PeakRssBytes(const std::string& work, const std::string& file) {
  char self[4096];
  // readlink adds no terminator, so one byte is held back for the one written below.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -1;
  self[n] = '\0';
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe's write end, so its printf reaches the parent.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string flag = kChildFlag;
  std::vector<char*> args = {self, flag.data(), const_cast<char*>(work.c_str()),
                             const_cast<char*>(file.c_str()), nullptr};
  pid_t child;
  int spawned = posix_spawn(&child, self, &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write end before reading, or the loop below would never see end
  // of file.
  close(out[1]);
  std::string answer;
  char buffer[64];
  // Reads until the child closes its output, and only then is the child waited for. A failed spawn
  // skips the loop.
  for (ssize_t got; spawned == 0 && (got = read(out[0], buffer, sizeof buffer)) > 0;)
    answer.append(buffer, static_cast<size_t>(got));
  close(out[0]);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  // A child killed by a signal, for example when memory runs out, counts as failed too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::atoll(answer.c_str());
}

void AddPeakMemoryCounters(benchmark::State& state, const std::string& work,
                           const std::string& path) {
  const double fileBytes = static_cast<double>(OpenInput(path)->size());
  const double peak = static_cast<double>(PeakRssBytes(work, path));
  state.counters["file_MB"] = fileBytes / 1e6;
  state.counters["peak_rss_MB"] = peak / 1e6;
  // A 50,000,000-byte file with a peak of 200,000,000 bytes gives 4.
  state.counters["rss_per_file_byte"] = peak / fileBytes;
}

int RunMeasuredChild(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], kMakeInputFlag) == 0 &&
      std::strcmp(argv[2], "schedule") == 0) {
    // This size is fixed and does not follow Tiny().
    std::printf("%s\n", ScheduleFile(20 * 1024 * 1024).c_str());
    return 0;
  }
  const bool timed = argc == 4 && std::strcmp(argv[1], kTimedFlag) == 0;
  if (!timed && (argc != 4 || std::strcmp(argv[1], kChildFlag) != 0)) return -1;
  const auto start = std::chrono::steady_clock::now();
  if (!RunWork(argv[2], argv[3])) {
    std::fprintf(stderr, "measured run %s on %s failed\n", argv[2], argv[3]);
    return 1;
  }
  // RunWork has already freed its data here, so the time includes that teardown; the peak is
  // unaffected, as a high-water mark does not fall.
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (timed)
    std::printf("%.6f %lld\n", took.count(), OwnPeakRss());
  else
    std::printf("%lld\n", OwnPeakRss());
  return 0;
}

}  // namespace bench
