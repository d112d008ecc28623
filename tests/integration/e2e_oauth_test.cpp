// The whole cycle with OAuth 2.0 accounts: the built NetworkDataService drains
// the lab mailbox and sends its notifications with access tokens from the
// token endpoint stub, which dovecot and the SMTP sink check.
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <filesystem>
#include <regex>

#include "net/refresh_token_file.h"
#include "platform/confined_file_system.h"
#include "tests/integration/e2e_fixture.h"

namespace fs = std::filesystem;
using integration::DeliverToMailbox;
using integration::Env;
using integration::MailboxSize;
using integration::TokenStub;
using integration::TokenStubRecords;
using testing_support::ReadAll;

namespace e2e {
namespace {

const Person kJane{
    1, "Jane", "Doe", "jane.doe@karrowin.test", "jane.field@karrowin.test", "170 555-2000", "+49"};

const std::string kLabReceived =
    "Project ID: P12 \r\n\r\nSample Number: S4 \r\n\r\nLab Reference ID: LR-9 \r\n\r\n"
    "Parameters: pH, Lead\r\n\r\nDate Received: 01/06/2026\r\n\r\n"
    "Laboratory: Northfield Analytical\r\n\r\nCOC: 4471\r\n";

std::string LabReport() {
  return RawMail("Northfield Lab <lab@northfield.test>", "Lab sample received", kLabReceived);
}

// What the stub hands out: access tokens "at<n>-...", refresh tokens
// "rt<n>-...", and the client secret and first refresh token of servers.env.
void ExpectNoSecretIn(const std::string& where, const std::string& text) {
  static const std::regex token("\\b[ar]t[0-9]+-[A-Za-z0-9_-]{6}");
  EXPECT_FALSE(std::regex_search(text, token)) << where << ":\n" << text;
  for (const char* secret : {"TEST_OAUTH_CLIENT_SECRET", "TEST_OAUTH_REFRESH_TOKEN"})
    EXPECT_EQ(text.find(Env(secret)), std::string::npos) << where << ":\n" << text;
}

class E2EOAuth : public E2ETest {
 protected:
  void SetUp() override {
    E2ETest::SetUp();
    if (IsSkipped()) return;
    integration::ResetTokenStub();
  }
  void TearDown() override {
    E2ETest::TearDown();
    if (integration::ServersAvailable()) integration::ResetTokenStub();
  }
  // Both mail accounts log in with tokens of one grant; no password is set.
  void WriteOAuthSettings(bool refreshGrant) {
    std::map<std::string, std::string> keys;
    for (const char* section : {"LabMail", "EMail"}) {
      const std::string s = std::string(section) + "/";
      keys[s + "Password"] = "";
      keys[s + "Auth"] = "oauth2";
      keys[s + "TokenUrl"] = Env("TEST_TOKEN_URL");
      keys[s + "ClientId"] = Env("TEST_OAUTH_CLIENT_ID");
      keys[s + "ClientSecret"] = Env("TEST_OAUTH_CLIENT_SECRET");
      keys[s + "Scope"] = "mail offline_access";
      if (refreshGrant) keys[s + "RefreshToken"] = Env("TEST_OAUTH_REFRESH_TOKEN");
    }
    WriteSettings(keys);
  }
  // A lab report whose "Received by Lab" goes to Jane by e-mail.
  void LabRuleForJane() {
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
  void ExpectNoSecrets(const RunResult& run) {
    ExpectNoSecretIn("output", run.out);
    ExpectNoSecretIn("log", Log());
    ExpectNoSecretIn("state", Read("Backups/Queue.xml") + Read("Intake_Ledger.txt") +
                                  Read("Delivered_Events.txt"));
  }
  std::string Folder() const { return fs::path(settingsFile).parent_path().string() + "/"; }
  void DrainHandleAndDeliver(bool refreshGrant);
};

// One cycle: the lab report is drained, handled, and its notification
// mailed; with the refresh-token grant (rotating), a second run too.
void E2EOAuth::DrainHandleAndDeliver(bool refreshGrant) {
  if (refreshGrant) TokenStub("", R"({"rotate": true})");
  WriteOAuthSettings(refreshGrant);
  LabRuleForJane();
  DeliverToMailbox(LabReport());

  RunResult run = RunOnce();
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("tick: 1 mails handled, 0 FTP files taken, 1 events raised, "
                         "1 notifications sent, 0 failures"),
            std::string::npos)
      << run.out << Log();
  EXPECT_EQ(MailboxSize(), 0);
  std::vector<SentMail> mails = SinkMails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].envelopeTo, std::vector<std::string>{"jane.doe@karrowin.test"});
  EXPECT_EQ(mails[0].envelopeFrom, Env("TEST_SMTP_USER"));
  EXPECT_EQ(ElementValues(Read("Notification_History.xml"), "Result"),
            std::vector<std::string>{"Email sent"});
  for (const nlohmann::json& request : TokenStubRecords("token")) {
    EXPECT_EQ(request["grant_type"], refreshGrant ? "refresh_token" : "client_credentials");
    EXPECT_EQ(request["status"], 200);
    EXPECT_EQ(request["scope"], "mail offline_access");
  }
  ExpectNoSecrets(run);
  if (!refreshGrant) return;

