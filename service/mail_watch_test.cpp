// The IDLE watch of the lab mailbox between ticks, on a scripted
// connection: new mail, mail that came during a tick, renewal, and an
// outage retried with back-off and logged once.
#include "service/mail_watch.h"

#include <gtest/gtest.h>

#include <deque>

#include "platform/confined_file_system.h"
#include "tests/test_support.h"

namespace service {
namespace {

using testing_support::FakeClock;

// What the server does next, scripted by the test.
struct FakeIdle : net::MailIdle {
  std::uint32_t Begin(const net::ServerSettings&, const std::string& name) override {
    ++begins;
    folder = name;
    if (refuse > 0) {
      --refuse;
      throw net::NetError("IMAP server h:143: cannot connect (connection refused)");
    }
    socket = 7;
    return uidNext;
  }
  std::uint32_t Pause() override {
    ++pauses;
    return uidNext;
  }
  std::uint32_t Resume() override {
    ++resumes;
    if (dropOnResume) {
      socket = -1;
      throw net::NetError("IMAP server h:143: IDLE failed (the server closed the connection)");
    }
    return uidNext;
  }
  bool NewMail() override {
    const bool news = mail;
    mail = false;
    return news;
  }
  void Close() override { socket = -1; }
  int fd() const override { return socket; }

  int socket = -1, begins = 0, pauses = 0, resumes = 0, refuse = 0;
  std::uint32_t uidNext = 10;
  bool mail = false, dropOnResume = false;
  std::string folder;
};

class MailWatchTest : public ::testing::Test {
 protected:
  MailWatchTest() {
    files.SetRoots({dir.path()});
    log.SetFile(dir.path() + "/log.xml");
    log.SetFailureSink([this](platform::Priority, const std::string& line) { failures += line; });
    settings.on = true;
    settings.server.host = "h";
    settings.server.port = 143;
    settings.folder = "Lab Reports";
  }
  // What the host hears from the source after waiting `seconds`: -1 none.
  std::int64_t Wait(double seconds = 0) {
    const std::vector<platform::WakeSource> sources = watch.Sources(settings);
    if (sources.empty()) return -2;
    clock.Advance(seconds);
    return sources[0].wake();
  }
  std::int64_t DueMs() { return watch.Sources(settings)[0].dueMs; }

