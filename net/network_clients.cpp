/*
 * Creates the concrete network clients and returns them together in one Clients value.
 */
#include "net/clients.h"
#include "net/ftp_client.h"
#include "net/http_client.h"
#include "net/imap_client.h"
#include "net/imap_idle.h"
#include "net/pop3_client.h"
#include "net/sftp_client.h"
#include "net/smtp_client.h"
#include "net/transfer_client.h"

namespace net {

Clients MakeNetworkClients() {
  Clients c;
  c.pop = std::make_unique<CurlPopClient>();
  c.imap = std::make_unique<CurlImapClient>();
  c.imapIdle = std::make_unique<ImapIdle>();
  // One transfer client takes over both the FTP and the SFTP client.
  c.ftp = std::make_unique<TransferClient>(std::make_unique<CurlFtpClient>(),
                                           std::make_unique<Libssh2SftpClient>());
  c.smtp = std::make_unique<CurlSmtpClient>();
  c.http = std::make_unique<CurlHttpClient>();
  // A second object of the same class, so token requests do not go through the client in `http`.
  c.tokens = std::make_unique<CurlHttpClient>();
  return c;
}

}  // namespace net
