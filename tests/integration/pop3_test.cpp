// The POP3 client against the test dovecot.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "net/mime.h"
#include "net/pop3_client.h"
#include "tests/integration/test_servers.h"

using integration::DeliverToMailbox;
using integration::MailboxSize;
using integration::PopSettings;

namespace {

// The body's second line starts with a dot, which POP3 sends doubled, so a test that compares the
// text also checks that the client takes the extra dot away. The subject goes into the Message-Id
// and the body too, which lets a test tell messages apart by any of them.
std::string Message(const std::string& subject) {
  return "From: Lab <lab@example.test>\r\nTo: labmail@example.test\r\nSubject: " + subject +
         "\r\nMessage-Id: <" + subject + "@example.test>\r\n\r\nBody of " + subject +
         "\r\n.leading dot\r\n";
}

class Pop3Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without servers the macro returns from SetUp here, so the mailbox is not touched and the
    // test body does not run.
    REQUIRE_TEST_SERVERS();
    integration::ClearMailbox();
  }
  void TearDown() override {
    // TearDown runs even when SetUp skipped the test. Without the environment there is no mailbox
    // path, and walking the folders would throw.
    if (integration::ServersAvailable()) integration::ClearMailbox();
  }
};

TEST_F(Pop3Test, DrainsMessagesInOrderAndDeletesThemAtClose) {
  for (const char* s : {"first", "second", "third"}) DeliverToMailbox(Message(s));
  net::CurlPopClient pop;
  pop.Configure(PopSettings());
  pop.Open();
  // An assertion that ends the test, since the loop below asks for messages 1 to 3 by number.
  ASSERT_EQ(pop.MessageCount(), 3);
  std::vector<std::string> subjects;
  for (int n = 1; n <= 3; ++n) {
    net::ReceivedMail mail = net::ParseMail(pop.Retrieve(n));
    subjects.push_back(mail.subject);
    EXPECT_EQ(mail.text, "Body of " + mail.subject + "\r\n.leading dot\r\n");
    pop.Delete(n);
  }
  EXPECT_EQ(subjects, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(MailboxSize(), 3) << "nothing is removed before QUIT";
  pop.Close();
  EXPECT_EQ(MailboxSize(), 0);
}

// The server leaves marked messages out of STAT while their numbers stay
// taken; the count the mail loop compares with must include them, or a
// mailbox of six would drain three per session.
TEST_F(Pop3Test, CountIncludesMessagesMarkedInThisSession) {
  for (int i = 1; i <= 6; ++i) DeliverToMailbox(Message("m" + std::to_string(i)));
  net::CurlPopClient pop;
  pop.Configure(PopSettings());
  pop.Open();
  int handled = 0;
  // MessageCount is asked again before each pass. If it left marked messages out, it would answer
  // 3 after three deletions while counter stands at 4, and the loop would end with half the
  // mailbox unread.
  for (int counter = 1; counter <= pop.MessageCount(); ++counter) {
    EXPECT_EQ(net::ParseMail(pop.Retrieve(counter)).subject, "m" + std::to_string(counter));
    pop.Delete(counter);
    ++handled;
    EXPECT_EQ(pop.MessageCount(), 6);
  }
  pop.Close();
  EXPECT_EQ(handled, 6);
  EXPECT_EQ(MailboxSize(), 0);

  pop.Open();  // a new session starts counting afresh
  EXPECT_EQ(pop.MessageCount(), 0);
  pop.Close();
}

// A hundred messages in one session: each command must end as soon as the
// server has answered.
TEST_F(Pop3Test, HundredMessagesDrainInOneQuickSession) {
  for (int i = 1; i <= 100; ++i) DeliverToMailbox(Message("bulk" + std::to_string(i)));
  net::CurlPopClient pop;
  pop.Configure(PopSettings());
  // The clock starts after the deliveries, so it measures the session alone: connecting, a hundred
  // rounds of retrieve and delete, and the close that commits them.
  auto start = std::chrono::steady_clock::now();
  pop.Open();
  int handled = 0;
  for (int counter = 1; counter <= pop.MessageCount(); ++counter) {
    net::ParseMail(pop.Retrieve(counter));
    pop.Delete(counter);
    ++handled;
  }
  pop.Close();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(handled, 100);
  EXPECT_EQ(MailboxSize(), 0);
  // 20 seconds for 100 messages allows 0.2 seconds for one retrieve and delete together. A client
  // that waited for a timeout after each command would go far over that.
  EXPECT_LT(seconds, 20.0);
  std::printf("100 messages drained over verified TLS in %.2f s\n", seconds);
}

TEST_F(Pop3Test, BrokenSessionLeavesEveryMessageOnTheServer) {
  for (const char* s : {"a", "b", "c"}) DeliverToMailbox(Message(s));
  net::CurlPopClient pop;
  pop.Configure(PopSettings());
  pop.Open();
  // One message is read and marked before the session dies, so that there is a pending deletion
  // which must not take effect.
  pop.Retrieve(1);
  pop.Delete(1);
  integration::KillPop3Sessions();
  // Neither call may quietly open a second session, whose QUIT would
  // commit deletions the first one never confirmed.
  EXPECT_THROW(pop.Retrieve(2), net::NetError);
  EXPECT_THROW(pop.Delete(2), net::NetError);
  EXPECT_THROW(pop.Close(), net::NetError);
  // Message 1 is still counted although it was marked: POP3 removes marked messages only after a
  // QUIT, and this session never got that far.
  EXPECT_EQ(MailboxSize(), 3);

  // The same client object must be able to start again after a broken session. Number 1 is "a"
  // once more, as its mark died with the old session.
  pop.Open();
  EXPECT_EQ(pop.MessageCount(), 3);
  EXPECT_EQ(net::ParseMail(pop.Retrieve(1)).subject, "a");
  pop.Close();
}

TEST_F(Pop3Test, ImplicitTlsOnThePop3sPort) {
  DeliverToMailbox(Message("secure"));
  net::ServerSettings settings = PopSettings();
  // The port is changed before the client is built, because the same number goes to the
  // constructor and, through the settings, to Configure.
  settings.port = integration::EnvInt("TEST_POP3S_PORT");
  net::CurlPopClient pop(settings.port);  // this port stands for 995
  pop.Configure(settings);
  pop.Open();
  EXPECT_EQ(pop.MessageCount(), 1);
  EXPECT_EQ(net::ParseMail(pop.Retrieve(1)).subject, "secure");
  pop.Close();
}

}  // namespace

