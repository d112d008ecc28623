// The poll cycle: the service manager's watchdog fed from the cycle's own
// loops (a long drain keeps it fed, a hung step starves it), and the mail
// size limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <thread>

#include "platform/watchdog.h"
#include "tests/service_under_test.h"

namespace {

using testing_support::FakeNotifySocket;
using testing_support::ServiceUnderTest;

int Pings(const std::vector<std::string>& messages) {
  return static_cast<int>(std::count(messages.begin(), messages.end(), "WATCHDOG=1"));
}

// A service started with a mailbox and an FTP server, its watchdog fed by
// the work as it moves.
class PollCycleWatchdog : public ::testing::Test, protected ServiceUnderTest {
 protected:
  explicit PollCycleWatchdog(long long watchdogUsec) : notify(watchdogUsec), watchdog(clock) {
    progress = [this](std::string_view, std::int64_t) { watchdog.Moved(); };
    WriteSettings("[Other]\nDatastoreDir=" + store +
                  "\nTimer=5\n[LabMail]\nServer=pop.test\n[FTP]\nServer=ftp.test\n");
    Service().ServiceStart();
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
  t.WriteSettings("[Other]\nDatastoreDir=" + t.store +
                  "\nTimer=5\nMaxReportMB=1\n[LabMail]\nServer=pop.test\n");
  TKarrowinDataManager& service = t.Service();
  service.ServiceStart();
  t.fakes.pop->calls.clear();  // the start's check and first session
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
