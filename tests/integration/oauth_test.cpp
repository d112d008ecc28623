// OAuth 2.0 logins against the test peers: the token endpoint stub, dovecot's
// oauth2 passdb and the SMTP sink, both asking the stub's introspection.
#include <gtest/gtest.h>

#include <filesystem>

#include "net/http_client.h"
#include "net/imap_client.h"
#include "net/oauth_tokens.h"
#include "net/pop3_client.h"
#include "net/refresh_token_file.h"
#include "net/smtp_client.h"
#include "platform/clock.h"
#include "platform/confined_file_system.h"
#include "tests/integration/test_servers.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;
using integration::Env;
using integration::TokenStub;
using integration::TokenStubRecords;
using testing_support::ReadAll;
using testing_support::TempDir;

namespace {

// Logs real POP3, IMAP and SMTP clients in with tokens from net::OAuthTokens, then checks the
// outcome against what the servers recorded. Tokens builds a token source on the fixture's HTTP
// client, clock and temporary folder, WithToken puts it into a client's settings, and the client
// turns to it when it opens a session. Most checks are exact counts of the stub's "token" and
// "introspect" records, so they hold only because SetUp resets the stub before each test.
class OAuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_SERVERS();
    // The token source keeps its refresh token file under this folder, so the folder has to be a
    // root before a source is used.
    files.SetRoots({dir.path()});
    integration::ResetTokenStub();
    integration::ClearMailbox();
    http.Configure(Env("TEST_CA_FILE"), 10);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when SetUp stopped early, so the stub is reset only if the
    // servers are there.
    if (integration::ServersAvailable()) integration::ResetTokenStub();
  }
  // Each call gives a source with no token in memory, so its first login costs one token request.
  // Sources made in the same test share only the folder, which is how a restarted process is
  // played.
  std::shared_ptr<net::OAuthTokens> Tokens(bool refreshGrant) {
    return std::make_shared<net::OAuthTokens>(integration::OAuthSettings(refreshGrant),
                                              dir.path() + "/", http, clock, files);
  }
  // Settings that log in with a token, pinned to one SASL mechanism.
  net::ServerSettings WithToken(net::ServerSettings settings,
                                std::shared_ptr<net::OAuthTokens> tokens,
                                const std::string& mechanism) {
    settings.password = "";
    settings.oauth = std::move(tokens);
    // libcurl reads AUTH= as the one SASL mechanism it may use; without it, it would pick from
    // those the server offers and the loops over mechanisms would prove nothing.
    settings.loginOptions = "AUTH=" + mechanism;
    return settings;
  }
  // Counts login attempts since the last reset, as seen by the stub: a server introspects the
  // token it is shown, and active is false when that token was no longer valid.
  int Logins(const std::string& user, bool active) {
    int n = 0;
    for (const nlohmann::json& r : TokenStubRecords("introspect"))
      n += r["user"] == user && r["active"] == active;
    return n;
  }

  TempDir dir;
  net::CurlHttpClient http;
  platform::SystemClock clock;
  platform::ConfinedFileSystem files;
};

// Nothing is deleted, so each of the four sessions finds the same single message. Two mechanisms
// times two grants, each with its own source, make four token requests and four active
// introspections.
TEST_F(OAuthTest, Pop3LogsInWithEachMechanismAndEachGrant) {
  integration::DeliverToMailbox("Subject: token\r\n\r\nbody\r\n");
  for (const char* mechanism : {"XOAUTH2", "OAUTHBEARER"}) {
    // false comes first, which fixes the order of the records: requests[0] is the client grant and
    // requests[1] the refresh grant, both under XOAUTH2.
    for (bool refreshGrant : {false, true}) {
      SCOPED_TRACE(std::string(mechanism) + (refreshGrant ? " refresh" : " client"));
      net::CurlPopClient pop;
      pop.Configure(WithToken(integration::PopSettings(), Tokens(refreshGrant), mechanism));
      pop.Open();
      EXPECT_EQ(pop.MessageCount(), 1);
      pop.Close();
    }
  }
  const std::vector<nlohmann::json> requests = TokenStubRecords("token");
  // Fatal, because the lines below index into the vector.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0]["grant_type"], "client_credentials");
  EXPECT_EQ(requests[1]["grant_type"], "refresh_token");
  EXPECT_EQ(requests[1]["refresh_token"], "current");
  EXPECT_EQ(Logins(Env("TEST_POP3_USER"), true), 4);
  // The introspection records do not tell the mechanisms apart; dovecot's log names the one used.
  const std::string log = ReadAll(Env("TEST_SERVERS_DIR") + "/dovecot/dovecot.log");
  EXPECT_NE(log.find("method=XOAUTH2"), std::string::npos);
  EXPECT_NE(log.find("method=OAUTHBEARER"), std::string::npos);
}

