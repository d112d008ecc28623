#include "platform/tick_timing.h"

#include <algorithm>

namespace platform {
namespace {

std::int64_t EarlyAt(const TickTimes& t) {
  if (t.earlyWanted < 0) return -1;
  return std::max(t.earlyWanted, t.lastTickEnd + t.minGap);
}

// The earlier of two times, -1 meaning never.
std::int64_t Earlier(std::int64_t a, std::int64_t b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

}  // namespace

std::int64_t NextTimedTick(std::int64_t end, std::int64_t periodMs) {
  return periodMs > 0 ? end + periodMs : -1;
}

TickDue DueTick(const TickTimes& t) {
  // A timed tick that is due serves what asked for an early one too.
  if (t.nextTimed >= 0 && t.now >= t.nextTimed) return TickDue::Timed;
  const std::int64_t early = EarlyAt(t);
  return early >= 0 && t.now >= early ? TickDue::Early : TickDue::None;
}

std::int64_t MsUntilDue(const TickTimes& t) {
  const std::int64_t due = Earlier(t.nextTimed, EarlyAt(t));
  return due < 0 ? -1 : std::max<std::int64_t>(0, due - t.now);
}

}  // namespace platform
