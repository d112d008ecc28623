// Runs a service in the foreground the way systemd expects: start, a tick
// every period, stop on SIGTERM or SIGINT. Everything runs on the calling
// thread, so start, ticks and stop never overlap; a stop request during a
// tick takes effect when the tick ends. Between ticks the host waits in one
// poll() over the stop signals and the service's wake sources (a watched
// folder, a mailbox in IDLE), which may ask for an early tick.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/watchdog.h"

namespace platform {

// A descriptor the host polls between ticks, for a source of work that
// should not wait for the timer.
struct WakeSource {
  int fd = -1;              // polled for input; -1: none at the moment
  std::int64_t dueMs = -1;  // `wake` is called this long from now without input too; -1: never
  // Called on input or when due: takes what the descriptor holds and says
  // how many milliseconds after this call an early tick is wanted (0: at
  // once, -1: none). A later request moves a waiting early tick on.
  std::function<std::int64_t()> wake;
};

struct HostedService {
  std::function<void()> start;  // includes the first tick; throws on failure
  std::function<void()> tick;
  std::function<void()> stop;
  std::function<std::int64_t()> periodMs;  // read anew before every wait; 0: never
  std::function<std::string()> status;     // one line after each tick
  std::string name;  // the program's, which begins each of its messages on stderr
  // Fed by the work; the host pings it while it waits between ticks.
  Watchdog* watchdog = nullptr;
  // Read anew before every wait; may be empty.
  std::function<std::vector<WakeSource>()> wakeSources;
  // The least time from the end of a tick to an early one.
  std::function<std::int64_t()> minEarlyGapMs;
};

// Returns the process exit code: 0 after a clean stop, 1 when the start
// failed (the reason goes to stderr).
int RunService(const HostedService& service);

// Sends a line to the service manager when NOTIFY_SOCKET is set.
void NotifyServiceManager(const std::string& state);

}  // namespace platform
