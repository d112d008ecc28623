// A service under test with its store set up, people to notify and the
// SMS gateway configured, for the dispatch tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "datafolder/log.h"
#include "dispatch/dispatch_fixture.h"
#include "service/data_manager.h"
#include "tests/service_under_test.h"

namespace dispatch_testing {

class DispatchTest : public ::testing::Test, protected testing_support::ServiceUnderTest {
 protected:
  DispatchTest() {
    SetUpStore();
    Service().Prefs.EMail.Username = "karrowin@lab.example";
    Service().Prefs.SMSUrl = "https://sms.gateway.example";
    Service().Prefs.SMSApiKey = "key12345";
    Service().Prefs.SMSApiSecret = "sec67890";
    Service().Prefs.SMSNumber = "15550009999";
    std::filesystem::create_directories(store + "/Service/Schedules");
    Service().Personnel = {Person(12, "jane"), Person(15, "john"), Person(7, "field")};
  }

  // The log's entries, without the declaration line a log starts with.
  std::string Log() const {
    const std::string log = ServiceUnderTest::Log();
    const std::string start = datafolder::kXmlDeclaration;
    return log.compare(0, start.size(), start) == 0 ? log.substr(start.size()) : log;
  }
  // The records of the notification history file.
  std::vector<SAMPLESPACE::SEvent> History() {
    return testing_support::HistoryRecords(Service().Paths.NotificationHistoryFile);
  }
  std::vector<std::string> MailRecipients() {
    std::vector<std::string> to;
    for (const net::OutgoingMail& m : fakes.smtp->sent) to.push_back(m.to);
    return to;
  }
  std::string ScheduleFile() { return store + "/Service/Schedules/Schedule42.xml"; }
  // A lab's analysis report comes in and is answered with a receipt: an
  // e-mail outside any dispatch, which records no event.
  void AnswerALabReport() {
    net::ReceivedMail report;
    report.from = "lab@acme.example";
    report.subject = "Lab analysis attached";
    report.text = "Project ID: P12 \r\n\r\nSample Number: S4 \r\n\r\nLab Reference ID: LR-9 \r\n";
    const size_t mails = fakes.smtp->sent.size();
    ASSERT_TRUE(Service().HandleRetrievedMessage(report));
    ASSERT_EQ(fakes.smtp->sent.size(), mails + 1);
    ASSERT_EQ(fakes.smtp->sent.back().subject, "Lab Analysis Received by Client");
  }
};

}  // namespace dispatch_testing
