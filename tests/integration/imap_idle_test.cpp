// The IDLE connection against the test dovecot: new mail is heard while it
// idles, a renewal gives the folder's UIDNEXT, and a connection the server
// drops or a login it refuses is a NetError.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>

#include "net/imap_idle.h"
#include "tests/integration/test_servers.h"

namespace {

std::string Message(const std::string& subject) {
  return "From: Lab <lab@example.test>\r\nTo: labmail@example.test\r\nSubject: " + subject +
         "\r\n\r\nBody of " + subject + "\r\n";
}

// Polls the connection up to `seconds` for news of mail.
bool HearsNewMail(net::ImapIdle& idle, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{idle.fd(), POLLIN, 0};
    if (::poll(&p, 1, 200) > 0 && idle.NewMail()) return true;
  }
  return false;
}

class ImapIdleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_SERVERS();
    integration::ClearMailbox();
  }
  void TearDown() override {
    if (integration::ServersAvailable()) integration::ClearMailbox();
  }
};

TEST_F(ImapIdleTest, HearsMailThatArrivesWhileItIdles) {
  integration::DeliverToMailbox(Message("before"));
  net::ImapIdle idle;
  const std::uint32_t first = idle.Begin(integration::ImapSettings(), "INBOX");
  EXPECT_GT(first, 0u);
  EXPECT_FALSE(idle.NewMail()) << "the message there before is no news";
  integration::DeliverToMailbox(Message("during"));
  EXPECT_TRUE(HearsNewMail(idle, 20));
  EXPECT_FALSE(idle.NewMail()) << "heard once";
  EXPECT_EQ(idle.Resume(), first + 1) << "a renewal while idling";
  integration::DeliverToMailbox(Message("after the renewal"));
  EXPECT_TRUE(HearsNewMail(idle, 20));

  // Paused for a tick: what comes meanwhile shows in the UIDNEXT after it.
  EXPECT_EQ(idle.Pause(), first + 2);
  integration::DeliverToMailbox(Message("during a tick"));
  EXPECT_EQ(idle.Resume(), first + 3);
  EXPECT_FALSE(idle.NewMail());
  idle.Close();
  EXPECT_FALSE(idle.connected());
}

TEST_F(ImapIdleTest, ADroppedConnectionOrARefusedLoginIsANetError) {
  net::ImapIdle idle;
  idle.Begin(integration::ImapSettings(), "INBOX");
  integration::KillImapSessions();
  EXPECT_THROW(HearsNewMail(idle, 20), net::NetError);
  EXPECT_FALSE(idle.connected());

  net::ServerSettings wrong = integration::ImapSettings();
  wrong.password = "not the password";
  try {
    idle.Begin(wrong, "INBOX");
    ADD_FAILURE() << "logged in with a wrong password";
  } catch (const net::NetError& e) {
    EXPECT_NE(std::string(e.what()).find("IMAP server 127.0.0.1:"), std::string::npos) << e.what();
  }
  EXPECT_THROW(idle.Begin(integration::ImapSettings(), "No Such Folder"), net::NetError);
}

}  // namespace