  testing_support::TempDir dir;
  platform::ConfinedFileSystem files;
  FakeClock clock;
  datafolder::ServiceLog log{files, clock};
  std::string failures;
  MailWatchSettings settings;
  FakeIdle* idle = new FakeIdle;
  MailWatch watch{std::unique_ptr<net::MailIdle>(idle), clock, log};
};

TEST_F(MailWatchTest, NewMailWhileIdlingAsksForATickAtOnce) {
  EXPECT_EQ(Wait(), -1) << "connected; nothing new";
  EXPECT_EQ(idle->begins, 1);
  EXPECT_EQ(idle->folder, "Lab Reports");
  EXPECT_EQ(Wait(), -1);
  idle->mail = true;
  EXPECT_EQ(Wait(), 0);
  EXPECT_EQ(Wait(), -1) << "heard once";
  EXPECT_EQ(idle->begins, 1) << "one connection throughout";
}

TEST_F(MailWatchTest, MailThatCameDuringATickAsksForOneMoreAfterIt) {
  Wait();
  watch.Pause(settings);
  EXPECT_EQ(idle->pauses, 1);
  EXPECT_EQ(Wait(), -1) << "nothing came: no tick";
  EXPECT_EQ(idle->resumes, 1);
  watch.Pause(settings);
  idle->uidNext = 12;  // two messages came while the tick ran
  EXPECT_EQ(DueMs(), 0);
  EXPECT_EQ(Wait(), 0) << "asked once, by the source due at once";
  watch.Pause(settings);
  EXPECT_EQ(Wait(), -1) << "the early tick's drain saw them";
}

// Mail told in IDLE's own answer, after the selection's UIDNEXT, comes with
// no byte after it to wake the host: it is asked for as IDLE begins.
TEST_F(MailWatchTest, MailToldAsIdleBeginsAsksForATickAtOnce) {
  Wait();
  watch.Pause(settings);
  idle->mail = true;  // "* 1 EXISTS" before "+ idling"
  EXPECT_EQ(DueMs(), 0);
  EXPECT_EQ(Wait(), 0);
  EXPECT_EQ(Wait(), -1) << "asked once";
}

// The watch connects before the first tick, so that mail which comes after
// that tick's drain and before the wait begins is still news.
TEST_F(MailWatchTest, TheFirstTickConnectsSoMailAfterItsDrainIsNotMissed) {
  watch.Pause(settings);
  EXPECT_EQ(idle->begins, 1);
  EXPECT_EQ(idle->pauses, 1);
  idle->uidNext = 11;
  EXPECT_EQ(Wait(), 0);
  EXPECT_EQ(idle->begins, 1) << "the same connection idles";

  MailWatchSettings off = settings;
  off.on = false;
  watch.Pause(off);
  EXPECT_FALSE(idle->connected());
  EXPECT_EQ(idle->begins, 1) << "off: no connection";
}

TEST_F(MailWatchTest, IdleIsRenewedBeforeTheServersLimit) {
  Wait();
  EXPECT_EQ(DueMs(), static_cast<std::int64_t>(kIdleRenewSeconds * 1000));
  EXPECT_EQ(Wait(kIdleRenewSeconds - 1), -1);
  EXPECT_EQ(idle->resumes, 0);
  EXPECT_EQ(Wait(2), -1);
  EXPECT_EQ(idle->resumes, 1) << "renewed";
  EXPECT_GT(DueMs(), (kIdleRenewSeconds - 5) * 1000);
}

TEST_F(MailWatchTest, AnOutageIsRetriedWithBackOffAndLoggedOnceWithItsEnd) {
  EXPECT_EQ(Wait(), -1);
  idle->dropOnResume = true;  // the server restarts during a tick
  idle->refuse = 3;           // and takes a while to come back
  watch.Pause(settings);
  EXPECT_EQ(Wait(), -1);
  EXPECT_FALSE(idle->connected());
  idle->dropOnResume = false;
  std::vector<std::int64_t> retries;
  for (int i = 0; i < 3; ++i) {
    retries.push_back(DueMs());
    Wait(static_cast<double>(retries.back()) / 1000);
  }
  EXPECT_EQ(retries, (std::vector<std::int64_t>{5000, 10000, 20000}));
  EXPECT_EQ(idle->begins, 4);
  EXPECT_EQ(testing_support::Count(failures, "IDLE on the lab mailbox h:143 (Lab Reports) failed"),
            1)
      << failures;
  idle->uidNext = 11;  // mail came during the outage
  EXPECT_EQ(DueMs(), 40000);
  EXPECT_EQ(Wait(40), 0);
  EXPECT_TRUE(idle->connected());
  const std::string entries = testing_support::ReadAll(dir.path() + "/log.xml");
  EXPECT_EQ(testing_support::Count(entries, "IDLE on h:143 (Lab Reports) works again"), 1)
      << entries;
  EXPECT_EQ(log.Problems().count("mail-idle"), 0u);

  idle->dropOnResume = true;
  watch.Pause(settings);
  EXPECT_EQ(Wait(), -1);
  EXPECT_EQ(DueMs(), 5000) << "a new outage starts from the first wait";
}

TEST_F(MailWatchTest, OffOrChangedSettingsCloseTheConnection) {
  Wait();
  settings.folder = "INBOX";
  Wait();
  EXPECT_EQ(idle->begins, 2);
  EXPECT_EQ(idle->folder, "INBOX");
  settings.on = false;
  EXPECT_EQ(Wait(), -2) << "no source";
  EXPECT_FALSE(idle->connected());
}

}  // namespace
}  // namespace service
