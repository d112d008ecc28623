// The poll cycle: what a lasting failure does to the files over many ticks,
// and the service manager's watchdog fed from the cycle's own loops (a long
// drain keeps it fed, a hung step starves it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <map>
#include <thread>

#include "intake/intake_ledger.h"
#include "platform/watchdog.h"
#include "scheduling/delivery_ledger.h"
#include "scheduling/delivery_retry.h"
#include "service/scheduling_fixture.h"
#include "tests/service_under_test.h"

namespace {

using platform::EncodeDate;
using platform::FaultFileSystem;
using scheduling_testing::SchedulingTest;
using testing_support::FakeSmtp;

const double X = EncodeDate(2026, 5, 10);

// A failure that lasts: after the tick that meets it first, ten more ticks
// (ten hours, less than the day a refusal for now is tried) add nothing to
// any file. Every tick raises the task's daily "Sample Required" event
// again unless something blocks its date, and delivers what is due.
class LastingFailure : public SchedulingTest {
 protected:
  // A service of its own for each row, as after a restart: nothing it
  // logged before is taken for known.
  void Start() {
    Restart();
    TKarrowinDataManager& s = SetUpStore();
    s.Prefs.EMail.Username = "karrowin@lab.example";
    s.Prefs.SMSUrl = "https://sms.gateway.example";
    ::SPersonnel jane, john;
    jane.PersonnelID = 12;
    jane.Email = "jane@acme.example";
    jane.CellNumber = "5550112";
    john.PersonnelID = 15;
    john.Email = "john@acme.example";
    john.CellNumber = "5550115";
    s.Personnel = {jane, john};
  }

  // What each file the service writes holds now ("" when missing).
  std::map<std::string, std::string> Files() {
    TKarrowinDataManager& s = Service();
    std::map<std::string, std::string> contents;
    for (const std::string& path :
         {scheduling::DeadLetterFile(store), scheduling::DeliveryLedgerFile(store),
          intake::IntakeLedgerFile(store), s.Paths.QueueFile, s.QueueMirrorFile(),
          s.Paths.NotificationHistoryFile, s.Paths.UserNotificationsFile, s.Paths.LogFile})
      contents[path] = testing_support::IsFile(path) ? testing_support::ReadAll(path) : "";
    return contents;
  }
};

struct Row {
  const char* name;
  const char* method;     // the rule's Type
  const char* personnel;  // the rule's Personnel
  std::vector<FakeSmtp::Refusal> refusals;
  net::HttpOutcome sms;
  const char* unwritable;  // a store file that cannot be written, or null
  const char* logged;      // what the failure logs
};

TEST_F(LastingFailure, TenTicksGrowNoFile) {
  const Row rows[] = {
      {"route down: wrong password",
       "Email",
       "Jane, Doe*12; John, Roe*15",
       {{"AUTH", 535, ""}},
       net::HttpOutcome::Done,
       nullptr,
       "AUTH refused with 535"},
      {"recipient refused for now",
       "Email",
       "Jane, Doe*12; John, Roe*15",
       {{"RCPT", 451, "john@"}},
       net::HttpOutcome::Done,
       nullptr,
       "RCPT refused with 451"},
      {"recipient refused for good, the other served",
       "Email",
       "Jane, Doe*12; John, Roe*15",
       {{"RCPT", 550, "john@"}},
       net::HttpOutcome::Done,
       nullptr,
       "RCPT refused with 550"},
      {"the only recipient refused for good",
       "Email",
       "John, Roe*15",
       {{"RCPT", 550, "john@"}},
       net::HttpOutcome::Done,
       nullptr,
       "RCPT refused with 550"},
      {"refused for good and set aside, the other refused for now",
       "Email",
       "Jane, Doe*12; John, Roe*15",
       {{"RCPT", 550, "john@"}, {"RCPT", 451, "jane@"}},
       net::HttpOutcome::Done,
       nullptr,
       "RCPT refused with 451"},
      {"SMS gateway down",
       "SMS",
       "Jane, Doe*12; John, Roe*15",
       {},
       net::HttpOutcome::ConnectError,
       nullptr,
       "<SMS Connect Error>"},
      {"e-mail route and SMS gateway down",
       "Email and SMS",
       "Jane, Doe*12; John, Roe*15",
       {{"AUTH", 535, ""}},
       net::HttpOutcome::ConnectError,
       nullptr,
       "<SMS Connect Error>"},
      {"history file unwritable",
       "Email",
       "Jane, Doe*12; John, Roe*15",
       {},
       net::HttpOutcome::Done,
       "Notification_History.xml",
       "Notification_History.xml ("},
      {"history file unwritable, internal messages",
       "Internal",
       "Jane, Doe*12; John, Roe*15",
       {},
       net::HttpOutcome::Done,
       "Notification_History.xml",
       "Notification_History.xml ("},
      {"dead-letter file unwritable",
       "Email",
       "John, Roe*15",
       {{"RCPT", 550, "john@"}},
       net::HttpOutcome::Done,
       "DeadLetters.xml",
       "what cannot be delivered stays in the queue"},
  };
  int task = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ++task;  // a task of its own for each row
    Start();
    SAMPLESPACE::TTaskData t =
        Recurring(task, "FREQ=DAILY", X - 10 + 9.0 / 24, "1 days before");  // due now
    t.Notifications[0].Type = row.method;
    t.Notifications[0].Personnel = row.personnel;
    Service().Tasks = {t};
    fakes.smtp->refusals = row.refusals;
    fakes.http->outcome = row.sms;
    if (row.unwritable) faults.Fail(FaultFileSystem::Op::OpenForWriting, ENOSPC, row.unwritable);
    const std::string logBefore = Log();

    SetNow(X + task, 8);
    Service().Timer1Timer();
    EXPECT_NE(Log().find(row.logged, logBefore.size()), std::string::npos) << Log();
    const std::map<std::string, std::string> after1 = Files();
    const size_t queued = Service().Schedule.Events.size();
    const size_t history = Service().History.size();
    const int sends = fakes.smtp->sends;
    for (int tick = 1; tick <= 10; ++tick) {
      SetNow(X + task, 8 + tick);
      Service().Timer1Timer();
    }
    const std::map<std::string, std::string> after11 = Files();
    for (const auto& [path, bytes] : after1)
      EXPECT_EQ(after11.at(path).size(), bytes.size()) << path << "\n" << after11.at(path);
    EXPECT_EQ(Service().Schedule.Events.size(), queued);
    EXPECT_EQ(Service().History.size(), history);
    EXPECT_LE(fakes.smtp->sends - sends, 10 * 2) << "at most one try a tick and recipient";
    faults.Heal();
  }
}

}  // namespace

