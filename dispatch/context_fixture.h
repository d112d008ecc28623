// A dispatch context on the tests' fakes, without a service: a store in a
// temporary folder, a log, people to notify and the clients.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "datafolder/data_folder.h"
#include "datafolder/log.h"
#include "datafolder/store_layout.h"
#include "dispatch/context.h"
#include "dispatch/dispatch.h"
#include "dispatch/dispatch_fixture.h"
#include "dispatch/internal_message.h"
#include "dispatch/send_email.h"
#include "platform/confined_file_system.h"
#include "platform/fault_file_system.h"
#include "tests/test_support.h"

namespace dispatch_testing {

class ContextTest : public ::testing::Test {
 protected:
  ContextTest()
      : files(faults), serviceLog(files, clock), paths(datafolder::StoreFilePaths(store)) {
    realFiles.SetRoots({dir.path()});
    std::filesystem::create_directories(store + "/Service/Schedules");
    paths.LogFile = dir / "log.xml";
    serviceLog.SetFile(paths.LogFile);
    prefs.DatastoreDir = store;
    prefs.EMail.Username = "karrowin@lab.example";
    prefs.SMSUrl = "https://sms.gateway.example";
    personnel = {Person(12, "jane"), Person(15, "john")};
  }

  dispatch::Context Context() {
    return {{prefs, paths, clock, files, serviceLog}, personnel, smtp, *smsClient, ftp, tick};
  }
  std::string Log() const { return testing_support::ReadAll(paths.LogFile); }

  testing_support::TempDir dir;
  const std::string store = dir / "store";
  testing_support::FakeClock clock;
  platform::ConfinedFileSystem realFiles;
  platform::FaultFileSystem faults{realFiles};  // may fail what a test asks
  platform::FileSystem& files;
  datafolder::ServiceLog serviceLog;
  config::SPrefs prefs;
  datafolder::StorePaths paths;
  TPersonnel personnel;
  testing_support::FakeSmtp smtp;
  testing_support::FakeHttp http;
  net::HttpClient* smsClient = &http;  // the SMS gateway's client
  testing_support::FakeFtp ftp;
  dispatch::TickState tick;
};

// The dispatch as the service runs it: its store laid out as a start lays
// it out, three people to notify and the SMS gateway configured. The
// dispatch operations add the records they write to `historyRecords`, the
// history in memory, and what they did to `tally`, as a tick does.
class DispatchTest : public ContextTest {
 protected:
  DispatchTest() {
    testing_support::LayOutStore(store);
    prefs.SMSApiKey = "key12345";
    prefs.SMSApiSecret = "sec67890";
    prefs.SMSNumber = "15550009999";
    personnel = {Person(12, "jane"), Person(15, "john"), Person(7, "field")};
  }

  // Numbers the event after the newest record in memory.
  dispatch::DispatchOutcome DispatchEvent(SAMPLESPACE::SEvent event,
                                          const dispatch::DeliveryMemory& before = {}) {
    const int lastEventID = historyRecords.empty() ? 0 : historyRecords.back().EventID;
    dispatch::DispatchOutcome outcome = dispatch::DispatchEvent(
        Context(), std::move(event), lastEventID, historyRecords.size(), before);
    historyRecords.insert(historyRecords.end(), outcome.records.begin(), outcome.records.end());
    tally += outcome.tally;
    return outcome;
  }
  void SendEmail(const std::string& recipient, const std::string& subject, const std::string& body,
                 std::vector<net::MailAttachment> attachments = {}) {
    dispatch::SendEmail(Context(), recipient, subject, body, std::move(attachments));
  }
  // One route of a dispatch of its own.
  void WriteInternalMessage(SAMPLESPACE::SEvent event, const ::SPersonnel& person) {
    dispatch::Delivering d;
    d.event = std::move(event);
    d.historyRecords = historyRecords.size();
    tally += dispatch::WriteInternalMessage(Context(), d, person);
    if (d.record) historyRecords.push_back(*d.record);
  }
  void ForwardSchedule(const SAMPLESPACE::SEvent& event, const ::SPersonnel& person) {
    dispatch::Delivering d;
    d.event = event;
    d.historyRecords = historyRecords.size();
    tally += dispatch::ForwardSchedule(Context(), d, person);
    if (d.record) historyRecords.push_back(*d.record);
  }
  // A lab receipt: an e-mail outside any dispatch, which records no event.
  void SendAReceipt() {
    const size_t mails = smtp.sent.size();
    ASSERT_NO_THROW(SendEmail("lab@acme.example", "Lab Analysis Received by Client",
                              "\n   Lab Reference ID: LR-9"));
    ASSERT_EQ(smtp.sent.size(), mails + 1);
  }
  // The SMS gateway's client from now on.
  void UseGateway(std::unique_ptr<net::HttpClient> client) {
    ownSmsClient = std::move(client);
    smsClient = ownSmsClient.get();
  }

  // The log's entries, without the declaration line a log starts with.
  std::string Log() const {
    const std::string log = ContextTest::Log();
    const std::string start = datafolder::kXmlDeclaration;
    return log.compare(0, start.size(), start) == 0 ? log.substr(start.size()) : log;
  }
  // The records of the notification history file.
  std::vector<SAMPLESPACE::SEvent> History() {
    return testing_support::HistoryRecords(paths.NotificationHistoryFile);
  }
  std::vector<std::string> MailRecipients() {
    std::vector<std::string> to;
    for (const net::OutgoingMail& m : smtp.sent) to.push_back(m.to);
    return to;
  }
  std::string ScheduleFile() { return store + "/Service/Schedules/Schedule42.xml"; }

  std::vector<SAMPLESPACE::SEvent> historyRecords;
  dispatch::Tally tally;

 private:
  std::unique_ptr<net::HttpClient> ownSmsClient;
};

}  // namespace dispatch_testing