  // The settings' refresh token was retired by the first refresh; the next
  // run refreshes with the one kept beside the settings file.
  const std::string kept = net::RefreshTokenFile(Folder(), Env("TEST_OAUTH_REFRESH_TOKEN"));
  EXPECT_EQ(testing_support::Mode(kept), 0600u);
  ExpectNoSecretIn("kept file name", kept);
  DeliverToMailbox(LabReport());
  run = RunOnce();
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("tick: 1 mails handled"), std::string::npos) << run.out << Log();
  EXPECT_EQ(MailboxSize(), 0);
  for (const nlohmann::json& request : TokenStubRecords("token"))
    EXPECT_EQ(request["refresh_token"], "current");
  ExpectNoSecrets(run);
}

TEST_F(E2EOAuth, ClientCredentialsDrainHandleAndDeliver) { DrainHandleAndDeliver(false); }

TEST_F(E2EOAuth, ARotatingRefreshTokenDrainsHandlesAndDeliversRunAfterRun) {
  DrainHandleAndDeliver(true);
}

// A token that expires between two ticks is fetched again before the
// second tick logs in; the server never sees it expired.
TEST_F(E2EOAuth, ATokenThatExpiresBetweenTwoTicksIsFetchedAgain) {
  TokenStub("", R"({"expires_in": 61})");  // a second to use it
  WriteOAuthSettings(false);
  DeliverToMailbox(LabReport());
  auto service = StartService(2);
  ASSERT_TRUE(service->WaitForNotify("READY=1")) << service->Stdout();
  EXPECT_EQ(MailboxSize(), 0);
  const size_t firstTokens = TokenStubRecords("token").size();
  DeliverToMailbox(LabReport());
  EXPECT_TRUE(WaitUntil([] { return MailboxSize() == 0; }, 20000)) << service->Stdout();
  service->Signal(SIGTERM);
  service->Wait();

  EXPECT_GT(TokenStubRecords("token").size(), firstTokens);
  std::vector<int> serials;
  for (const nlohmann::json& login : TokenStubRecords("introspect")) {
    EXPECT_EQ(login["active"], true) << "a login with a token the server no longer takes";
    serials.push_back(login["serial"]);
  }
  ASSERT_GE(serials.size(), 2u);
  EXPECT_GT(serials.back(), serials.front());
  EXPECT_EQ(Log().find("cannot log in"), std::string::npos) << Log();
  ExpectNoSecretIn("stdout", service->Stdout());
}