TEST_F(OAuthTest, ImapLogsInWithEachMechanism) {
  integration::DeliverToMailbox("Subject: token\r\n\r\nbody\r\n");
  for (const char* mechanism : {"XOAUTH2", "OAUTHBEARER"}) {
    SCOPED_TRACE(mechanism);
    net::CurlImapClient imap;
    imap.Configure(WithToken(integration::ImapSettings(), Tokens(false), mechanism));
    imap.Open("INBOX");
    EXPECT_EQ(imap.List().size(), 1u);
    imap.Close();
  }
  // The mailbox account is the same for IMAP and POP3, hence the POP3 user here. One login for
  // each mechanism makes two.
  EXPECT_EQ(Logins(Env("TEST_POP3_USER"), true), 2);
  const std::string log = ReadAll(Env("TEST_SERVERS_DIR") + "/dovecot/dovecot.log");
  // The imap-login prefix matters: POP3 logins of the same user go to the same log and would match
  // on the method alone.
  EXPECT_NE(
      log.find("imap-login: Info: Login: user=<" + Env("TEST_POP3_USER") + ">, method=XOAUTH2"),
      std::string::npos);
  EXPECT_NE(
      log.find("imap-login: Info: Login: user=<" + Env("TEST_POP3_USER") + ">, method=OAUTHBEARER"),
      std::string::npos);
}

TEST_F(OAuthTest, SmtpSendsWithEachMechanism) {
  // The fixture does not empty the sink, so new messages are counted from here. With 3 stored
  // before, the two sent below are stored[3] and stored[4].
  const size_t before = integration::SinkMessages().size();
  for (const char* mechanism : {"XOAUTH2", "OAUTHBEARER"}) {
    net::CurlSmtpClient smtp;
    smtp.Configure(WithToken(integration::SmtpSettings(), Tokens(false), mechanism));
    smtp.Open();
    net::OutgoingMail mail{Env("TEST_SMTP_USER"), "lab@karrowin.test", mechanism, "body\r", {}};
    smtp.Send(mail);
    smtp.Close();
  }
  std::vector<std::string> stored = integration::SinkMessages();
  ASSERT_EQ(stored.size(), before + 2);
  for (size_t i = 0; i < 2; ++i) {
    // The sink keeps a .json file beside each message, under the same name, with the login and TLS
    // state of the session that delivered it.
    nlohmann::json envelope =
        nlohmann::json::parse(ReadAll(fs::path(stored[before + i]).replace_extension(".json")));
    EXPECT_EQ(envelope["mechanism"], i == 0 ? "XOAUTH2" : "OAUTHBEARER");
    EXPECT_EQ(envelope["login"], Env("TEST_SMTP_USER"));
    EXPECT_EQ(envelope["tls"], true);
  }
}

// Revoked at the provider before its time: the server refuses the token
// once, a fresh one is fetched and the login tried once more.
TEST_F(OAuthTest, ATokenTheServerRefusesIsFetchedAnewAndTriedOnce) {
  // One source for both clients, so SMTP starts with the token POP3 fetched last. With a source of
  // its own it would fetch a valid token at once and never be refused.
  auto tokens = Tokens(false);
  net::CurlPopClient pop;
  pop.Configure(WithToken(integration::PopSettings(), tokens, "XOAUTH2"));
  net::CurlSmtpClient smtp;
  smtp.Configure(WithToken(integration::SmtpSettings(), tokens, "XOAUTH2"));
  pop.Open();
  pop.Close();
  TokenStub("revoke");
  pop.Open();
  pop.Close();
  TokenStub("revoke");
  smtp.Open();
  smtp.Close();
  // Token 1 serves the first POP3 login and is revoked; the second login is refused once and
  // fetches token 2; that is revoked too, so SMTP is refused once and fetches token 3. Three
  // requests, one refusal for each user.
  EXPECT_EQ(TokenStubRecords("token").size(), 3u);
  EXPECT_EQ(Logins(Env("TEST_POP3_USER"), false), 1);
  EXPECT_EQ(Logins(Env("TEST_SMTP_USER"), false), 1);

  // A server that refuses every token fails the route, not the message.
  TokenStub("", R"({"expires_in": 0})");  // issued already expired
  // A new source is needed here, since the shared one still holds the token SMTP has just logged
  // in with.
  net::CurlPopClient fresh;
  fresh.Configure(WithToken(integration::PopSettings(), Tokens(false), "OAUTHBEARER"));
  EXPECT_THROW(fresh.Open(), net::RouteFailure);
  EXPECT_THROW(fresh.MessageCount(), net::NetError);  // no session was left open
}

