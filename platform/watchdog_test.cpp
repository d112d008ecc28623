/*
 * Drives the watchdog with a fake clock and a fake notify socket and compares the messages that
 * arrive before and after Ready.
 */
#include "platform/watchdog.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace {

using testing_support::FakeClock;
using testing_support::FakeNotifySocket;
using Messages = std::vector<std::string>;

// A watchdog time of 4 s: a ping at most every second of the clock.
TEST(Watchdog, ExtendsTheStartThenPingsAtMostAQuarterOfItsTime) {
  FakeNotifySocket notify(4000000);
  FakeClock clock;
  platform::Watchdog watchdog(clock);
  EXPECT_EQ(watchdog.PingIntervalMs(), 1000);

  watchdog.Moved();
  clock.Advance(0.5);
  watchdog.Moved();  // too soon
  EXPECT_EQ(notify.Received(), Messages{"EXTEND_TIMEOUT_USEC=4000000"});
  clock.Advance(0.5);
  watchdog.Moved();
  // Received hands out what came since its last call, so this is a second ping. It goes out at
  // exactly 1 s, since only a shorter gap is held back.
  EXPECT_EQ(notify.Received(), Messages{"EXTEND_TIMEOUT_USEC=4000000"});

  watchdog.Ready();
  watchdog.Moved();  // the first of the run comes at once
  clock.Advance(0.9);
  watchdog.Moved();
  clock.Advance(0.1);
  watchdog.Moved();
  EXPECT_EQ(notify.Received(), (Messages{"WATCHDOG=1", "WATCHDOG=1"}));
}

TEST(Watchdog, SilentWithoutAWatchdogTime) {
  for (const char* usec : {"", "0", "-5", "soon"}) {
    // The socket is set up first so that setenv replaces its watchdog time before the Watchdog
    // constructor reads the variable.
    FakeNotifySocket notify(1);
    ::setenv("WATCHDOG_USEC", usec, 1);
    FakeClock clock;
    platform::Watchdog watchdog(clock);
    watchdog.Moved();
    watchdog.Ready();
    watchdog.Moved();
    EXPECT_TRUE(notify.Received().empty()) << usec;
    EXPECT_EQ(watchdog.PingIntervalMs(), 0) << usec;
  }
}

}  // namespace
