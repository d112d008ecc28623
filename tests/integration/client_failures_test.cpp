// The POP3, FTP and SMTP clients against servers they cannot use: a wrong
// password, a server that never says a word, nothing listening, a
// certificate from a CA nobody trusts. Each fails in its Open alike and
// leaves no session behind; the untrusted certificate only matters when the
// settings require TLS.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/ftp_client.h"
#include "net/pop3_client.h"
#include "net/smtp_client.h"
#include "tests/integration/test_servers.h"
#include "tests/test_support.h"

using integration::Env;
using integration::FtpUploads;

namespace {

// One client as every row uses it, through its own interface.
class Client {
 public:
  virtual ~Client() = default;
  // The settings that work against the test server.
  virtual net::ServerSettings Settings() const = 0;
  // Puts on the server what Work() expects to find.
  virtual void Arrange() = 0;
  virtual void Open(const net::ServerSettings& settings) = 0;
  // The session's first task, with its result checked; a NetError when no
  // session is open.
  virtual void Work() = 0;
  virtual void Close() = 0;
};

class Pop3 : public Client {
 public:
  net::ServerSettings Settings() const override { return integration::PopSettings(); }
  void Arrange() override {
    integration::ClearMailbox();
    integration::DeliverToMailbox("From: Lab <lab@example.test>\r\nSubject: one\r\n\r\nBody\r\n");
  }
  void Open(const net::ServerSettings& settings) override {
    pop_.Configure(settings);
    pop_.Open();
  }
  void Work() override { EXPECT_EQ(pop_.MessageCount(), 1); }
  void Close() override { pop_.Close(); }

 private:
  net::CurlPopClient pop_;
};

class Ftp : public Client {
 public:
  net::ServerSettings Settings() const override { return integration::FtpSettings(); }
  void Arrange() override {
    integration::EmptyFolder(FtpUploads("Samples"));
    testing_support::WriteAll(FtpUploads("Samples/a.xml"), "a");
  }
  void Open(const net::ServerSettings& settings) override {
    ftp_.Configure(settings);
    ftp_.Open();
  }
  // Into Uploads/Samples the way the intake goes: up from the login folder.
  void Work() override {
    ftp_.ChangeToParentDir();
    ftp_.ChangeCurrentDir("Uploads");
    ftp_.ChangeCurrentDir("Samples");
    const std::vector<net::RemoteFile> listed = ftp_.GetList("*");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "a.xml");
    EXPECT_EQ(listed[0].size, 1);
    EXPECT_GT(listed[0].modified, 0) << "the listing's exact time (MLSD)";
  }
  void Close() override { ftp_.Close(); }

 private:
  net::CurlFtpClient ftp_;
};

class Smtp : public Client {
 public:
  net::ServerSettings Settings() const override { return integration::SmtpSettings(); }
  void Arrange() override { before_ = integration::SinkMessages().size(); }
  void Open(const net::ServerSettings& settings) override {
    smtp_.Configure(settings);
    smtp_.Open();
  }
  // The sink stores a message before it accepts it.
  void Work() override {
    net::OutgoingMail mail;
    mail.from = Env("TEST_SMTP_USER");
    mail.to = "opportunistic@karrowin.test";
    mail.subject = "One";
    mail.body = "Body\r\n";
    smtp_.Send(mail);
    EXPECT_EQ(integration::SinkMessages().size(), before_ + 1);
  }
  void Close() override { smtp_.Close(); }

 private:
  net::CurlSmtpClient smtp_;
  size_t before_ = 0;
};

enum class Kind { Pop3, Ftp, Smtp };
const char* const kProtocols[] = {"POP3", "FTP", "SMTP"};  // in the order of Kind

// What the row does to the settings or the server.
enum class Trouble {
  WrongPassword,
  SilentServer,         // accepts the connection and never answers
  NothingListening,     // the connection is refused
  UnknownCa,            // TLS required, and the server's CA is not the one trusted
  UnknownCaNotRequired  // TLS as the server offers it, so any certificate will do
};

net::ServerSettings With(Trouble trouble, net::ServerSettings settings,
                         const std::optional<integration::SilentServer>& silent) {
  switch (trouble) {
    case Trouble::WrongPassword:
      settings.password = "Wr0ngSecret-7731";
      break;
    case Trouble::SilentServer:
      settings.port = silent->port();
      settings.timeoutSeconds = 2;
      break;
    case Trouble::NothingListening:
      settings.port = integration::ClosedPort();
      break;
    case Trouble::UnknownCa:
      settings.caFile = Env("TEST_OTHER_CA_FILE");
      break;
    case Trouble::UnknownCaNotRequired:
      settings.caFile = Env("TEST_OTHER_CA_FILE");
      settings.useTLS = false;
      break;
  }
  return settings;
}

