// A service under test with its store set up, for the intake's handler and
// FTP tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/datetime.h"
#include "service/data_manager.h"
#include "tests/service_under_test.h"

namespace intake_testing {

using testing_support::Count;
using testing_support::ReadAll;

// The notification ID is 1 on every call, so two rules in one task share it unless the test
// changes one. The default personnel "1,2" names two people.
inline SAMPLESPACE::STaskNotification Rule(const std::string& event, const std::string& timing = "",
                                           const std::string& personnel = "1,2") {
  SAMPLESPACE::STaskNotification rule;
  rule.NotificationID = 1;
  rule.Event = event;
  rule.Personnel = personnel;
  rule.Timing = timing;
  rule.Type = "Email";
  rule.SendToField = true;
  rule.FieldSendMethod = 2;
  return rule;
}

// An empty station or boring adds no entry: Task(7, "P", "", "", {}) is named "Task 7" and has
// neither.
inline SAMPLESPACE::TTaskData Task(int scheduleID, const std::string& project,
                                   const std::string& station, const std::string& boring,
                                   std::vector<SAMPLESPACE::STaskNotification> rules) {
  SAMPLESPACE::TTaskData task;
  task.ScheduleID = scheduleID;
  task.ProjectID = project;
  task.TaskName = "Task " + std::to_string(scheduleID);
  if (!station.empty()) task.Stations.push_back({0, station, 0, 0, "", 0});
  if (!boring.empty()) task.Borings.push_back({0, "", boring, 0, 0, 0, 0});
  task.Notifications = std::move(rules);
  return task;
}

class IntakeTest : public ::testing::Test, protected testing_support::ServiceUnderTest {
 protected:
  IntakeTest() : ServiceUnderTest(platform::EncodeDateTime(2026, 5, 10, 14, 0, 0)) { SetUpStore(); }

  // The path is appended as it stands, so it must begin with a slash.
  std::string Store(const std::string& relative) const { return store + relative; }
  // This is the service's live list, not a copy: a test that compares before and after must copy
  // it first.
  const std::vector<SAMPLESPACE::SEvent>& Events() { return Service().Schedule.Events; }
  // Follows the test clock, so the date changes once a test moves the clock past midnight.
  std::string Today() { return platform::DateText(clock.Now()); }

  // Makes `mail` a fresh message, as the mail loop hands it to the handlers.
  void Mail(const std::string& subject, const std::string& text,
            const std::string& from = "field@acme.example") {
    // Starting from an empty message keeps attachments and other fields of the previous one out of
    // this one.
    mail = net::ReceivedMail();
    mail.subject = subject;
    mail.text = text;
    mail.from = from;
  }

  net::ReceivedMail mail;
};

}  // namespace intake_testing
