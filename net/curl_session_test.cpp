#include "net/curl_session.h"

#include <gtest/gtest.h>

#include "net/ftp_client.h"
#include "net/pop3_client.h"
#include "net/smtp_client.h"

namespace {

TEST(CurlSession, ServerUrls) {
  struct Case {
    std::string host;
    int port;
    const char* url;
  } cases[] = {
      {"mail.example.test", 110, "pop3://mail.example.test:110"},
      {"mail.example.test", 0, "pop3://mail.example.test"},
      {"::1", 995, "pop3://[::1]:995"},
      {"[::1]", 995, "pop3://[::1]:995"},
  };
  for (const Case& c : cases) {
    net::ServerSettings s;
    s.host = c.host;
    s.port = c.port;
    // A colon in the host calls for brackets unless one is there already, so ::1 and [::1] give
    // the same URL; port 0 adds no suffix.
    EXPECT_EQ(net::ServerUrl("pop3", s), c.url);
  }
}

TEST(CurlSession, PathSegmentsAreEscapedButDotsStay) {
  EXPECT_EQ(net::EscapeSegment(".."), "..");
  EXPECT_EQ(net::EscapeSegment("Sample #5 100%.xml"), "Sample%20%235%20100%25.xml");
  // An escaped slash keeps the name a single segment instead of naming a file in folder a.
  EXPECT_EQ(net::EscapeSegment("a/b?c"), "a%2Fb%3Fc");
}

// Every operation before Open fails as the other failures do.
TEST(CurlSession, ClientsThatAreNotOpenFailWithNetError) {
  net::CurlPopClient pop;
  EXPECT_THROW(pop.MessageCount(), net::NetError);
  EXPECT_THROW(pop.Retrieve(1), net::NetError);
  EXPECT_THROW(pop.Delete(1), net::NetError);
  EXPECT_THROW(pop.Close(), net::NetError);
  net::CurlFtpClient ftp;
  EXPECT_THROW(ftp.ChangeCurrentDir("Uploads"), net::NetError);
  EXPECT_THROW(ftp.GetList("*"), net::NetError);
  EXPECT_THROW(ftp.Delete("a.xml"), net::NetError);
  // FTP Close only resets an already null session and clears an empty folder, so it has nothing to
  // fail on.
  EXPECT_NO_THROW(ftp.Close());
  net::CurlSmtpClient smtp;
  EXPECT_THROW(smtp.Send(net::OutgoingMail{}), net::NetError);
}

// Hands out "t1", "t2", ... and counts the refusals it is told of.
class CountingTokens : public net::TokenSource {
 public:
  std::string AccessToken() override { return "t" + std::to_string(++issued); }
  void Refused() override { ++refused; }
  int issued = 0, refused = 0;
};

// The server's answer to each login, in turn; the tokens it was given.
struct Logins {
  std::vector<CURLcode> answers;
  std::vector<std::string> bearers;
  CURLcode operator()(const std::string& bearer) {
    bearers.push_back(bearer);
    // at() throws once the script runs out, so a third login after two answers fails the test.
    return answers.at(bearers.size() - 1);
  }
};

TEST(LoginWithToken, ARefusedTokenIsFetchedAnewAndTriedOnce) {
  struct Case {
    std::vector<CURLcode> answers;
    CURLcode result;  // CURLE_LOGIN_DENIED here: a RouteFailure
    std::vector<std::string> bearers;
    int refused;
  } cases[] = {
      {{CURLE_OK}, CURLE_OK, {"t1"}, 0},
      {{CURLE_LOGIN_DENIED, CURLE_OK}, CURLE_OK, {"t1", "t2"}, 1},
      {{CURLE_LOGIN_DENIED, CURLE_LOGIN_DENIED}, CURLE_LOGIN_DENIED, {"t1", "t2"}, 2},
      // Anything but a refused login is the caller's to report, as always.
      {{CURLE_COULDNT_CONNECT}, CURLE_COULDNT_CONNECT, {"t1"}, 0},
      {{CURLE_LOGIN_DENIED, CURLE_OPERATION_TIMEDOUT}, CURLE_OPERATION_TIMEDOUT, {"t1", "t2"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bearers.size());
    auto tokens = std::make_shared<CountingTokens>();
    net::ServerSettings settings;
    settings.host = "pop.example.test";
    settings.port = 995;
    settings.oauth = tokens;
    Logins logins{c.answers, {}};
    if (c.result == CURLE_LOGIN_DENIED) {
      try {
        net::LoginWithToken(settings, "POP3", std::ref(logins));
        ADD_FAILURE() << "no RouteFailure";
      } catch (const net::RouteFailure& e) {
        EXPECT_EQ(std::string(e.what()),
                  "POP3 server pop.example.test:995: login refused (even a freshly fetched OAuth"
                  " access token)");
      }
    } else {
      EXPECT_EQ(net::LoginWithToken(settings, "POP3", std::ref(logins)), c.result);
    }
    EXPECT_EQ(logins.bearers, c.bearers);
    EXPECT_EQ(tokens->refused, c.refused);
  }
}

TEST(LoginWithToken, APasswordAccountLogsInOnceWithoutAToken) {
  Logins logins{{CURLE_LOGIN_DENIED}, {}};
  EXPECT_EQ(net::LoginWithToken(net::ServerSettings(), "SMTP", std::ref(logins)),
            CURLE_LOGIN_DENIED);
  EXPECT_EQ(logins.bearers, std::vector<std::string>{""});
}

}  // namespace
