// A service object on fake clients and a settable clock, with its data
// folder in a temporary folder, for the dispatch tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "service/data_manager.h"
#include "tests/test_support.h"

namespace dispatch_testing {

inline ::SPersonnel Person(int id, const std::string& name) {
  ::SPersonnel p;
  p.PersonnelID = id;
  p.FirstName = name;
  p.Email = name + "@office.example";
  p.FieldEmail = name + "@field.example";
  p.CountryCode = "1";
  p.CellNumber = "555-010 " + std::to_string(id);
  return p;
}

inline SAMPLESPACE::SEvent Event(const std::string& method, const std::string& personnel,
                                 const std::string& name = "Sample Collected") {
  SAMPLESPACE::SEvent e;
  e.ProjectID = "P-100";
  e.ScheduleID = 42;
  e.TaskName = "Quarterly wells";
  e.EventID = 99;  // the queue's number, replaced by the dispatch
  e.Event = name;
  e.EventDate = 45000.25;
  e.NotifyDate = 45000.5;
  e.Method = method;
  e.Personnel = personnel;
  e.Message = "\r Date Required: 01/02/26\r Stations: MW-1";
  e.ExtendedMsg = "Sampling of MW-1 is due.";
  return e;
}

class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() : service(testing_support::FakeEnvironment(dir.path(), clock, fakes)) {
    service.Prefs.DatastoreDir = dir.path();
    service.Prefs.EMailUsername = "karrowin@lab.example";
    service.Prefs.SMSUrl = "https://sms.gateway.example";
    service.Prefs.SMSApiKey = "key12345";
    service.Prefs.SMSApiSecret = "sec67890";
    service.Prefs.SMSNumber = "15550009999";
    platform::CreateDirectories(dir / "Service/Schedules");
    service.LogFile = dir / "Service/network_service.xml";
    service.NotificationHistoryFile = dir / "Service/Notification_History.xml";
    service.UserNotificationsFile = dir / "Service/User_Notifications.xml";
    service.Personnel = {Person(12, "jane"), Person(15, "john"), Person(7, "field")};
  }

  std::string Log() { return testing_support::ReadAll(service.LogFile); }
  const std::vector<SAMPLESPACE::SEvent>& History() { return service.Schedule.History; }
  std::vector<std::string> MailRecipients() {
    std::vector<std::string> to;
    for (const net::OutgoingMail& m : fakes.smtp->sent) to.push_back(m.to);
    return to;
  }
  std::string ScheduleFile() { return dir / "Service/Schedules/Schedule42.xml"; }

  testing_support::TempDir dir;
  testing_support::FakeClock clock{46000.5};
  testing_support::FakeClients fakes;
  TKarrowinDataManager service;

};

}  // namespace dispatch_testing
