/*
 * Reads the system's wall and monotonic clocks and puts the calling thread to sleep.
 */
#include "platform/clock.h"

#include <sys/time.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "platform/datetime.h"

namespace platform {

double SystemClock::Now() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return DateTimeFromUnix(tv.tv_sec, tv.tv_usec);
}

std::int64_t SystemClock::UnixNow() { return static_cast<std::int64_t>(::time(nullptr)); }

double SystemClock::MonotonicSeconds() {
  // steady_clock counts from an arbitrary start, so only the difference of two readings means
  // anything.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SystemClock::Sleep(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace platform
