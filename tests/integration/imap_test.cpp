// The IMAP client against the test dovecot: the instance that offers MOVE
// and UIDPLUS, and the one that does not.
#include <gtest/gtest.h>

#include "net/imap_client.h"
#include "net/mime.h"
#include "tests/integration/test_servers.h"

using integration::DeliverToMailbox;
using integration::ImapFolderSize;
using integration::MailboxSize;

namespace {

// The subject doubles as the Message-Id and the body text, so messages with different subjects
// differ in all three. Lines end in CRLF, because the tests compare the server's size and bytes
// with this string exactly.
std::string Message(const std::string& subject) {
  return "From: Lab <lab@example.test>\r\nTo: labmail@example.test\r\nSubject: " + subject +
         "\r\nMessage-Id: <" + subject + "@example.test>\r\n\r\nBody of " + subject + "\r\n";
}

class ImapTest : public ::testing::Test {
 protected:
  // Clearing first as well as last means a run that was cut short cannot leave mail or a
  // "Processed" folder behind to upset the counts and the FolderExists check.
  void SetUp() override {
    REQUIRE_TEST_SERVERS();
    integration::ClearMailbox();
    integration::RemoveImapFolders();
  }
  void TearDown() override {
    // GoogleTest calls TearDown even when SetUp skipped or failed, so the servers are checked
    // again before anything is sent to them.
    if (!integration::ServersAvailable()) return;
    integration::ClearMailbox();
    integration::RemoveImapFolders();
  }
};

TEST_F(ImapTest, ListsFetchesCreatesAndMovesInOneSession) {
  const std::vector<std::string> raw = {Message("first"), Message("second"), Message("third")};
  for (const std::string& m : raw) DeliverToMailbox(m);
  net::CurlImapClient imap;
  imap.Configure(integration::ImapSettings());
  imap.Open("INBOX");
  // The first two offers are what sets the instances apart: both are true here and false on the
  // basic instance, while the third is true on both.
  EXPECT_EQ(imap.Offers(), (net::ImapOffers{true, true, true}));
  EXPECT_NE(imap.UidValidity(), 0u);
  const std::vector<net::ImapMessage> listed = imap.List();
  // Must be an ASSERT: the loop below uses the listing's index into raw, which holds three
  // messages.
  ASSERT_EQ(listed.size(), 3u);
  for (size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].size, static_cast<std::int64_t>(raw[i].size()));
    EXPECT_FALSE(listed[i].deleted);
    // The limit of 1 MiB is far above these messages, so the whole text comes back and can be
    // compared byte for byte.
    EXPECT_EQ(imap.Fetch(listed[i].uid, 1 << 20), raw[i]);
  }
  EXPECT_FALSE(imap.FolderExists("Processed"));
  imap.CreateFolder("Processed");
  EXPECT_TRUE(imap.FolderExists("Processed"));
  // Two of the three messages are moved and the third is flagged and expunged by its UID, which
  // leaves 0 in the inbox and 2 in "Processed".
  imap.Move({listed[0].uid, listed[1].uid}, "Processed");
  imap.FlagDeleted({listed[2].uid});
  imap.Expunge({listed[2].uid});
  EXPECT_TRUE(imap.List().empty());
  imap.Close();
  EXPECT_EQ(MailboxSize(), 0);
  EXPECT_EQ(ImapFolderSize("Processed"), 2);

  // The moved ones keep their bytes; a folder of another name is its own.
  imap.Open("Processed");
  const std::vector<net::ImapMessage> moved = imap.List();
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(net::ParseMail(imap.Fetch(moved[1].uid, 1 << 20)).subject, "second");
  imap.Close();
}

// A folder of hundreds: the listing and the moves come in shares small
// enough for libcurl's receive buffer, and none is left out.
TEST_F(ImapTest, HundredsOfMessagesAreListedAndMovedInShares) {
  const int count = 450;
  for (int i = 0; i < count; ++i) DeliverToMailbox(Message("m" + std::to_string(i)));
  net::CurlImapClient imap;
  imap.Configure(integration::ImapSettings());
  imap.Open("INBOX");
  const std::vector<net::ImapMessage> listed = imap.List();
  ASSERT_EQ(listed.size(), static_cast<size_t>(count));
  std::vector<std::uint32_t> uids;
  for (const net::ImapMessage& m : listed) uids.push_back(m.uid);
  imap.CreateFolder("Processed");
  // All 450 UIDs go in one call; the inbox must then list empty and the folder hold 450, so a
  // share that was dropped or sent twice would show.
  imap.Move(uids, "Processed");
  EXPECT_TRUE(imap.List().empty());
  imap.Close();
  EXPECT_EQ(ImapFolderSize("Processed"), count);
}

