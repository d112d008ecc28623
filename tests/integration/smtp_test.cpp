// The SMTP client against the test sink (STARTTLS, AUTH).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "net/mime.h"
#include "net/smtp_client.h"
#include "tests/integration/test_servers.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;
using integration::Env;
using integration::SinkMessages;
using integration::SmtpSettings;
using testing_support::ReadAll;

namespace {

class SmtpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_SERVERS();
    before = SinkMessages().size();
  }
  // The messages the sink stored since the test began.
  std::vector<std::string> NewMessages() {
    std::vector<std::string> all = SinkMessages();
    return std::vector<std::string>(all.begin() + static_cast<long>(before), all.end());
  }
  net::OutgoingMail Mail(const std::string& to) {
    net::OutgoingMail mail;
    mail.from = Env("TEST_SMTP_USER");
    mail.to = to;
    mail.subject = "Sample Collected: Größe P1";
    mail.body = "\r\rProject ID: P1\r Sample: 3\r.\r.. dots\r";
    return mail;
  }
  size_t before = 0;
};

TEST_F(SmtpTest, MailWithAttachmentArrivesIntact) {
  std::string pdf = "%PDF-1.4\r\n";
  for (int i = 0; i < 5000; ++i) pdf += static_cast<char>(i % 256);
  net::OutgoingMail mail = Mail("Field <field@karrowin.test>; lab@karrowin.test");
  mail.attachments = {{"Schedule42.pdf", pdf}};

  net::CurlSmtpClient smtp;
  smtp.Configure(SmtpSettings());
  smtp.Open();
  smtp.Send(mail);
  smtp.Close();

  std::vector<std::string> stored = NewMessages();
  ASSERT_EQ(stored.size(), 1u);
  std::string envelope = ReadAll(fs::path(stored[0]).replace_extension(".json"));
  EXPECT_NE(envelope.find("\"field@karrowin.test\""), std::string::npos) << envelope;
  EXPECT_NE(envelope.find("\"lab@karrowin.test\""), std::string::npos) << envelope;
  EXPECT_NE(envelope.find("\"tls\": true"), std::string::npos) << envelope;
  std::string raw = ReadAll(stored[0]);
  EXPECT_NE(raw.find("X-Mailer: Karrowin 4 Data Manager\r\n"), std::string::npos);
  EXPECT_NE(raw.find("Message-Id: <"), std::string::npos);

  net::ReceivedMail received = net::ParseMail(raw);
  EXPECT_EQ(received.subject, "Sample Collected: Größe P1");
  EXPECT_EQ(received.from, Env("TEST_SMTP_USER"));
  EXPECT_EQ(received.text, "\r\n\r\nProject ID: P1\r\n Sample: 3\r\n.\r\n.. dots\r\n");
  ASSERT_EQ(received.attachments.size(), 1u);
  EXPECT_EQ(received.attachments[0].fileName, "Schedule42.pdf");
  EXPECT_EQ(received.attachments[0].bytes, pdf);
}

TEST_F(SmtpTest, SeveralMessagesOverOneConnection) {
  net::CurlSmtpClient smtp;
  smtp.Configure(SmtpSettings());
  smtp.Open();
  smtp.Send(Mail("one@karrowin.test"));
  smtp.Send(Mail("two@karrowin.test"));
  smtp.Close();
  EXPECT_EQ(NewMessages().size(), 2u);
}

TEST_F(SmtpTest, RefusalsTellPermanentFromTemporary) {
  net::CurlSmtpClient smtp;
  smtp.Configure(SmtpSettings());
  smtp.Open();
  try {
    smtp.Send(Mail("nobody@reject.test"));
    FAIL() << "sent to a refused recipient";
  } catch (const net::NetError& e) {
    EXPECT_TRUE(e.permanent()) << e.what();
  }
  try {
    smtp.Send(Mail("later@tempfail.test"));
    FAIL() << "sent to a deferred recipient";
  } catch (const net::NetError& e) {
    EXPECT_FALSE(e.permanent()) << e.what();
  }
  smtp.Send(Mail("after@karrowin.test"));  // the connection is still usable
  smtp.Close();
  EXPECT_EQ(NewMessages().size(), 1u);
}

TEST_F(SmtpTest, WrongPasswordFailsWithoutNamingIt) {
  net::ServerSettings settings = SmtpSettings();
  settings.password = "Wr0ngSecret-7731";
  net::CurlSmtpClient smtp;
  smtp.Configure(settings);
  try {
    smtp.Open();
    FAIL() << "logged in with a wrong password";
  } catch (const net::NetError& e) {
    EXPECT_EQ(std::string(e.what()).find(settings.password), std::string::npos) << e.what();
  }
}

TEST_F(SmtpTest, CertificateOfAnUnknownCaFailsWhenTlsIsRequired) {
  net::ServerSettings settings = SmtpSettings();
  settings.caFile = Env("TEST_OTHER_CA_FILE");
  net::CurlSmtpClient smtp;
  smtp.Configure(settings);
  EXPECT_THROW(smtp.Open(), net::NetError);

  settings.useTLS = false;  // opportunistic: TLS without verification
  smtp.Configure(settings);
  smtp.Open();
  smtp.Send(Mail("opportunistic@karrowin.test"));
  smtp.Close();
  EXPECT_EQ(NewMessages().size(), 1u);
}

TEST_F(SmtpTest, SilentServerTimesOut) {
  integration::SilentServer silent;
  net::ServerSettings settings = SmtpSettings();
  settings.port = silent.port();
  settings.timeoutSeconds = 2;
  net::CurlSmtpClient smtp;
  smtp.Configure(settings);
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(smtp.Open(), net::NetError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

}  // namespace
