// The SMTP client against the test sink (STARTTLS, AUTH).
#include <gtest/gtest.h>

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

// Counts by difference: SetUp notes how many messages the sink already holds, and NewMessages
// returns only those past that count, so mail left by earlier tests does no harm. This needs new
// files to sort after the old ones in SinkMessages.
class SmtpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping returns from SetUp here, so the sink's folder is not listed when its variable is
    // unset; listing an empty path would throw.
    REQUIRE_TEST_SERVERS();
    before = SinkMessages().size();
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after SetUp skipped, hence the second check. Removing the mode
    // file keeps a refusal set by one test from reaching the next; a file that is not there is no
    // error.
    if (integration::ServersAvailable()) fs::remove(Env("TEST_SMTP_MODE_FILE"));
  }
  // The messages the sink stored since the test began.
  std::vector<std::string> NewMessages() {
    std::vector<std::string> all = SinkMessages();
    // The sink must not lose messages during a test: with fewer than `before` left, the range
    // would start past its end.
    return std::vector<std::string>(all.begin() + static_cast<long>(before), all.end());
  }
  net::OutgoingMail Mail(const std::string& to) {
    net::OutgoingMail mail;
    mail.from = Env("TEST_SMTP_USER");
    mail.to = to;
    mail.subject = "Sample Collected: Größe P1";
    // The awkward cases for SMTP in one body: bare CR line ends, blank lines at the start, a line
    // with a single dot, which would end the message data if sent unescaped, and a line that
    // begins with two dots.
    mail.body = "\r\rProject ID: P1\r Sample: 3\r.\r.. dots\r";
    return mail;
  }
  size_t before = 0;
};

TEST_F(SmtpTest, MailWithAttachmentArrivesIntact) {
  std::string pdf = "%PDF-1.4\r\n";
  // Runs through all 256 byte values 19 times and then through 0 to 135, so NUL, CR and LF are in
  // the attachment too.
  for (int i = 0; i < 5000; ++i) pdf += static_cast<char>(i % 256);
  // One display-name address and one bare address, parted by a semicolon; the envelope must list
  // both without the name.
  net::OutgoingMail mail = Mail("Field <field@karrowin.test>; lab@karrowin.test");
  mail.attachments = {{"Schedule42.pdf", pdf}};

  net::CurlSmtpClient smtp;
  smtp.Configure(SmtpSettings());
  smtp.Open();
  smtp.Send(mail);
  smtp.Close();

  std::vector<std::string> stored = NewMessages();
  ASSERT_EQ(stored.size(), 1u);
  // The sink keeps the envelope as JSON next to the message, under the same name with another
  // extension.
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
  // Each bare CR has become CRLF, and both dot lines are back as they were written.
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
    EXPECT_EQ(e.kind(), net::FailureKind::Permanent) << e.what();
    // The text has to name the recipient and carry the server's reply, not just the kind of
    // failure.
    EXPECT_NE(std::string(e.what()).find("recipient nobody@reject.test refused: 550 5.1.1"),
              std::string::npos)
        << e.what();
  }
  try {
    smtp.Send(Mail("later@tempfail.test"));
    FAIL() << "sent to a deferred recipient";
  } catch (const net::NetError& e) {
    EXPECT_EQ(e.kind(), net::FailureKind::Temporary) << e.what();
  }
  smtp.Send(Mail("after@karrowin.test"));  // the connection is still usable
  smtp.Close();
  // Only the last message counts; the two refused ones left nothing in the sink.
  EXPECT_EQ(NewMessages().size(), 1u);
}

// Each way the server can turn a message away, and whom the failure
// concerns: the route (every message fails alike until it is mended), or
// this recipient or message, for now or for good.
TEST_F(SmtpTest, FailureKindsTable) {
  struct Case {
    const char* name;
    const char* mode;  // of the sink, for the whole connection
    // Null keeps the password of SmtpSettings.
    const char* password;
    bool serverGone;
    const char* to;
    net::FailureKind kind;
    const char* says;  // in the error text
  } cases[] = {
      {"wrong password", "", "Wr0ngSecret-7731", false, "a@karrowin.test", net::FailureKind::Route,
       "login refused: 535 5.7.8"},
      {"greeting refused", "greeting", nullptr, false, "a@karrowin.test", net::FailureKind::Route,
       "greeting refused: 554 5.3.2"},
      {"STARTTLS refused", "starttls", nullptr, false, "a@karrowin.test", net::FailureKind::Route,
       "STARTTLS refused: 454 4.7.0"},
      {"server gone", "", nullptr, true, "a@karrowin.test", net::FailureKind::Route,
       "cannot connect (connection refused)"},
      {"recipient refused", "", nullptr, false, "x@reject.test", net::FailureKind::Permanent,
       "recipient x@reject.test refused: 550 5.1.1"},
      {"recipient deferred", "", nullptr, false, "x@tempfail.test", net::FailureKind::Temporary,
       "recipient x@tempfail.test refused: 451 4.3.0"},
      {"message refused", "", nullptr, false, "x@datareject.test", net::FailureKind::Permanent,
       "message data refused: 554 5.6.0"},
      {"message deferred", "", nullptr, false, "x@datatempfail.test", net::FailureKind::Temporary,
       "message data refused: 451 4.3.0"},
  };
  const std::string modeFile = Env("TEST_SMTP_MODE_FILE");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written before Open, because the greeting and STARTTLS are refused while connecting. It also
    // overwrites the mode of the case before: "server gone" starts with an empty file, not with
    // "starttls".
    testing_support::WriteAll(modeFile, c.mode);
    net::ServerSettings settings = SmtpSettings();
    if (c.password) settings.password = c.password;
    if (c.serverGone) settings.port = integration::ClosedPort();
    net::CurlSmtpClient smtp;
    smtp.Configure(settings);
    // One try covers both calls, as a case may fail in either. ADD_FAILURE does not return, so the
    // remaining cases still run.
    try {
      smtp.Open();
      smtp.Send(Mail(c.to));
      ADD_FAILURE() << "sent";
    } catch (const net::NetError& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      // A refused login must not leak the password it tried into the error text.
      if (c.password) {
        EXPECT_EQ(std::string(e.what()).find(c.password), std::string::npos) << e.what();
      }
    }
    // Runs after a failed Open as well and stands outside the try, so an exception from Close
    // would fail the test.
    smtp.Close();
  }
  // Even the messages refused only at their data must not have been stored.
  EXPECT_TRUE(NewMessages().empty());
}

}  // namespace