// Without UIDPLUS, EXPUNGE would remove what other clients flagged: the
// service copies and flags its own, and the listing shows the flags.
TEST_F(ImapTest, WithoutMoveAndUidplusMessagesAreCopiedAndFlagged) {
  for (const char* s : {"kept", "flagged"}) DeliverToMailbox(Message(s));
  net::CurlImapClient imap;
  imap.Configure(integration::ImapBasicSettings());
  imap.Open("INBOX");
  EXPECT_EQ(imap.Offers(), (net::ImapOffers{false, false, true}));
  std::vector<net::ImapMessage> listed = imap.List();
  ASSERT_EQ(listed.size(), 2u);
  imap.CreateFolder("Rejected");
  // A copy leaves its source in place and flagging removes nothing, so the inbox still counts 2 at
  // the end while "Rejected" holds 1.
  imap.Copy({listed[1].uid}, "Rejected");
  imap.FlagDeleted({listed[1].uid});
  listed = imap.List();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_FALSE(listed[0].deleted);
  EXPECT_TRUE(listed[1].deleted);
  imap.Close();
  EXPECT_EQ(MailboxSize(), 2);
  EXPECT_EQ(ImapFolderSize("Rejected"), 1);
}

TEST_F(ImapTest, UidValidityStaysUntilTheMailboxIsRebuilt) {
  DeliverToMailbox(Message("one"));
  net::CurlImapClient imap;
  imap.Configure(integration::ImapSettings());
  imap.Open("INBOX");
  const std::uint32_t before = imap.UidValidity();
  imap.Close();
  imap.Open("INBOX");
  EXPECT_EQ(imap.UidValidity(), before);
  imap.Close();
  // Done between two sessions, so the next Open reads the new value. The one message must survive
  // the rebuild.
  integration::RenewUidValidity();
  imap.Open("INBOX");
  EXPECT_NE(imap.UidValidity(), before);
  ASSERT_EQ(imap.List().size(), 1u);
  imap.Close();
}

TEST_F(ImapTest, ImplicitTlsOnTheImapsPort) {
  DeliverToMailbox(Message("tls"));
  net::ServerSettings s = integration::ImapSettings();
  s.port = integration::EnvInt("TEST_IMAPS_PORT");
  // The port is given to the constructor as well as in the settings; the other tests use the
  // default constructor.
  net::CurlImapClient imap(s.port);
  imap.Configure(s);
  imap.Greet();
  imap.Open("INBOX");
  EXPECT_EQ(imap.List().size(), 1u);
  imap.Close();
}

// Each failure names the step and the server's own answer, and ends the
// session: nothing is sent on a connection libcurl dropped.
TEST_F(ImapTest, FailuresNameTheStepAndEndTheSession) {
  DeliverToMailbox(Message("big"));
  // Each case starts from working settings and changes one thing, or only the folder; `expected`
  // is a piece of text the error must contain.
  struct Case {
    const char* name;
    std::function<void(net::ServerSettings&)> change;
    const char* folder;
    const char* expected;
  } cases[] = {
      {"wrong password", [](net::ServerSettings& s) { s.password = "wrong"; }, "INBOX", "login"},
      {"unknown CA",
       [](net::ServerSettings& s) { s.caFile = integration::Env("TEST_OTHER_CA_FILE"); }, "INBOX",
       "certificate"},
      {"no such folder", [](net::ServerSettings&) {}, "Nowhere", "SELECT \"Nowhere\""},
      {"closed port", [](net::ServerSettings& s) { s.port = integration::ClosedPort(); }, "INBOX",
       "connection refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net::ServerSettings s = integration::ImapSettings();
    c.change(s);
    // A new client for each case, so that one failure cannot carry over into the next.
    net::CurlImapClient imap;
    imap.Configure(s);
    try {
      imap.Open(c.folder);
      // Reached only if Open did not throw. The failure is not fatal, so the remaining cases still
      // run.
      ADD_FAILURE() << "opened";
    } catch (const net::NetError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("IMAP server 127.0.0.1:"), std::string::npos);
    }
  }

  net::CurlImapClient imap;
  imap.Configure(integration::ImapSettings());
  imap.Open("INBOX");
  const std::vector<net::ImapMessage> listed = imap.List();
  ASSERT_EQ(listed.size(), 1u);
  try {
    // The From line alone is longer than 10 bytes, so this fetch must fail, and as a permanent
    // failure.
    imap.Fetch(listed[0].uid, 10);
    ADD_FAILURE() << "fetched past the limit";
  } catch (const net::NetError& e) {
    EXPECT_EQ(e.kind(), net::FailureKind::Permanent) << e.what();
  }
  try {
    imap.List();
    ADD_FAILURE() << "listed after a failure";
  } catch (const net::NetError& e) {
    // The listing's error names the earlier UID FETCH, the step that ended the session, rather
    // than the listing itself.
    EXPECT_NE(std::string(e.what()).find("UID FETCH"), std::string::npos) << e.what();
  }
  imap.Close();
  // The failed fetch must leave the message in the mailbox.
  EXPECT_EQ(MailboxSize(), 1);
}

}  // namespace