class ClientFailuresTest : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_TEST_SERVERS(); }
  void TearDown() override {
    if (!integration::ServersAvailable()) return;
    integration::ClearMailbox();
    integration::EmptyFolder(FtpUploads("Samples"));
  }
};

// One client of each kind serves all its rows, as the service keeps its
// clients from cycle to cycle: a failed Open must leave nothing behind that
// spoils the next one. Every failure is a route failure, its text never
// holds the password the client logged in with, no session is left to work
// in, and a silent server is given up on within its time-out.
TEST_F(ClientFailuresTest, EachClientAgainstServersItCannotUse) {
  struct Row {
    const char* name;
    Kind client;
    Trouble trouble;
    bool works;        // opens, works and closes
    const char* says;  // in the error text, after "<protocol> server <host>:<port>"
  } rows[] = {
      {"POP3 wrong password", Kind::Pop3, Trouble::WrongPassword, false, ": login refused: -ERR "},
      {"POP3 silent server", Kind::Pop3, Trouble::SilentServer, false,
       ": no greeting (no answer within 2 s)"},
      {"POP3 nothing listening", Kind::Pop3, Trouble::NothingListening, false,
       ": cannot connect (connection refused)"},
      {"POP3 unknown CA", Kind::Pop3, Trouble::UnknownCa, false,
       ": TLS failed (certificate not verified: "},
      {"POP3 unknown CA, TLS not required", Kind::Pop3, Trouble::UnknownCaNotRequired, true, ""},
      {"FTP wrong password", Kind::Ftp, Trouble::WrongPassword, false, ": login refused: 530 "},
      {"FTP silent server", Kind::Ftp, Trouble::SilentServer, false,
       ": no greeting (no answer within 2 s)"},
      {"FTP nothing listening", Kind::Ftp, Trouble::NothingListening, false,
       ": cannot connect (connection refused)"},
      {"FTP unknown CA", Kind::Ftp, Trouble::UnknownCa, false,
       ": TLS failed (certificate not verified: "},
      {"FTP unknown CA, TLS not required", Kind::Ftp, Trouble::UnknownCaNotRequired, true, ""},
      {"SMTP wrong password", Kind::Smtp, Trouble::WrongPassword, false, ": login refused: 535 "},
      {"SMTP silent server", Kind::Smtp, Trouble::SilentServer, false,
       ": no greeting (no answer within 2 s)"},
      {"SMTP nothing listening", Kind::Smtp, Trouble::NothingListening, false,
       ": cannot connect (connection refused)"},
      {"SMTP unknown CA", Kind::Smtp, Trouble::UnknownCa, false,
       ": TLS failed (certificate not verified: "},
      {"SMTP unknown CA, TLS not required", Kind::Smtp, Trouble::UnknownCaNotRequired, true, ""},
  };
  std::unique_ptr<Client> clients[] = {
      // in the order of Kind
      std::make_unique<Pop3>(), std::make_unique<Ftp>(), std::make_unique<Smtp>()};
  const size_t sent = integration::SinkMessages().size();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Client& client = *clients[static_cast<int>(row.client)];
    std::optional<integration::SilentServer> silent;
    if (row.trouble == Trouble::SilentServer) silent.emplace();
    const net::ServerSettings settings = With(row.trouble, client.Settings(), silent);
    client.Arrange();
    if (row.works) {
      try {
        client.Open(settings);
        client.Work();
        client.Close();
      } catch (const net::NetError& e) {
        ADD_FAILURE() << e.what();
      }
      continue;
    }
    const auto start = std::chrono::steady_clock::now();
    try {
      client.Open(settings);
      ADD_FAILURE() << "opened";
      client.Close();
    } catch (const net::NetError& e) {
      const std::string text = e.what();
      EXPECT_EQ(e.kind(), net::FailureKind::Route) << text;
      const std::string server = std::string(kProtocols[static_cast<int>(row.client)]) +
                                 " server 127.0.0.1:" + std::to_string(settings.port);
      EXPECT_EQ(text.rfind(server + row.says, 0), 0u) << text;
      EXPECT_EQ(text.find(settings.password), std::string::npos) << text;
    }
    if (row.trouble == Trouble::SilentServer) {
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    }
    EXPECT_THROW(client.Work(), net::NetError) << "a session is left open";
  }
  EXPECT_EQ(integration::SinkMessages().size(), sent + 1) << "only the SMTP row that works sends";
}

}  // namespace
