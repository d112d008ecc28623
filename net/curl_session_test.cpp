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
    EXPECT_EQ(net::ServerUrl("pop3", s), c.url);
  }
}

TEST(CurlSession, PathSegmentsAreEscapedButDotsStay) {
  EXPECT_EQ(net::EscapeSegment(".."), "..");
  EXPECT_EQ(net::EscapeSegment("Sample #5 100%.xml"), "Sample%20%235%20100%25.xml");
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
  EXPECT_NO_THROW(ftp.Close());
  net::CurlSmtpClient smtp;
  EXPECT_THROW(smtp.Send(net::OutgoingMail{}), net::NetError);
}

}  // namespace
