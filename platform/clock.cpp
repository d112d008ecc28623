#include "platform/clock.h"

#include <sys/time.h>

#include <chrono>
#include <thread>

#include "platform/datetime.h"

namespace platform {

double SystemClock::Now() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return DateTimeFromUnix(tv.tv_sec, tv.tv_usec);
}

void SystemClock::Sleep(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace platform
