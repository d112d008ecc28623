// When the host runs the next tick: the timer's, every period after the
// last timed tick ended, or an early one that a wake source (a watched
// folder, a mailbox in IDLE) asked for, spaced from the last tick's end by
// the smallest gap. An early tick leaves the timer's schedule as it was.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds of a monotonic clock; -1 where a time is not set.
struct TickTimes {
  std::int64_t now = 0;
  std::int64_t nextTimed = -1;    // -1: the timer never fires
  std::int64_t earlyWanted = -1;  // -1: no early tick asked for
  std::int64_t lastTickEnd = 0;
  std::int64_t minGap = 0;  // between the end of a tick and an early one
};

enum class TickDue { None, Timed, Early };

// The next timed tick after one that ended at `end`: -1 when the period is
// 0 or less.
std::int64_t NextTimedTick(std::int64_t end, std::int64_t periodMs);

TickDue DueTick(const TickTimes& t);

// How long to wait for the next tick; -1: for ever.
std::int64_t MsUntilDue(const TickTimes& t);

}  // namespace platform
