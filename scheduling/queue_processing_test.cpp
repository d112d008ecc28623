// The queue pass around its dispatches: whatever one of them fails with
// stays with its event.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "dispatch/context.h"
#include "dispatch/dispatch.h"
#include "scheduling/steps_fixture.h"
#include "tests/test_support.h"

namespace {

using SAMPLESPACE::SEvent;
using scheduling_testing::StepsTest;

class QueuePass : public StepsTest {
 protected:
  std::vector<int> QueueIDs() {
    std::vector<int> ids;
    for (const SEvent& e : queue) ids.push_back(e.EventID);
    return ids;
  }

  // Nobody to reach: a dispatch on it takes no route.
  TPersonnel personnel;
  testing_support::FakeSmtp smtp;
  testing_support::FakeHttp http;
  testing_support::FakeFtp ftp;
  dispatch::TickState tick;
  const dispatch::Context dispatchContext{
      {prefs, paths, clock, faults, log}, personnel, smtp, http, ftp, tick};
};

TEST_F(QueuePass, AnyFailureOfADeliveryIsContained) {
  const double now = clock.Now();
  queue = {Queued(1, now - 1), Queued(2, now - 1), Queued(3, now - 1)};
  std::vector<int> delivered;
  ProcessQueue([&](const SEvent& event, const dispatch::DeliveryMemory& before) {
    delivered.push_back(event.EventID);
    if (event.EventID == 1) throw std::runtime_error("bad personnel entry");
    if (event.EventID == 2) throw std::runtime_error("");
    return dispatch::EventDispatch(dispatchContext, event, 0, 0, before);
  });
  EXPECT_EQ(delivered, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(QueueIDs(), (std::vector<int>{1, 2}));
  EXPECT_NE(Log().find("could not be delivered: bad personnel entry"), std::string::npos);
}

}  // namespace
