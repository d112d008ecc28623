// The one source of "now" for the service, replaceable in tests.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/datetime.h"

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // The current local date-time (days since 1899-12-30).
  virtual double Now() = 0;
  // Seconds since some fixed moment, never set back: for how long something
  // stays valid (an access token), which a change of the wall clock must not
  // stretch or cut.
  virtual double MonotonicSeconds() = 0;
  // Waits; used for the pause before every SMS request.
  virtual void Sleep(int milliseconds) = 0;
  // Midnight of the current day.
  double Today() { return std::floor(Now()); }
  // Now in seconds since 1970 (UTC), as servers stamp their files.
  virtual std::int64_t UnixNow() { return UnixFromDateTime(Now()); }
};

class SystemClock : public Clock {
 public:
  double Now() override;
  double MonotonicSeconds() override;
  void Sleep(int milliseconds) override;
  std::int64_t UnixNow() override;
};

}  // namespace platform