// A refused refresh fails both routes as a whole: the mail stays on the
// server, the due event stays queued, each logged once with the provider's
// error. Once the provider takes the grant again, both go through.
TEST_F(E2EOAuth, ARefusedRefreshKeepsMailOnTheServerAndEventsQueued) {
  TokenStub("", R"({"refuse": "invalid_grant"})");
  WriteOAuthSettings(true);
  Drop("Personnel.xml", PersonnelXml({kJane}));
  Task task;  // recurring from 18:00 today; notified a day before
  task.project = "P30";
  task.scheduleID = 42;
  task.name = "Daily creek grab";
  task.startDate = std::floor(Now()) + 0.75;
  task.recurring = true;
  task.rule = "RRULE:FREQ=DAILY;INTERVAL=1";
  task.allDay = false;
  Drop("Schedule.xml", ScheduleXml({task}));
  Drop("ScheduleNotifications.xml", NotificationsXml({{"P30", 42, 1, "Sample Required", "Email",
                                                       "Jane, Doe*1", "1 days before"}}));
  DeliverToMailbox(LabReport());

  RunResult run = RunOnce();
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("tick: 0 mails handled, 0 FTP files taken, 1 events raised, "
                         "0 notifications sent, 2 failures"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(MailboxSize(), 1);
  EXPECT_TRUE(SinkMails().empty());
  EXPECT_EQ(ElementValues(Read("Queue.xml"), "TaskName"),
            std::vector<std::string>{"Daily creek grab"});
  EXPECT_FALSE(Exists("Backups/DeadLetters.xml"));
  const std::string log = Log();
  const std::string refused = "refused (HTTP 400): invalid_grant (refused by the test at ";
  EXPECT_EQ(Count(log, "<pop> Lab mailbox cannot log in: OAuth token request to "), 1) << log;
  EXPECT_EQ(Count(log, refused), 2) << "once for the mailbox, once for the event:\n" << log;
  EXPECT_NE(log.find("<pop> Pop server connected successfully"), std::string::npos) << log;
  ExpectNoSecrets(run);

  TokenStub("", R"({"refuse": null})");
  run = RunOnce();
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("tick: 1 mails handled"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("1 notifications sent, 0 failures"), std::string::npos) << run.out;
  EXPECT_EQ(MailboxSize(), 0);
  EXPECT_EQ(SinkMails().size(), 1u);
}

TEST_F(E2EOAuth, CheckConfigFetchesATokenThenLogsInAndSaysWhichStepFailed) {
  WriteOAuthSettings(false);
  RunResult run = Run({"--check-config"});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  const std::string endpoint =
      Env("TEST_TOKEN_URL").substr(8, Env("TEST_TOKEN_URL").find('/', 8) - 8);
  EXPECT_NE(run.out.find("POP3  token from " + endpoint +
                         ": OK\nPOP3  127.0.0.1: connected and "
                         "logged in"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("SMTP  token from " + endpoint + ": OK"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[LabMail] ClientSecret = ********"), std::string::npos) << run.out;
  ExpectNoSecretIn("check-config", run.out);

  TokenStub("", R"({"refuse": "invalid_client"})");
  run = Run({"--check-config"});
  EXPECT_EQ(run.exitCode, 3) << run.out;
  EXPECT_NE(run.out.find("POP3  token: FAILED: OAuth token request to " + endpoint +
                         " refused (HTTP 401): invalid_client"),
            std::string::npos)
      << run.out;
  ExpectNoSecretIn("check-config", run.out);

  // With a refresh token, not while a service holds the store lock.
  WriteOAuthSettings(true);
  integration::ResetTokenStub();
  fs::create_directories(Service(""));
  platform::ConfinedFileSystem lockHolder;
  lockHolder.SetRoots({Service("")});
  std::unique_ptr<platform::FileLock> serviceLock;
  ASSERT_TRUE(lockHolder.Lock(Service("service.lock"), &serviceLock).ok());
  // As the service's own lock would be to the account that checks it.
  fs::permissions(Service("service.lock"), fs::perms(0644));
  run = Run({"--check-config"});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("POP3  127.0.0.1: token not fetched: the service is running"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(TokenStubRecords("token").empty());
  ExpectNoSecretIn("check-config", run.out);
}

}  // namespace
}  // namespace e2e