namespace {

// UIDL names a message the same way in every session.
TEST_F(Pop3Test, UidlStaysTheSameFromSessionToSession) {
  for (const char* s : {"u-first", "u-second"}) DeliverToMailbox(Message(s));
  net::CurlPopClient pop;
  pop.Configure(PopSettings());
  pop.Open();
  const std::string first = pop.Uidl(1), second = pop.Uidl(2);
  EXPECT_FALSE(first.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(net::ParseMail(pop.Retrieve(2)).subject, "u-second");
  // With message 1 gone, "u-second" moves from number 2 to number 1 in the next session. Its UIDL
  // has to move with it, which shows that it names the message and not the position.
  pop.Delete(1);
  pop.Close();

  pop.Open();
  EXPECT_EQ(pop.Uidl(1), second);
  pop.Close();
}

// A session that dies while a long message is on its way: libcurl ends the
// transfer as if the message were whole, so the retrieve must find out.
TEST_F(Pop3Test, AMessageCutShortIsNoMessage) {
  std::string big = Message("long");
  // Each line adds 78 bytes with its line end, until the message holds at least 40 MiB (41,943,040
  // bytes). It must be this long for the transfer to be likely still running when the session is
  // killed.
  const std::string line(76, 'x');
  while (big.size() < (40u << 20)) big += line + "\r\n";
  DeliverToMailbox(big);
  net::CurlPopClient pop;
  pop.Configure(PopSettings());
  pop.Open();
  // Retrieve blocks until the transfer ends, so the kill has to come from a second thread, started
  // just before it.
  std::thread killer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    integration::KillPop3Sessions();
  });
  std::string bytes;
  bool failed = false;
  try {
    bytes = pop.Retrieve(1);
  } catch (const net::NetError&) {
    failed = true;
  }
  // Joined before the checks, since destroying a thread that is still joinable ends the whole
  // program.
  killer.join();
  // The kill races with the transfer, so two results are right: an error when it struck midway, or
  // the full message when it came too late. A short message returned without an error is what
  // fails.
  EXPECT_TRUE(failed || bytes.size() == big.size()) << bytes.size() << " of " << big.size();
  EXPECT_EQ(MailboxSize(), 1);
}

}  // namespace
