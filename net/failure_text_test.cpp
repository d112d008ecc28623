#include "net/failure_text.h"

#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <cerrno>

namespace {

using net::Failure;
using net::Step;

// Every step, in the order a session goes through them: the server's reply
// wherever one came, the cause where none did.
TEST(FailureText, NamesTheStepThatFailedWithTheServersReply) {
  struct Case {
    Failure failure;
    const char* text;
  } cases[] = {
      {{Step::Connect, "", "", "", "connection refused"},
       "POP3 server h:110: cannot connect (connection refused)"},
      {{Step::Tls, "", "", "", "certificate not verified: unable to get local issuer certificate"},
       "POP3 server h:110: TLS failed (certificate not verified: unable to get local issuer "
       "certificate)"},
      {{Step::Greeting, "", "", "", "the connection closed"},
       "POP3 server h:110: no greeting (the connection closed)"},
      {{Step::Greeting, "", "", "-ERR too many connections\r\n", ""},
       "POP3 server h:110: greeting refused: -ERR too many connections"},
      {{Step::StartTls, "", "", "", "the server does not offer STLS"},
       "POP3 server h:110: STARTTLS refused (the server does not offer STLS)"},
      {{Step::StartTls, "", "", "-ERR not now", "ignored beside a reply"},
       "POP3 server h:110: STARTTLS refused: -ERR not now"},
      {{Step::Login, "", "", "-ERR [AUTH] Authentication failed.", ""},
       "POP3 server h:110: login refused: -ERR [AUTH] Authentication failed."},
      {{Step::Sender, "", "a@b", "553 no", ""}, "POP3 server h:110: sender a@b refused: 553 no"},
      {{Step::Recipient, "", "c@d", "550 5.1.1 unknown", ""},
       "POP3 server h:110: recipient c@d refused: 550 5.1.1 unknown"},
      {{Step::Data, "", "", "552 too big", ""},
       "POP3 server h:110: message data refused: 552 too big"},
      {{Step::Command, "RETR 3", "", "", "the connection to the server was lost"},
       "POP3 server h:110: RETR 3 failed (the connection to the server was lost)"},
      {{Step::Command, "QUIT", "", "", ""}, "POP3 server h:110: QUIT failed"},
  };
  for (const Case& c : cases) EXPECT_EQ(net::FailureText("POP3", "h:110", c.failure), c.text);
}

TEST(FailureText, AReplyLineIsCutToBounds) {
  const std::string text =
      net::FailureText("FTP", "h:21", {Step::Login, "", "", "530 " + std::string(500, 'x'), ""});
  EXPECT_LT(text.size(), 260u);
  EXPECT_EQ(text.substr(text.size() - 3), "...");
}

// What libcurl knows of the connection, and the step and cause it gives.
TEST(ConnectionFailure, CannotConnectOrTls) {
  struct Case {
    const char* name;
    net::ConnectionFacts facts;
    bool failed;
    Step step;
    const char* cause;
  } cases[] = {
      {"name not found",
       {CURLE_COULDNT_RESOLVE_HOST, 0, false, 0, 60},
       true,
       Step::Connect,
       "name not found"},
      {"refused",
       {CURLE_COULDNT_CONNECT, ECONNREFUSED, false, 0, 60},
       true,
       Step::Connect,
       "connection refused"},
      {"no route",
       {CURLE_COULDNT_CONNECT, EHOSTUNREACH, false, 0, 60},
       true,
       Step::Connect,
       "no route to the host"},
      {"network unreachable",
       {CURLE_COULDNT_CONNECT, ENETUNREACH, false, 0, 60},
       true,
       Step::Connect,
       "no route to the host"},
      {"connect timed out",
       {CURLE_OPERATION_TIMEDOUT, 0, false, 0, 15},
       true,
       Step::Connect,
       "no answer within 15 s"},
      {"unknown CA",
       {CURLE_PEER_FAILED_VERIFICATION, 0, true, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, 60},
       true,
       Step::Tls,
       "certificate not verified: unable to get local issuer certificate"},
      {"expired",
       {CURLE_PEER_FAILED_VERIFICATION, 0, true, X509_V_ERR_CERT_HAS_EXPIRED, 60},
       true,
       Step::Tls,
       "certificate not verified: certificate has expired"},
      {"another host's certificate",
       {CURLE_PEER_FAILED_VERIFICATION, 0, true, X509_V_OK, 60},
       true,
       Step::Tls,
       "the certificate does not name the host"},
      {"handshake",
       {CURLE_SSL_CONNECT_ERROR, 0, true, X509_V_OK, 60},
       true,
       Step::Tls,
       "SSL connect error"},
      {"connected, then silent",
       {CURLE_OPERATION_TIMEDOUT, 0, true, 0, 60},
       false,
       Step::Command,
       ""},
      {"connected, then closed", {CURLE_GOT_NOTHING, 0, true, 0, 60}, false, Step::Command, ""},
      {"login refused", {CURLE_LOGIN_DENIED, 0, true, 0, 60}, false, Step::Command, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Failure failure;
    ASSERT_EQ(net::ConnectionFailure(c.facts, &failure), c.failed);
    if (!c.failed) continue;
    EXPECT_EQ(failure.step, c.step);
    EXPECT_EQ(failure.cause, c.cause);
  }
}

}  // namespace
