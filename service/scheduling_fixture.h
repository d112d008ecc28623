// A service under test with its store set up, for the scheduling tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/datetime.h"
#include "scheduling/event_names.h"
#include "scheduling/steps_fixture.h"
#include "service/data_manager.h"
#include "tests/service_under_test.h"

namespace scheduling_testing {

using SAMPLESPACE::SEvent;
using SAMPLESPACE::STaskNotification;
using SAMPLESPACE::STaskStation;
using SAMPLESPACE::TTaskData;

class SchedulingTest : public ::testing::Test,
                       protected testing_support::ServiceUnderTest,
                       protected TaskData {
 protected:
  SchedulingTest() { SetUpStore(); }

  // The clock at `hour` o'clock of the given day.
  void SetNow(double day, double hour = 12) { clock.Set(day + hour / 24); }
};

}  // namespace scheduling_testing
