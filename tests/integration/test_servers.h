// What the integration tests know of the servers tests/servers/start runs:
// their settings come from the environment (DIR/servers.env).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "net/clients.h"
#include "net/oauth_tokens.h"

namespace integration {

// The value of an environment variable, or "".
std::string Env(const char* name);
int EnvInt(const char* name);
// True when tests/servers/start's variables are in the environment.
bool ServersAvailable();

// Settings for the test servers: TLS required and verified with the test
// CA unless the test changes it.
net::ServerSettings PopSettings();
net::ServerSettings FtpSettings();
net::ServerSettings SmtpSettings();
// Dovecot's IMAP on the POP3 mailbox (STARTTLS), and the instance that does
// not offer MOVE and UIDPLUS.
net::ServerSettings ImapSettings();
net::ServerSettings ImapBasicSettings();
// The sshd peer: protocol sftp, its password, its host key's fingerprint.
net::ServerSettings SftpSettings();

// Puts a raw message into the test mailbox, after the ones already there.
void DeliverToMailbox(const std::string& raw);
// Removes every message from the test mailbox.
void ClearMailbox();
// Messages in the mailbox as files (new and cur).
int MailboxSize();
// Messages in an IMAP folder of the mailbox other than INBOX (a Maildir++
// folder: "Processed" is Maildir/.Processed); 0 when there is none.
int ImapFolderSize(const std::string& folder);
// Removes every folder of the mailbox but INBOX, with its messages.
void RemoveImapFolders();
// Makes dovecot give INBOX a new UIDVALIDITY, as a rebuilt mailbox has:
// its UID list and indexes go.
void RenewUidValidity();

// Ends the dovecot POP3 processes serving sessions right now, as a crash
// or a dropped connection would.
void KillPop3Sessions();
// The same for its IMAP processes.
void KillImapSessions();
// The same for the pure-ftpd processes serving FTP sessions, which drops
// their control and data connections.
void KillFtpSessions();

// The token stub's client, with its refresh token when `refreshGrant`.
net::OAuthSettings OAuthSettings(bool refreshGrant);
// Sends a command to the token stub: "reset", "revoke", or "" with a JSON
// object of changes ({"expires_in": 61}, {"rotate": true}, {"refuse": ...}).
void TokenStub(const std::string& command, const std::string& changes = "{}");
// The stub back as at its start, with no requests recorded.
void ResetTokenStub();
// What the token stub recorded, oldest first: "token" requests (grant_type,
// client_id, scope, refresh_token, status, serial) or "introspect" calls
// (user, active, serial).
std::vector<nlohmann::json> TokenStubRecords(const std::string& kind);

// A path under the FTP server's upload folders, as the test sees them.
std::string FtpUploads(const std::string& relative);
// The same under the SFTP peer's, a tree of its own.
std::string SftpUploads(const std::string& relative);
// Removes everything in a folder of the test servers and keeps the folder.
void EmptyFolder(const std::string& folder);

// Paths of the messages the SMTP sink has stored, oldest first.
std::vector<std::string> SinkMessages();

// A port on 127.0.0.1 where nothing listens.
int ClosedPort();

// A TCP socket on 127.0.0.1 that accepts connections (in the kernel's
// backlog) and never says a word.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace integration

#define REQUIRE_TEST_SERVERS()                                              \
  do {                                                                      \
    if (!integration::ServersAvailable())                                   \
      GTEST_SKIP() << "test servers not running (tests/servers/start DIR, " \
                      "then source DIR/servers.env)";                       \
  } while (0)
