// The service's view of its mail, file and web servers: narrow interfaces
// with just the operations the service uses, so tests can replace them.
// Every failure is a NetError.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/mime.h"
#include "platform/file_system.h"
#include "platform/progress.h"

namespace net {

// Whom a failure concerns. Route: the server, the connection or the
// account, so every message would fail alike until it is mended. Temporary
// and Permanent: this recipient or message alone, refused for now (an SMTP
// 4xx) or for good (a 5xx, an address that cannot be used).
enum class FailureKind { Route, Temporary, Permanent };

class NetError : public std::runtime_error {
 public:
  explicit NetError(const std::string& what, FailureKind kind = FailureKind::Route)
      : std::runtime_error(what), kind_(kind) {}
  FailureKind kind() const { return kind_; }

 private:
  FailureKind kind_;
};

// The route as a whole failed before any message or recipient came into it:
// the account's access token could not be had (the token endpoint refused
// or could not be reached) or the server refused a freshly fetched one.
// Nothing is wrong with the message or recipient at hand; they wait for a
// later tick.
class RouteFailure : public NetError {
 public:
  explicit RouteFailure(const std::string& what) : NetError(what) {}
};

// Where a client gets the OAuth 2.0 access token it logs in with.
class TokenSource {
 public:
  virtual ~TokenSource() = default;
  // A token to log in with now; a RouteFailure when none can be had.
  virtual std::string AccessToken() = 0;
  // The server refused the last token given: the next call fetches anew.
  virtual void Refused() = 0;
};

// Where and how to reach one server.
struct ServerSettings {
  std::string host;
  int port = 0;
  std::string username;
  std::string password;
  // true: TLS required with a verified certificate. false: TLS when the
  // server offers it, without requiring a verified certificate.
  bool useTLS = false;
  std::string caFile;       // extra CA bundle, may be empty
  int timeoutSeconds = 60;  // for connecting and for a stalled transfer
  // Set: log in with an access token from here (SASL OAUTHBEARER or
  // XOAUTH2, as the server offers) instead of the password.
  std::shared_ptr<TokenSource> oauth;
  // libcurl's login options; "AUTH=XOAUTH2" insists on that mechanism.
  // Empty: libcurl chooses among those the server offers.
  std::string loginOptions;
  // Told whenever bytes of a transfer move (may be empty).
  platform::Progress progress;
  // The file-transfer server only ([FTP]): "ftp" (FTP, FTPS as useTLS
  // says) or "sftp", as the settings write it.
  std::string protocol = "ftp";
  // SFTP: the host key the server must show, as its SHA-256 fingerprint
  // ("SHA256:...") or an entry of a known_hosts file; either will do.
  std::string hostKey;
  std::string knownHosts;
  // SFTP: log in with this private key (ed25519 or ECDSA) instead of the
  // password, which is then the key's passphrase, if any.
  std::string privateKeyFile;
};

class PopClient {
 public:
  virtual ~PopClient() = default;
  virtual void Configure(const ServerSettings& settings) = 0;
  virtual void Open() = 0;
  // Connects and takes the server's greeting (with TLS as the settings
  // ask) without logging in: whether the server answers at all.
  virtual void Greet() = 0;
  // Messages in the mailbox, counting those marked for deletion in this
  // session, so message numbers and the count stay in step.
  virtual int MessageCount() = 0;
  // The server's unique id of message n (UIDL), which stays the same from
  // session to session; empty when the server does not offer UIDL.
  virtual std::string Uidl(int n) = 0;
  // The size of message n in bytes as the server counts it, from one LIST
  // of the whole mailbox per session; -1 when the listing leaves it out.
  virtual std::int64_t MessageSize(int n) = 0;
  // The raw bytes of message n (1-based).
  virtual std::string Retrieve(int n) = 0;
  // The caller retrieves message n next: a client may start fetching it
  // now, so that it arrives while the caller handles the message before.
  // Any other command waits for it first; it changes nothing on the server.
  virtual void Prefetch(int /*n*/) {}
  virtual void Delete(int n) = 0;
  // Ends the session; the server removes the marked messages only now.
  virtual void Close() = 0;
};

// One message of an IMAP folder as the server lists it.
struct ImapMessage {
  std::uint32_t uid = 0;
  std::int64_t size = -1;  // RFC822.SIZE; -1 when the listing leaves it out
  bool deleted = false;    // flagged \Deleted, by this service or another client
  bool operator==(const ImapMessage&) const = default;
};

// The extensions the server offers once logged in that the drain uses.
struct ImapOffers {
  bool move = false;     // MOVE: a message moves in one step
  bool uidplus = false;  // UIDPLUS: UID EXPUNGE removes only the messages named
  bool idle = false;     // IDLE: the server can tell of new mail as it comes
  bool operator==(const ImapOffers&) const = default;
};

class ImapClient {
 public:
  virtual ~ImapClient() = default;
  virtual void Configure(const ServerSettings& settings) = 0;
  // Connects, logs in and selects `folder`; a folder the server does not
  // have is a failure.
  virtual void Open(const std::string& folder) = 0;
  // Connects and takes the server's greeting (with TLS as the settings
  // ask) without logging in: whether the server answers at all.
  virtual void Greet() = 0;
  virtual ImapOffers Offers() = 0;
  // The selected folder's UIDVALIDITY, from the answer to the selection:
  // its UIDs name the same messages for as long as it stays the same.
  virtual std::uint32_t UidValidity() = 0;
  // The folder's messages by ascending UID, from one listing.
  virtual std::vector<ImapMessage> List() = 0;
  // The raw bytes of message `uid` of the folder, while its UIDVALIDITY is
  // the one selected. A message that runs past `maxBytes` is a NetError of
  // kind Permanent, and ends the session.
  virtual std::string Fetch(std::uint32_t uid, std::int64_t maxBytes) = 0;
  // The caller fetches message `uid` next: a client may start fetching it
  // now, so that it arrives while the caller handles the message before.
  // Any other command waits for it first; it changes nothing on the server.
  virtual void Prefetch(std::uint32_t /*uid*/, std::int64_t /*maxBytes*/) {}
  // Whether the server has a folder of this name (as the settings spell
  // it, with the server's hierarchy separator).
  virtual bool FolderExists(const std::string& name) = 0;
  virtual void CreateFolder(const std::string& name) = 0;
  // The rest acts on messages of the selected folder, named by UID.
  virtual void Move(const std::vector<std::uint32_t>& uids, const std::string& folder) = 0;
  virtual void Copy(const std::vector<std::uint32_t>& uids, const std::string& folder) = 0;
  virtual void FlagDeleted(const std::vector<std::uint32_t>& uids) = 0;
  // UID EXPUNGE (UIDPLUS): removes these if flagged \Deleted, and no other.
  virtual void Expunge(const std::vector<std::uint32_t>& uids) = 0;
  // Logs out.
  virtual void Close() = 0;
};

// A connection of its own that waits for new mail in one IMAP folder
// (RFC 2177 IDLE; see net/imap_idle.h).
class MailIdle {
 public:
  virtual ~MailIdle() = default;
  // Connects, logs in, selects `folder` and idles: the folder's UIDNEXT
  // (0 when the server did not say). A NetError closes the connection.
  virtual std::uint32_t Begin(const ServerSettings& settings, const std::string& folder) = 0;
  // Ends IDLE and selects the folder again, without idling: the UIDNEXT
  // before a tick's drain, which sees every message below it.
  virtual std::uint32_t Pause() = 0;
  // Selects the folder again and idles: its UIDNEXT now. After Pause, or
  // in place of a renewal while idling.
  virtual std::uint32_t Resume() = 0;
  // Reads, without waiting, what the server sent while idling: true when
  // it told of new mail.
  virtual bool NewMail() = 0;
  // Logs out; nothing happens when it is not connected.
  virtual void Close() = 0;
  // The connection's socket, -1 when closed.
  virtual int fd() const = 0;
  bool connected() const { return fd() >= 0; }
};

// A file as the FTP server lists it.
struct RemoteFile {
  std::string name;
  std::int64_t size = -1;  // bytes; -1 when the listing does not say
  // Its last change to the second, in seconds since 1970 (UTC); -1 when
  // the server gives no exact time (a listing to the minute is none).
  std::int64_t modified = -1;
  bool operator==(const RemoteFile&) const = default;
};

class FtpClient {
 public:
  virtual ~FtpClient() = default;
  virtual void Configure(const ServerSettings& settings) = 0;
  virtual void Open() = 0;  // starts in the login folder
  virtual void ChangeToParentDir() = 0;
  virtual void ChangeCurrentDir(const std::string& name) = 0;
  // The current folder's files whose bare names match the mask
  // (case-insensitive shell pattern), from one listing.
  virtual std::vector<RemoteFile> GetList(const std::string& mask) = 0;
  // One file of the current folder as the server tells of it alone (FTP:
  // SIZE and MDTM; SFTP: its attributes), -1 for what it does not say.
  virtual RemoteFile Look(const std::string& remote) = 0;
  // Downloads into `local`, a file the caller opened (a temporary file it
  // renames into place once the download is whole).
  virtual void GetFile(const std::string& remote, platform::WritableFile& local) = 0;
  virtual void Delete(const std::string& remote) = 0;
  virtual void PutFile(platform::ReadableFile& local, const std::string& remote) = 0;
  virtual void Close() = 0;
};

// One outgoing message as the service composes it.
struct OutgoingMail {
  std::string from;
  std::string to;  // one address or a list separated by ',' or ';'
  std::string subject;
  std::string body;                         // line breaks may be CR, LF or CR LF
  std::vector<MailAttachment> attachments;  // read by the caller, named as sent
  // The Auto-Submitted header (RFC 3834, "auto-replied"); empty: none.
  std::string autoSubmitted = "";
};

class SmtpClient {
 public:
  virtual ~SmtpClient() = default;
  virtual void Configure(const ServerSettings& settings) = 0;
  // Connects, greets, starts TLS and logs in: any failure is a Route one.
  virtual void Open() = 0;
  // A failure's kind says whether the route, or only this message and its
  // recipients, was refused.
  virtual void Send(const OutgoingMail& mail) = 0;
  virtual void Close() = 0;
};

// How one web request ended; exactly one per request.
enum class HttpOutcome { Done, ConnectError, TransferError, NotFound };

struct HttpAnswer {
  long status = 0;
  std::string body;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual void Configure(const std::string& caFile, int timeoutSeconds) = 0;
  // POSTs an application/x-www-form-urlencoded body; on Done `*answer`
  // holds the server's answer.
  virtual HttpOutcome Post(const std::string& url, const std::string& formBody,
                           std::string* answer) = 0;
  // POSTs the same kind of body and returns the answer, whatever its
  // status; a NetError when none came (unreachable, TLS, time-out).
  virtual HttpAnswer PostForm(const std::string& url, const std::string& formBody) = 0;
  // Connects to the URL's server and completes TLS with its certificate
  // verified, sending no request (--check-config); a NetError when it
  // cannot.
  virtual void Reach(const std::string& url) = 0;
};

struct Clients {
  std::unique_ptr<PopClient> pop;
  std::unique_ptr<ImapClient> imap;    // [LabMail] Protocol=imap
  std::unique_ptr<MailIdle> imapIdle;  // [LabMail] Idle=1, between ticks
  std::unique_ptr<FtpClient> ftp;
  std::unique_ptr<SmtpClient> smtp;
  std::unique_ptr<HttpClient> http;    // the SMS gateway
  std::unique_ptr<HttpClient> tokens;  // OAuth 2.0 token endpoints
};

// The clients that talk to real servers.
Clients MakeNetworkClients();

}  // namespace net
