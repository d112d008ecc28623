/*
 * Sends pings to the service manager when work moves, limited by the monotonic clock. Moved does
 * the sending, and Ready changes the message and lets the next Moved through without waiting.
 */
#include "platform/watchdog.h"

#include <cstdlib>
#include <string>

#include "platform/service_host.h"

namespace platform {
namespace {

std::int64_t WatchdogUsec() {
  const char* text = std::getenv("WATCHDOG_USEC");
  if (!text || !*text) return 0;
  char* end = nullptr;
  const long long usec = std::strtoll(text, &end, 10);
  // Trailing characters make the whole value count as 0, so "4s" turns the watchdog off.
  return *end == '\0' && usec > 0 ? usec : 0;
}

}  // namespace

// The interval is computed from watchdogUsec_, so that member must stay declared before
// intervalUsec_.
Watchdog::Watchdog(Clock& clock)
    : clock_(clock), watchdogUsec_(WatchdogUsec()), intervalUsec_(watchdogUsec_ / 4) {}

void Watchdog::Moved() {
  if (watchdogUsec_ == 0) return;
  const double now = clock_.MonotonicSeconds();
  if (pinged_ && (now - lastPing_) * 1e6 < static_cast<double>(intervalUsec_)) return;
  pinged_ = true;
  lastPing_ = now;
  NotifyServiceManager(ready_ ? "WATCHDOG=1"
                              : "EXTEND_TIMEOUT_USEC=" + std::to_string(watchdogUsec_));
}

void Watchdog::Ready() {
  ready_ = true;
  pinged_ = false;  // the first ping of the run comes at once
}

}  // namespace platform
