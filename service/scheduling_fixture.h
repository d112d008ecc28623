// A service under test with its store set up, for the scheduling tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/datetime.h"
#include "scheduling/event_names.h"
#include "service/data_manager.h"
#include "tests/service_under_test.h"

namespace scheduling_testing {

using SAMPLESPACE::SEvent;
using SAMPLESPACE::STaskNotification;
using SAMPLESPACE::STaskStation;
using SAMPLESPACE::TTaskData;

class SchedulingTest : public ::testing::Test, protected testing_support::ServiceUnderTest {
 protected:
  SchedulingTest() { SetUpStore(); }

  // The clock at `hour` o'clock of the given day.
  void SetNow(double day, double hour = 12) { clock.Set(day + hour / 24); }

  static STaskNotification Rule(const std::string& event, const std::string& timing = "",
                                const std::string& type = "Email") {
    STaskNotification rule;
    rule.NotificationID = 1;
    rule.Event = event;
    rule.Personnel = "Jane, Doe*12";
    rule.Timing = timing;
    rule.Type = type;
    return rule;
  }

  // A recurring task with one "Sample Required" rule.
  static TTaskData Recurring(int scheduleID, const std::string& rrule, double start,
                             const std::string& timing = "") {
    TTaskData task;
    task.ProjectID = "P-100";
    task.ScheduleID = scheduleID;
    task.TaskName = "Well " + std::to_string(scheduleID);
    task.Status = "In Progress";
    task.Reoccurring = true;
    task.Reoccurrence = rrule;
    task.StartDate = start;
    task.Priority = "High";
    task.MediaType = "Air";
    task.Notifications = {Rule(scheduling::kSampleRequired, timing)};
    return task;
  }

  static SEvent Queued(int eventID, double notifyDate, const std::string& event = "Sample Collected") {
    SEvent e;
    e.ProjectID = "P-100";
    e.ScheduleID = 7;
    e.TaskName = "Well 7";
    e.EventID = eventID;
    e.Event = event;
    e.EventDate = notifyDate;
    e.NotifyDate = notifyDate;
    e.Method = "Email";
    e.Personnel = "Jane, Doe*12; John, Roe*15";
    e.Message = "\r Sample: " + std::to_string(eventID);
    return e;
  }
};

}  // namespace scheduling_testing
