// Early ticks from IMAP IDLE, end to end: the built NetworkDataService waits
// out an hour's period in IDLE on the test dovecot's INBOX, and a lab report
// delivered meanwhile is drained and its notification mailed by an early
// tick; mail that comes during a tick asks for one tick after it; the
// service's own moves ask for none; the connection comes back after the
// server drops it, with a fresh token when the old one has expired.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "tests/integration/e2e_fixture.h"

using integration::DeliverToMailbox;
using integration::Env;
using integration::MailboxSize;

namespace e2e {
namespace {

const Person kJane{
    1, "Jane", "Doe", "jane.doe@karrowin.test", "jane.field@karrowin.test", "170 555-2000", "+49"};

const char* const kTickPrefix = "tick: ";

// A lab's receipt of sample S<n>; each one raises its own event.
std::string LabReport(int n) {
  const std::string id = std::to_string(n);
  return RawMail("Northfield Lab <lab@northfield.test>", "Lab sample received",
                 "Project ID: P12 \r\n\r\nSample Number: S" + id +
                     " \r\n\r\nLab Reference ID: LR-" + id +
                     " \r\n\r\nParameters: pH\r\n\r\nDate Received: 01/06/2026\r\n\r\n"
                     "Laboratory: Northfield Analytical\r\n\r\nCOC: 44" +
                     id + "\r\n");
}

class E2EIdle : public E2ETest {
 protected:
  void SetUp() override {
    E2ETest::SetUp();
    if (IsSkipped()) return;
    integration::RemoveImapFolders();
    integration::ResetTokenStub();
    // "Received by Lab" goes to Jane by e-mail.
    Drop("Personnel.xml", PersonnelXml({kJane}));
    Task task;
    task.project = "P12";
    task.scheduleID = 1;
    task.name = "Weekly groundwater sampling";
    task.startDate = std::floor(Now()) + 30;
    Drop("Schedule.xml", ScheduleXml({task}));
    Drop("ScheduleNotifications.xml",
         NotificationsXml({{"P12", 1, 1, "Received by Lab", "Email", "Jane, Doe*1", ""}}));
  }
  void TearDown() override {
    E2ETest::TearDown();
    if (!integration::ServersAvailable()) return;
    integration::RemoveImapFolders();
    integration::ResetTokenStub();
  }
  // The lab mailbox over IMAP with IDLE, early ticks a second apart.
  void UseIdle(std::map<std::string, std::string> settings = {}) {
    settings["LabMail/Protocol"] = "imap";
    settings["LabMail/Port"] = Env("TEST_IMAP_PORT");
    settings["LabMail/ProcessedFolder"] = "Processed";
    settings["LabMail/Idle"] = "1";
    settings["Other/MinTickSeconds"] = "1";
    WriteSettings(settings);
  }
  // An hour's period: every tick after the first is an early one.
  std::unique_ptr<ServiceProcess> Start() {
    auto service = StartService(3600);
    EXPECT_TRUE(service->WaitForNotify("READY=1")) << service->Stdout();
    EXPECT_TRUE(service->WaitForStdout("started; tick: ")) << service->Stdout();
    return service;
  }
  static int Ticks(ServiceProcess& service) { return Count(service.Stdout(), kTickPrefix); }
  // Waits for the mail of `n` notifications; generous, far below the period.
  bool WaitForMails(size_t n) {
    return WaitUntil([&] { return SinkMails().size() >= n; }, 60000);
  }
  // Longer than the gap between early ticks several times over.
  static void Quiet() { std::this_thread::sleep_for(std::chrono::seconds(3)); }
  // The IDLE connection dropped once and back: one entry each.
  void ExpectOneOutage() {
    EXPECT_EQ(Count(Log(), "IDLE on the lab mailbox "), 1) << Log();
    EXPECT_EQ(Count(Log(), " works again: new mail starts a tick at once,"), 1) << Log();
  }
};

// The report at the start is taken by the first tick, whose move of it out
// of INBOX is no news; one delivered while the service idles is handled by
// an early tick, and then nothing more runs.
TEST_F(E2EIdle, AMailAddedWhileWaitingIsHandledByAnEarlyTickAndOwnMovesGiveNone) {
  UseIdle();
  DeliverToMailbox(LabReport(1));
  auto service = Start();
  ASSERT_TRUE(WaitForMails(1)) << service->Stdout() << Log();
  Quiet();
  EXPECT_EQ(Ticks(*service), 1) << service->Stdout();

  DeliverToMailbox(LabReport(2));
  ASSERT_TRUE(WaitForMails(2)) << service->Stdout() << Log();
  EXPECT_TRUE(WaitUntil([&] { return Ticks(*service) >= 2; })) << service->Stdout();
  Quiet();
  service->Signal(SIGTERM);
  service->Wait();
  EXPECT_EQ(Ticks(*service), 2) << service->Stdout();
  EXPECT_NE(service->Stdout().find("tick: 1 mails handled, 0 FTP files taken, 1 events raised, "
                                   "1 notifications sent, 0 failures"),
            std::string::npos)
      << service->Stdout();
  EXPECT_EQ(MailboxSize(), 0);
  EXPECT_EQ(integration::ImapFolderSize("Processed"), 2);
  EXPECT_EQ(SinkMails().size(), 2u);
}

// Two reports arrive while a tick is held in its delivery: one early tick
// after it takes both, and no second one follows.
TEST_F(E2EIdle, MailArrivingDuringATickGivesOneEarlyTickAfterIt) {
  TcpRelay smtp(integration::EnvInt("TEST_SMTP_PORT"));
  UseIdle({{"EMail/Port", std::to_string(smtp.port())}});
  auto service = Start();
  smtp.HoldAfter(1);  // the next delivery waits in the greeting

  DeliverToMailbox(LabReport(1));
  ASSERT_TRUE(smtp.WaitHeld(60000)) << service->Stdout() << Log();
  DeliverToMailbox(LabReport(2));
  DeliverToMailbox(LabReport(3));
  smtp.CutHeld();  // that delivery fails; its event waits for the next tick
  ASSERT_TRUE(WaitUntil([&] { return MailboxSize() == 0; }, 60000)) << service->Stdout() << Log();
  ASSERT_TRUE(WaitUntil([&] { return Ticks(*service) >= 3; })) << service->Stdout();
  Quiet();
  service->Signal(SIGTERM);
  service->Wait();
  EXPECT_EQ(Ticks(*service), 3) << service->Stdout();
  EXPECT_NE(service->Stdout().find("tick: 2 mails handled"), std::string::npos)
      << service->Stdout();
  EXPECT_EQ(integration::ImapFolderSize("Processed"), 3);
}

// The server drops every session: the service connects again a few
// seconds later, and mail delivered meanwhile or after is heard.
TEST_F(E2EIdle, TheIdleConnectionComesBackAfterTheServerDropsIt) {
  UseIdle();
  auto service = Start();
  integration::KillImapSessions();
  DeliverToMailbox(LabReport(1));
  ASSERT_TRUE(WaitForMails(1)) << service->Stdout() << Log();
  DeliverToMailbox(LabReport(2));
  ASSERT_TRUE(WaitForMails(2)) << service->Stdout() << Log();
  service->Signal(SIGTERM);
  service->Wait();
  EXPECT_EQ(Ticks(*service), 3) << service->Stdout();
  ExpectOneOutage();
}

// With OAuth, the connection that comes back after a drop logs in with a
// fresh token once the first has expired; the server never sees the old.
TEST_F(E2EIdle, TheIdleConnectionComesBackWithAFreshTokenAfterItsOwnExpired) {
  integration::TokenStub("", R"({"expires_in": 61})");  // a second to use it
  UseIdle({{"LabMail/Password", ""},
           {"LabMail/Auth", "oauth2"},
           {"LabMail/TokenUrl", Env("TEST_TOKEN_URL")},
           {"LabMail/ClientId", Env("TEST_OAUTH_CLIENT_ID")},
           {"LabMail/ClientSecret", Env("TEST_OAUTH_CLIENT_SECRET")},
           {"LabMail/Scope", "mail offline_access"}});
  auto service = Start();
  const size_t firstTokens = integration::TokenStubRecords("token").size();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  integration::KillImapSessions();
  DeliverToMailbox(LabReport(1));
  ASSERT_TRUE(WaitForMails(1)) << service->Stdout() << Log();
  service->Signal(SIGTERM);
  service->Wait();

  EXPECT_EQ(Ticks(*service), 2) << service->Stdout();
  EXPECT_GT(integration::TokenStubRecords("token").size(), firstTokens);
  for (const nlohmann::json& login : integration::TokenStubRecords("introspect"))
    EXPECT_EQ(login["active"], true) << "a login with a token the server no longer takes";
  ExpectOneOutage();
}

}  // namespace
}  // namespace e2e
