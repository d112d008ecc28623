// Runs a service in the foreground the way systemd expects: start, a tick
// every period, stop on SIGTERM or SIGINT. Everything runs on the calling
// thread, so start, ticks and stop never overlap; a stop request during a
// tick takes effect when the tick ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/watchdog.h"

namespace platform {

struct HostedService {
  std::function<void()> start;  // includes the first tick; throws on failure
  std::function<void()> tick;
  std::function<void()> stop;
  std::function<std::int64_t()> periodMs;  // read anew before every wait; 0: never
  std::function<std::string()> status;     // one line after each tick
  std::string name;  // the program's, which begins each of its messages on stderr
  // Fed by the work; the host pings it while it waits between ticks.
  Watchdog* watchdog = nullptr;
};

// Returns the process exit code: 0 after a clean stop, 1 when the start
// failed (the reason goes to stderr).
int RunService(const HostedService& service);

// Sends a line to the service manager when NOTIFY_SOCKET is set.
void NotifyServiceManager(const std::string& state);

}  // namespace platform