TEST_F(OAuthTest, ARotatedRefreshTokenIsUsedByTheNextProcess) {
  TokenStub("", R"({"rotate": true})");
  auto first = Tokens(true);
  first->AccessToken();
  // The file's path is derived from the token in the settings, not from the rotated one, so a
  // process that knows only the settings can find it.
  const std::string file = net::RefreshTokenFile(dir.path() + "/", Env("TEST_OAUTH_REFRESH_TOKEN"));
  // Readable and writable by the owner alone, as the file holds a credential.
  EXPECT_EQ(testing_support::Mode(file), 0600u);
  // A second process started from the same settings: the kept token works;
  // the one in the settings was retired and would revoke the grant.
  Tokens(true)->AccessToken();
  std::vector<nlohmann::json> requests = TokenStubRecords("token");
  ASSERT_EQ(requests.size(), 2u);
  // The stub records the standing of the token it was sent, not its text: "current" here means the
  // rotated token from the file.
  EXPECT_EQ(requests[1]["refresh_token"], "current");
  EXPECT_EQ(requests[1]["status"], 200);
  EXPECT_EQ(ReadAll(file).find(Env("TEST_OAUTH_REFRESH_TOKEN")), std::string::npos);
}

// Covers a refusal by the endpoint, a certificate signed by another CA and a closed port. Each
// must surface as RouteFailure; another exception type would escape the catch and fail the test.
TEST_F(OAuthTest, RefusalsAndUnverifiableEndpointsFailTheRoute) {
  struct Case {
    const char* control;
    std::string caFile;
    std::string tokenUrl;
    const char* failure;
  } cases[] = {
      {R"({"refuse": "invalid_grant"})", Env("TEST_CA_FILE"), Env("TEST_TOKEN_URL"),
       "refused (HTTP 400): invalid_grant (refused by the test"},
      {R"({"refuse": "invalid_client"})", Env("TEST_CA_FILE"), Env("TEST_TOKEN_URL"),
       "refused (HTTP 401): invalid_client"},
      {"{}", Env("TEST_OTHER_CA_FILE"), Env("TEST_TOKEN_URL"),
       "cannot be reached: TLS failed (certificate not verified: unable to get local issuer"
       " certificate)"},
      {"{}", Env("TEST_CA_FILE"), "https://127.0.0.1:" + std::to_string(integration::ClosedPort()),
       "cannot be reached: cannot connect (connection refused)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    // Clears the refusal set by the case before, so that each case meets only its own.
    integration::ResetTokenStub();
    TokenStub("", c.control);
    http.Configure(c.caFile, 10);
    // The refresh grant puts both the client secret and the refresh token in play, which gives the
    // search for them in the error text its point.
    net::OAuthSettings settings = integration::OAuthSettings(true);
    settings.tokenUrl = c.tokenUrl;
    net::OAuthTokens tokens(settings, dir.path() + "/", http, clock, files);
    try {
      tokens.AccessToken();
      ADD_FAILURE() << "a token came";
    } catch (const net::RouteFailure& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find(c.failure), std::string::npos) << text;
      for (const char* secret : {"TEST_OAUTH_CLIENT_SECRET", "TEST_OAUTH_REFRESH_TOKEN"})
        EXPECT_EQ(text.find(Env(secret)), std::string::npos) << text;
    }
  }
}

}  // namespace