namespace {

using testing_support::FakeNotifySocket;
using testing_support::ServiceUnderTest;

int Pings(const std::vector<std::string>& messages) {
  return static_cast<int>(std::count(messages.begin(), messages.end(), "WATCHDOG=1"));
}

class PollCycleWatchdog : public ::testing::Test, protected ServiceUnderTest {
 protected:
  explicit PollCycleWatchdog(long long watchdogUsec) : notify(watchdogUsec), watchdog(clock) {
    progress = [this](std::string_view, std::int64_t) { watchdog.Moved(); };
    SetUpStore();
    watchdog.Ready();
  }

  FakeNotifySocket notify;
  platform::Watchdog watchdog;
};

// Each retrieve takes a second of the watchdog's clock; with a watchdog
// time of 4 s every message may ping.
class LongDrain : public PollCycleWatchdog {
 protected:
  LongDrain() : PollCycleWatchdog(4000000) {}
};

TEST_F(LongDrain, PingsAsTheMessagesGo) {
  Service().PopAvailable = true;
  const int messages = 200;
  for (int n = 0; n < messages; ++n)
    fakes.pop->mailbox.push_back("From: a@example.com\r\nSubject: note " + std::to_string(n) +
                                 "\r\n\r\nbody\r\n");
  int pings = 0;
  fakes.pop->onCall = [&](const std::string& call) {
    if (call.rfind("retr ", 0) == 0) clock.Advance(1);
    pings += Pings(notify.Received());  // as systemd reads them, so none waits
  };
  Service().Timer1Timer();
  pings += Pings(notify.Received());
  EXPECT_TRUE(fakes.pop->mailbox.empty());
  EXPECT_GE(pings, messages);
}

// A watchdog time of 40 ms: anything pinging by the wall clock would ping
// every 10 ms.
class HungStep : public PollCycleWatchdog {
 protected:
  HungStep() : PollCycleWatchdog(40000) {}
};

TEST_F(HungStep, NoPingWhileAnFtpDownloadHangs) {
  Service().FtpAvailable = true;
  fakes.ftp->folders["/home/Uploads/Samples"]["P1_Sample_S1_Station_MW-1.xml"] = "<Sample/>";
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  fakes.ftp->onCall = [&](const std::string& call) {
    if (call.rfind("get ", 0) != 0) return;
    entered.set_value();
    released.wait();
  };
  std::thread tick([this] { Service().Timer1Timer(); });
  entered.get_future().wait();
  notify.Received();    // what came before the hang
  clock.Advance(3600);  // however long it hangs
  EXPECT_TRUE(notify.QuietFor(100));
  release.set_value();
  tick.join();
  EXPECT_GE(Pings(notify.Received()), 1);  // moving again
  EXPECT_TRUE(fakes.ftp->folders["/home/Uploads/Samples"].empty());
}

}  // namespace

namespace {

// A message above [Other] MaxReportMB stays on the server, named once in the
// log; its size comes from one LIST of the session, never a command per
// message, and it is never retrieved.
TEST(MailSizeLimit, AMessageAboveTheLimitStaysOnTheServer) {
  ServiceUnderTest t;
  TKarrowinDataManager& service = t.SetUpStore();
  service.PopAvailable = true;
  service.Prefs.MaxReportMB = 1;
  auto mail = [](size_t size) {
    std::string text = "From: a@example.com\r\nSubject: report\r\n\r\n";
    return text + std::string(size - text.size(), 'x');
  };
  const std::string atLimit = mail(1 << 20), above = mail((1 << 20) + 1);
  t.fakes.pop->mailbox = {atLimit, above, mail(100)};
  service.Timer1Timer();
  EXPECT_EQ(t.fakes.pop->mailbox, std::vector<std::string>{above});
  EXPECT_EQ(t.fakes.pop->calls,
            (std::vector<std::string>{"open", "uidl 1", "list", "retr 1", "dele 1", "uidl 2",
                                      "uidl 3", "retr 3", "dele 3", "quit"}));
  service.Timer1Timer();  // still there, not logged again
  EXPECT_EQ(t.fakes.pop->mailbox, std::vector<std::string>{above});
  const std::string log = t.Log();
  const std::string entry =
      " is 1048577 bytes, more than [Other] MaxReportMB=1; it stays on the server";
  ASSERT_NE(log.find(entry), std::string::npos) << log;
  EXPECT_EQ(log.find(entry, log.find(entry) + 1), std::string::npos) << log;
  EXPECT_NE(log.find("The message of UIDL u"), std::string::npos) << log;
}

}  // namespace
