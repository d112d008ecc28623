// The POP3 client's prefetch against the test dovecot: the next message is
// asked for while the caller handles the one before, and every command in
// between still gets its own answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/mime.h"
#include "net/pop3_client.h"
#include "tests/integration/test_servers.h"

using integration::DeliverToMailbox;
using integration::MailboxSize;
using integration::PopSettings;

namespace {

std::string Message(const std::string& subject, size_t bodyLines = 1) {
  std::string raw =
      "From: Lab <lab@example.test>\r\nTo: labmail@example.test\r\nSubject: " + subject +
      "\r\nMessage-Id: <" + subject + "@example.test>\r\n\r\n";
  for (size_t i = 0; i < bodyLines; ++i) raw += "Body of " + subject + "\r\n.leading dot\r\n";
  return raw;
}

std::string Subject(const std::string& raw) { return net::ParseMail(raw).subject; }

class Pop3PrefetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_SERVERS();
    integration::ClearMailbox();
    pop.Configure(PopSettings());
  }
  void TearDown() override {
    if (integration::ServersAvailable()) integration::ClearMailbox();
  }
  net::CurlPopClient pop;
};

// As the mail loop drains: retrieve n, prefetch n+1, delete n. Messages of
// every size come whole, in order, and only QUIT removes them.
TEST_F(Pop3PrefetchTest, ADrainWithPrefetchGetsEveryMessageWhole) {
  const std::vector<size_t> lines = {1, 3000, 1, 20000, 2};
  std::vector<std::string> sent;
  for (size_t i = 0; i < lines.size(); ++i) {
    sent.push_back(Message("m" + std::to_string(i + 1), lines[i]));
    DeliverToMailbox(sent.back());
  }
  pop.Open();
  const int count = pop.MessageCount();
  ASSERT_EQ(count, 5);
  for (int n = 1; n <= count; ++n) {
    const std::string raw = pop.Retrieve(n);
    if (n < count) pop.Prefetch(n + 1);
    EXPECT_EQ(Subject(raw), "m" + std::to_string(n));
    EXPECT_EQ(raw.size(), sent[n - 1].size()) << n;
    EXPECT_FALSE(pop.Uidl(n).empty());
    EXPECT_EQ(pop.MessageSize(n), static_cast<std::int64_t>(sent[n - 1].size()));
    pop.Delete(n);
  }
  EXPECT_EQ(MailboxSize(), 5) << "nothing is removed before QUIT";
  pop.Close();
  EXPECT_EQ(MailboxSize(), 0);
}

// A prefetch that is not retrieved after all (the caller asks for another
// message, or ends the session) costs nothing on the server.
TEST_F(Pop3PrefetchTest, APrefetchNotTakenChangesNothing) {
  for (const char* s : {"a", "b", "c"}) DeliverToMailbox(Message(s));
  pop.Open();
  pop.Prefetch(2);
  EXPECT_EQ(Subject(pop.Retrieve(3)), "c");
  pop.Delete(3);
  EXPECT_EQ(Subject(pop.Retrieve(2)), "b");
  pop.Prefetch(1);
  pop.Close();
  EXPECT_EQ(MailboxSize(), 2);

  pop.Open();
  EXPECT_EQ(pop.MessageCount(), 2);
  EXPECT_EQ(Subject(pop.Retrieve(1)), "a");
  pop.Close();
}

// The session dies while a message is prefetched: whatever is asked next
// fails, no second session is opened, and every message stays.
TEST_F(Pop3PrefetchTest, ASessionThatDiesUnderAPrefetchFailsAndKeepsEveryMessage) {
  for (const char* s : {"a", "b", "c"}) DeliverToMailbox(Message(s));
  pop.Open();
  EXPECT_EQ(Subject(pop.Retrieve(1)), "a");
  integration::KillPop3Sessions();
  pop.Prefetch(2);
  EXPECT_THROW(pop.Delete(1), net::NetError);
  EXPECT_THROW(pop.Retrieve(2), net::NetError);
  EXPECT_THROW(pop.Close(), net::NetError);
  EXPECT_EQ(MailboxSize(), 3);
}

// A prefetch the server refuses ends the session (libcurl drops the
// connection after a refusal): the command asked next fails with the
// refusal as its reason, not with a connection that went away, and the
// retrieve of that message fails too.
TEST_F(Pop3PrefetchTest, APrefetchTheServerRefusesNamesTheRefusal) {
  DeliverToMailbox(Message("only"));
  pop.Open();
  EXPECT_EQ(Subject(pop.Retrieve(1)), "only");
  pop.Prefetch(7);
  try {
    pop.Delete(1);
    ADD_FAILURE() << "the deletion went through a dropped session";
  } catch (const net::NetError& e) {
    EXPECT_NE(std::string(e.what()).find("RETR 7 failed"), std::string::npos) << e.what();
  }
  EXPECT_THROW(pop.Retrieve(7), net::NetError);
  EXPECT_THROW(pop.Close(), net::NetError);
  EXPECT_EQ(MailboxSize(), 1);
}

}  // namespace
