// The service manager's watchdog, fed by the work itself: each sign that
// the work moves (progress.h) may ping it, at most once a quarter of the
// watchdog time. Before the service is ready a ping extends the start time
// instead (EXTEND_TIMEOUT_USEC), so a long first poll cycle is no failed
// start while a hung one still is. Without WATCHDOG_USEC in the
// environment (no WatchdogSec= in the unit) it sends nothing.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace platform {

class Watchdog {
 public:
  explicit Watchdog(Clock& clock);
  // The work moved.
  void Moved();
  // The start is over: pings are WATCHDOG=1 from now on.
  void Ready();
  // How long the host may wait idle between pings; 0 without a watchdog.
  std::int64_t PingIntervalMs() const { return intervalUsec_ / 1000; }

 private:
  Clock& clock_;
  std::int64_t watchdogUsec_ = 0;
  std::int64_t intervalUsec_ = 0;
  bool ready_ = false;
  double lastPing_ = 0;
  bool pinged_ = false;
};

}  // namespace platform
