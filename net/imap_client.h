// IMAP on libcurl: one CurlSession is one IMAP session from Open to Close.
// Messages come by URL (UID FETCH, with the folder's UIDVALIDITY in the URL
// so that a changed folder is never read under old UIDs); everything else
// is a custom request on the same connection.
//
// A watch for new mail (IDLE) needs a connection of its own: it takes the
// same settings through ApplyImapConnection and ImapUrl with libcurl's
// CONNECT_ONLY, which stops once logged in, and speaks through
// curl_easy_send and curl_easy_recv.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/clients.h"
#include "net/curl_session.h"
#include "net/failure_text.h"

namespace net {

class CurlSession;

// The IMAP port whose connections start with TLS (IMAPS); elsewhere TLS
// comes by STARTTLS.
inline constexpr int kImapsPort = 993;

// "imap://host:port/" or "imaps://...", with `folder` (and its UIDVALIDITY
// when not 0) as the URL's mailbox.
std::string ImapUrl(const ServerSettings& settings, const std::string& folder = "",
                    std::uint32_t uidValidity = 0, int implicitTlsPort = kImapsPort);
// TLS, time-outs and progress as the settings ask, for a session's handle.
void ApplyImapConnection(CurlSession& session, const ServerSettings& settings,
                         int implicitTlsPort = kImapsPort);

// A folder name as an IMAP quoted string, in modified UTF-7 (RFC 3501's
// mailbox names) where it is not plain ASCII. Empty for a name IMAP cannot
// carry (empty, or with a line break or NUL).
std::string ImapMailboxName(const std::string& name);
// The modified UTF-7 form alone, without quotes; empty for a name that is
// not UTF-8.
std::string ModifiedUtf7(const std::string& utf8);
// The extensions named in the "* CAPABILITY" lines of an answer.
ImapOffers OffersFromCapabilities(const std::string& answer);
// The messages of the "* n FETCH (UID u RFC822.SIZE s FLAGS (...))" lines of
// an answer, by ascending UID; lines without a UID are left out.
std::vector<ImapMessage> MessagesFromListing(const std::string& answer);
// Whether the "* LIST" lines of an answer name the folder `quoted` (as
// ImapMailboxName gives it) as one that exists.
bool ListedFolder(const std::string& answer, const std::string& quoted);
// UID sets ("1:3,7") of ascending UIDs, each at most `maxLength` long (a
// single UID longer than that still makes one set).
std::vector<std::string> UidSets(const std::vector<std::uint32_t>& uids, size_t maxLength = 900);

// A fetch a session started before it was asked for (Prefetch).
struct ImapPrefetch {
  std::uint32_t uid = 0;
  std::string bytes;
  size_t limit = 0;
  bool over = false;  // past the limit
  bool underWay = false;
  std::exception_ptr failure;
};

class CurlImapClient : public ImapClient {
 public:
  explicit CurlImapClient(int implicitTlsPort = kImapsPort);
  ~CurlImapClient() override;

  void Configure(const ServerSettings& settings) override;
  void Open(const std::string& folder) override;
  void Greet() override;
  ImapOffers Offers() override;
  std::uint32_t UidValidity() override;
  std::vector<ImapMessage> List() override;
  std::string Fetch(std::uint32_t uid, std::int64_t maxBytes) override;
  void Prefetch(std::uint32_t uid, std::int64_t maxBytes) override;
  bool FolderExists(const std::string& name) override;
  void CreateFolder(const std::string& name) override;
  void Move(const std::vector<std::uint32_t>& uids, const std::string& folder) override;
  void Copy(const std::vector<std::uint32_t>& uids, const std::string& folder) override;
  void FlagDeleted(const std::vector<std::uint32_t>& uids) override;
  void Expunge(const std::vector<std::uint32_t>& uids) override;
  void Close() override;

  // What the libcurl callbacks see of the session.
  // Its connection (SessionConnection): once logged in, no other, which
  // would be a new session, unseen by the commands before.
  struct Status : SessionConnection {
    std::string greeting;  // the first line the server sent; empty: none came
    std::string tagged;    // the server's last tagged answer ("A005 OK ...")
    // Its last refusal ("A005 NO ...", "A005 BAD ..."): libcurl logs out
    // after a failure, so the last tagged answer is LOGOUT's.
    std::string refusal;
    std::uint32_t uidValidity = 0;  // from the last selection's answer
    long exists = -1;  // messages in the folder: from the same, less each EXPUNGE told since
  };

 private:
  // A fresh session, not logged in yet.
  void NewSession();
  // One custom request on `url`; its untagged answer lines (at most
  // `limit` bytes of them) in *answer.
  CURLcode Send(const std::string& command, const std::string& url, std::string* answer,
                size_t limit);
  // The same in an open session; a failure is a NetError. Returns the
  // answer lines.
  std::string Command(const std::string& command, const std::string& what = "");
  void Check(CURLcode code, const std::string& what);
  Failure FailureOf(CURLcode code, const std::string& what) const;
  [[noreturn]] void Fail(const Failure& failure) const;
  void RequireSession() const;
  // The folder's name for a command; a NetError for one IMAP cannot carry.
  std::string Mailbox(const std::string& name) const;
  // The command with each of the UID sets of `uids` in turn.
  void ForEachSet(const std::vector<std::uint32_t>& uids, const std::string& before,
                  const std::string& after);

  // Waits for a prefetched message still under way; its failure is kept
  // for the Fetch that asks for it.
  void Settle();

  int implicitTlsPort_;
  ServerSettings settings_;
  Status status_;  // before the session, whose end still reports to it
  std::unique_ptr<CurlSession> session_;
  std::string folder_;  // the selected folder, as the settings name it
  ImapOffers offers_;
  // Set once a command failed: libcurl drops the connection after a
  // refusal, so the session is over.
  std::string broken_;
  std::optional<ImapPrefetch> ahead_;
};

// What one line of the server (as libcurl's header callback hands it, line
// end and all) tells the session.
void NoteImapLine(CurlImapClient::Status& status, std::string line);

}  // namespace net
