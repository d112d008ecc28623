// One libcurl easy handle driven through a multi handle of its own, with
// the connection settings every client shares.
#pragma once

#include <curl/curl.h>

#include <functional>
#include <string>

#include "net/clients.h"
#include "platform/progress.h"

namespace net {

class CurlSession {
 public:
  CurlSession();
  // Closes the session's connections; for POP3, FTP and SMTP this sends
  // QUIT on a connection that is still up.
  ~CurlSession();
  CurlSession(const CurlSession&) = delete;
  CurlSession& operator=(const CurlSession&) = delete;

  CURL* easy() const { return easy_; }
  // Told whenever bytes of a transfer move, so a long download of a big
  // report counts as work moving while a stalled one (cut off after the
  // time-out) does not.
  void SetProgress(platform::Progress progress);
  // Runs the transfer set up on the easy handle. The multi interface with a
  // short poll interval avoids libcurl's one-second stall after passive
  // FTP transfers on a reused connection.
  CURLcode Perform();
  // Perform in two halves, for a transfer that runs while the caller does
  // other work: Start sends the request, Finish waits for the rest and
  // returns its result. Nothing else may use the session in between.
  void Start();
  CURLcode Finish();
  // curl's own detail for the last failure, else its text for the code.
  std::string ErrorText(CURLcode code) const;

 private:
  // Whether libcurl waits on any socket of the transfer under way.
  bool WaitsOnSocket();
  // Lets libcurl move the transfer on; notes when it is done.
  void Step();
  static int TransferInfo(void* session, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up);

  CURL* easy_;
  CURLM* multi_;
  char error_[CURL_ERROR_SIZE];
  platform::Progress progress_;
  curl_off_t moved_ = 0;  // bytes of the transfer under way
  bool added_ = false;    // the transfer is under way
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
};

// "scheme://host:port" for the settings (port 0: the scheme's default).
std::string ServerUrl(const std::string& scheme, const ServerSettings& settings);

// TLS as the settings ask: required and verified, or opportunistic
// (used when the server offers it, the certificate not checked).
// `implicit` marks a connection that starts with TLS (POP3S, SMTPS).
void ApplyTls(CURL* easy, const ServerSettings& settings, bool implicit);
// Verified TLS with the system store plus the extra CA file.
void ApplyVerifiedTls(CURL* easy, const std::string& caFile);
// Connect and server-answer time-outs, and a transfer that moves no byte
// for that long counts as stalled.
void ApplyTimeouts(CURL* easy, int seconds);
// The one connection of a session that logs in (POP3, IMAP): once it
// stands (sessionUp), libcurl may open no other, which would be a new
// session that knows nothing of the commands before.
struct SessionConnection {
  bool sessionUp = false;
  int socket = -1;  // the session's connection; -1 once closed
};
// Installs libcurl's open and close socket callbacks that keep
// `connection` (which outlives the handle's transfers) told.
void KeepSessionConnection(CURL* easy, SessionConnection* connection);

// The account's user name with the password, or with `bearer` (an OAuth
// access token; SASL picks OAUTHBEARER or XOAUTH2) when it is not empty.
void ApplyLogin(CURL* easy, const ServerSettings& settings, const std::string& bearer = "");
// Runs `login` with the account's access token (none without OAuth). A token
// the server refuses is handed back and the login tried once more with a
// fresh one; refused again, it is a RouteFailure of the login to the
// `protocol` ("POP3") server.
CURLcode LoginWithToken(const ServerSettings& settings, const std::string& protocol,
                        const std::function<CURLcode(const std::string& bearer)>& login);

// Write callbacks: append to the std::string given as user data, or drop.
size_t AppendToString(char* data, size_t size, size_t count, void* user);
size_t DiscardBytes(char* data, size_t size, size_t count, void* user);

// Percent-encodes a path segment (a file or folder name) for a URL.
std::string EscapeSegment(const std::string& name);

}  // namespace net
