// POP3 on libcurl: one CurlSession is one POP3 session from Open to Close.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "net/clients.h"
#include "net/curl_session.h"
#include "net/failure_text.h"

namespace net {

class CurlSession;

// Message number -> uid, from the lines of the answer to "UIDL".
std::map<int, std::string> UidsFromListing(const std::string& listing);
// Message number -> size in bytes, from the lines of the answer to "LIST".
std::map<int, std::int64_t> SizesFromListing(const std::string& listing);

class CurlPopClient : public PopClient {
 public:
  // TLS starts with the connection on this port (POP3S), elsewhere by STLS.
  explicit CurlPopClient(int implicitTlsPort = 995);
  ~CurlPopClient() override;

  void Configure(const ServerSettings& settings) override;
  void Open() override;
  void Greet() override;
  int MessageCount() override;
  std::string Uidl(int n) override;
  std::int64_t MessageSize(int n) override;
  std::string Retrieve(int n) override;
  void Prefetch(int n) override;
  void Delete(int n) override;
  void Close() override;

  // What the libcurl callbacks see of the session.
  // Its connection (SessionConnection): once logged in, no other, which
  // would be a new session that knows nothing of the deletions.
  struct Status : SessionConnection {
    std::string lastLine;     // the server's last "+OK" or "-ERR" line
    std::string greeting;     // the first line it sent; empty: none came
    std::string refusal;      // the last "-ERR" line to the command under way
    bool offersUidl = false;  // the server's CAPA lists UIDL
  };

 private:
  std::string MailboxUrl() const;
  // A fresh session, not logged in yet.
  void NewSession();
  // Sends one command that has a one-line answer, kept in status_.
  CURLcode Send(const std::string& command, const std::string& url);
  // The same; a failure is a NetError. Returns the answer's line.
  std::string Command(const std::string& command, const std::string& url,
                      const std::string& what = "");
  void Check(int code, const std::string& what);
  // The one place the client's error texts are built (see FailureText).
  Failure FailureOf(CURLcode code, const std::string& what) const;
  [[noreturn]] void Fail(const Failure& failure) const;
  int ParseStat(const std::string& line) const;
  // Sends a command whose answer has lines after its status line (RETR
  // when `command` is null) and returns those lines.
  std::string Body(const char* command, const std::string& url, const std::string& what);
  // Body in halves: the request set up to collect into *bytes (`expected`:
  // the size the listing gave, or -1), then the checks once it is done.
  void SetUpBody(const char* command, const std::string& url, std::string* bytes,
                 std::int64_t expected);
  void EndBody(CURLcode code, const std::string& what);
  // Waits for a prefetched message still under way; its failure is kept
  // for the Retrieve that asks for it.
  void Settle();

  int implicitTlsPort_;
  ServerSettings settings_;
  Status status_;  // before the session, whose end still reports to it
  std::unique_ptr<CurlSession> session_;
  int count_ = 0;                                     // messages at login
  std::optional<std::map<int, std::string>> uids_;    // read at the first Uidl
  std::optional<std::map<int, std::int64_t>> sizes_;  // read at the first MessageSize
  // A RETR started before it was asked for.
  struct Ahead {
    explicit Ahead(int message) : n(message) {}
    int n;
    std::string bytes;
    bool underWay = false;
    std::exception_ptr failure;
  };
  std::optional<Ahead> ahead_;
};

// What one status line of the server (as libcurl's header callback hands
// it, line end and all) tells the session.
void NoteStatusLine(CurlPopClient::Status& status, std::string line);
// The message count of a "+OK <count> <size>" answer to STAT; -1 when the
// line gives none.
int MessageCountFromStat(const std::string& line);

}  // namespace net
