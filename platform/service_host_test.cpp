// The host's wait between ticks: a wake source's request gives one early
// tick, a request heard during a tick one tick after it, and a stop signal
// ends the loop. Each case runs in a child process: the host blocks the
// stop signals for the whole process.
#include "platform/service_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "tests/test_support.h"

namespace platform {
namespace {

// Runs the host with a pipe as its wake source: `ticked` is called with the
// tick's number and the pipe's writing end. The host stops `stopAfterMs`
// after the last tick (a second source, due then, raises SIGTERM). Returns
// the number of ticks run.
int TicksRun(const std::function<void(int, int)>& ticked, std::int64_t periodMs,
             int initialRequests) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  for (int i = 0; i < initialRequests; ++i) (void)!::write(pipeFds[1], "x", 1);
  int ticks = 0;
  HostedService host;
  host.start = [] {};
  host.stop = [] {};
  host.status = [] { return std::string(); };
  host.periodMs = [&] { return periodMs; };
  host.minEarlyGapMs = [] { return 0; };
  host.tick = [&] { ticked(++ticks, pipeFds[1]); };
  host.wakeSources = [&] {
    WakeSource requests;
    requests.fd = pipeFds[0];
    requests.wake = [&] {
      char bytes[64];
      while (::read(pipeFds[0], bytes, sizeof bytes) == sizeof bytes) {
      }
      return std::int64_t{0};
    };
    WakeSource stop;
    stop.dueMs = 600;
    stop.wake = [] {
      ::raise(SIGTERM);
      return std::int64_t{-1};
    };
    return std::vector<WakeSource>{requests, stop};
  };
  ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
  if (RunService(host) != 0) return -1;
  return ticks;
}

TEST(ServiceHost, EachRequestHeardBetweenTicksGivesOneEarlyTick) {
  const struct {
    const char* what;
    int initial;            // requests waiting before the first wait
    int duringFirstTick;    // requests the first tick hears of
    std::int64_t periodMs;  // 0: the timer never fires
    int ticks;
  } cases[] = {
      {"nothing asked, no timer: no tick", 0, 0, 0, 0},
      {"asked three times before the wait: one tick", 3, 0, 0, 1},
      {"asked during the tick: one more after it", 1, 2, 0, 2},
      {"a timer of an hour keeps out of the way", 1, 0, 3600000, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string failure = testing_support::InChildProcess([&]() -> std::string {
      const int ticks = TicksRun(
          [&](int tick, int requests) {
            if (tick == 1)
              for (int i = 0; i < c.duringFirstTick; ++i) (void)!::write(requests, "y", 1);
          },
          c.periodMs, c.initial);
      return ticks == c.ticks ? "" : "ticks run: " + std::to_string(ticks);
    });
    EXPECT_EQ(failure, "");
  }
}

}  // namespace
}  // namespace platform
