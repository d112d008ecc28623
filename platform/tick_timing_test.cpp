/*
 * Checks the tick arithmetic on plain numbers, without a clock. One table puts each set of times
 * through both DueTick and MsUntilDue, so the choice of a tick and the wait for it are held to
 * agree; a second test covers NextTimedTick.
 */
#include "platform/tick_timing.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(TickTiming, TimedAndEarlyTicksComeWhenTheirTimesSay) {
  struct Case {
    const char* what;
    TickTimes t;
    TickDue due;
    // What MsUntilDue gives. In the case within the gap, the early tick wanted at 5 moves to 0 +
    // 30 = 30, so at 10 the wait is 20.
    std::int64_t wait;
  };
  // now, nextTimed, earlyWanted, lastTickEnd, minGap
  const Case cases[] = {
      {"nothing asked, timer later", {100, 500, -1, 0, 30}, TickDue::None, 400},
      {"timer due", {500, 500, -1, 0, 30}, TickDue::Timed, 0},
      {"timer never, nothing asked", {100, -1, -1, 0, 30}, TickDue::None, -1},
      {"early asked, gap passed", {100, -1, 90, 0, 30}, TickDue::Early, 0},
      {"early asked, within the gap", {10, -1, 5, 0, 30}, TickDue::None, 20},
      {"early asked, quiet time not over", {100, 1000, 150, 0, 30}, TickDue::None, 50},
      {"timer due while early waits: the timer's", {500, 500, 600, 0, 30}, TickDue::Timed, 0},
      {"early before the timer", {200, 500, 150, 100, 30}, TickDue::Early, 0},
      {"timer comes before the gap ends", {110, 120, 110, 100, 60}, TickDue::None, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DueTick(c.t), c.due);
    EXPECT_EQ(MsUntilDue(c.t), c.wait);
  }
}

TEST(TickTiming, TheTimerCountsFromTheEndOfTheLastTimedTick) {
  EXPECT_EQ(NextTimedTick(1000, 60000), 61000);
  EXPECT_EQ(NextTimedTick(1000, 0), -1);
  EXPECT_EQ(NextTimedTick(1000, -5), -1);
}

}  // namespace
}  // namespace platform
