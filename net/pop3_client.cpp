#include "net/pop3_client.h"

#include <curl/curl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "net/curl_session.h"
#include "net/failure_text.h"

namespace net {
namespace {

// The server's status lines (greeting, CAPA, "+OK n size") arrive here.
size_t StatusLine(char* data, size_t size, size_t count, void* user) {
  NoteStatusLine(*static_cast<CurlPopClient::Status*>(user), std::string(data, size * count));
  return size * count;
}

// Between commands a POP3 server says nothing: a connection with something
// to read has ended (or the server is out of step).
bool Quiet(curl_socket_t socket) {
  if (socket == CURL_SOCKET_BAD) return false;
  pollfd ready{socket, POLLIN, 0};
  return poll(&ready, 1, 0) == 0;
}

std::string RetrieveWhat(int n) { return "RETR " + std::to_string(n); }

}  // namespace

void NoteStatusLine(CurlPopClient::Status& status, std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (status.greeting.empty()) status.greeting = line;
  if (line.rfind("+OK", 0) == 0 || line.rfind("-ERR", 0) == 0) status.lastLine = line;
  // libcurl ends a refused command with QUIT, whose "+OK" comes after.
  if (line.rfind("-ERR", 0) == 0) status.refusal = line;
  if (line == "UIDL" || line.rfind("UIDL ", 0) == 0) status.offersUidl = true;
}

int MessageCountFromStat(const std::string& line) {
  // "+OK <count> <size>"
  size_t start = line.find_first_of("0123456789");
  if (line.rfind("+OK", 0) != 0 || start == std::string::npos) return -1;
  return std::stoi(line.substr(start, 9));
}

std::map<int, std::string> UidsFromListing(const std::string& listing) {
  // One line per message: "<n> <uid>".
  std::map<int, std::string> uids;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    int n = 0;
    std::string uid;
    if (words >> n >> uid) uids.emplace(n, uid);
  }
  return uids;
}

std::map<int, std::int64_t> SizesFromListing(const std::string& listing) {
  // One line per message: "<n> <size>".
  std::map<int, std::int64_t> sizes;
  for (const auto& [n, size] : UidsFromListing(listing)) {
    if (size.find_first_not_of("0123456789") != std::string::npos || size.size() > 18) continue;
    sizes.emplace(n, std::stoll(size));
  }
  return sizes;
}

CurlPopClient::CurlPopClient(int implicitTlsPort) : implicitTlsPort_(implicitTlsPort) {}
// The session goes first: a message prefetched into ahead_ may still be
// under way in it.
CurlPopClient::~CurlPopClient() { session_.reset(); }

void CurlPopClient::Configure(const ServerSettings& settings) { settings_ = settings; }

std::string CurlPopClient::MailboxUrl() const {
  bool implicit = settings_.port == implicitTlsPort_;
  return ServerUrl(implicit ? "pop3s" : "pop3", settings_) + "/";
}

void CurlPopClient::NewSession() {
  session_.reset();
  ahead_.reset();
  uids_.reset();
  sizes_.reset();
  status_ = Status{};
  session_ = std::make_unique<CurlSession>();
  session_->SetProgress(settings_.progress);
  CURL* easy = session_->easy();
  ApplyTls(easy, settings_, settings_.port == implicitTlsPort_);
  ApplyTimeouts(easy, settings_.timeoutSeconds);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, StatusLine);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &status_);
  KeepSessionConnection(easy, &status_);
}

void CurlPopClient::Open() {
  try {
    // STAT connects and logs in; the session sees the mailbox as it was at
    // login, so the count stays.
    CURLcode code = LoginWithToken(settings_, "POP3", [&](const std::string& bearer) {
      NewSession();
      ApplyLogin(session_->easy(), settings_, bearer);
      return Send("STAT", MailboxUrl());
    });
    Check(code, "login");
    count_ = ParseStat(status_.lastLine);
  } catch (...) {
    session_.reset();
    throw;
  }
  status_.sessionUp = true;
}

void CurlPopClient::Greet() {
  // Without a user name libcurl stops before logging in; connect-only ends
  // the transfer there, once the greeting came (and TLS, as the settings ask).
  NewSession();
  curl_easy_setopt(session_->easy(), CURLOPT_URL, MailboxUrl().c_str());
  curl_easy_setopt(session_->easy(), CURLOPT_CONNECT_ONLY, 1L);
  CURLcode code = session_->Perform();
  try {
    Check(code, "greeting");
  } catch (...) {
    session_.reset();
    throw;
  }
  session_.reset();
}

void CurlPopClient::Check(int code, const std::string& what) {
  if (code == CURLE_OK) return;
  // A prefetch that failed took the session with it (libcurl drops the
  // connection after a refusal): its reason is the one to tell.
  if (ahead_ && ahead_->failure) std::rethrow_exception(ahead_->failure);
  Fail(FailureOf(static_cast<CURLcode>(code), what));
}

// The steps before the session stands (connect, TLS, greeting, STLS,
// login) from libcurl's result and the lines the server sent; after it, the
// command and the server's "-ERR" line.
Failure CurlPopClient::FailureOf(CURLcode code, const std::string& what) const {
  const int timeout = settings_.timeoutSeconds;
  const std::string& refusal = status_.refusal;
  Failure f;
  if (status_.sessionUp) {
    if (code == CURLE_COULDNT_CONNECT)
      return {Step::Command, what, "", "", "the connection to the server was lost"};
    return {Step::Command, what, "", refusal, CauseOf(code, timeout)};
  }
  if (ConnectionFailure(FactsOf(session_->easy(), code, timeout), &f)) return f;
  if (status_.greeting.empty())
    return {Step::Greeting, "", "", "",
            code == CURLE_OPERATION_TIMEDOUT ? CauseOf(code, timeout) : "the connection closed"};
  if (status_.greeting.rfind("-ERR", 0) == 0) return {Step::Greeting, "", "", status_.greeting, ""};
  if (code == CURLE_USE_SSL_FAILED)
    return {Step::StartTls, "", "", refusal, "the server does not offer STLS"};
  if (code == CURLE_LOGIN_DENIED) return {Step::Login, "", "", refusal, CauseOf(code, timeout)};
  return {Step::Command, what, "", refusal, CauseOf(code, timeout)};
}

void CurlPopClient::Fail(const Failure& failure) const {
  throw NetError(
      FailureText("POP3", settings_.host + ":" + std::to_string(settings_.port), failure));
}

CURLcode CurlPopClient::Send(const std::string& command, const std::string& url) {
  CURL* easy = session_->easy();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, command.c_str());
  curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, DiscardBytes);
  status_.lastLine.clear();
  status_.refusal.clear();
  return session_->Perform();
}

std::string CurlPopClient::Command(const std::string& command, const std::string& url,
                                   const std::string& what) {
  if (!session_) throw NetError("POP3 session is not open");
  Settle();
  Check(Send(command, url), what.empty() ? command : what);
  return status_.lastLine;
}

int CurlPopClient::ParseStat(const std::string& line) const {
  const int count = MessageCountFromStat(line);
  if (count < 0) Fail({Step::Command, "STAT", "", line, "no message count"});
  return count;
}

int CurlPopClient::MessageCount() {
  // Messages marked in this session keep their numbers: they stay counted
  // (the server's STAT would leave them out).
  if (!session_) throw NetError("POP3 session is not open");
  return count_;
}

std::string CurlPopClient::Uidl(int n) {
  // A refused command would end the session (libcurl drops the connection
  // after "-ERR"): ask only a server whose CAPA lists UIDL.
  if (!status_.offersUidl) return "";
  if (!uids_) uids_ = UidsFromListing(Body("UIDL", MailboxUrl(), "UIDL"));
  auto uid = uids_->find(n);
  return uid == uids_->end() ? "" : uid->second;
}

std::int64_t CurlPopClient::MessageSize(int n) {
  if (!sizes_) sizes_ = SizesFromListing(Body("LIST", MailboxUrl(), "LIST"));
  auto size = sizes_->find(n);
  return size == sizes_->end() ? -1 : size->second;
}

void CurlPopClient::SetUpBody(const char* command, const std::string& url, std::string* bytes,
                              std::int64_t expected) {
  status_.refusal.clear();
  CURL* easy = session_->easy();
  // The size the listing gave: one buffer instead of one per doubling. A
  // listing that says more than a message can be is not believed.
  if (expected > 0) bytes->reserve(static_cast<size_t>(std::min<std::int64_t>(expected, 64 << 20)));
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, command);
  curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, AppendToString);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, bytes);
}

void CurlPopClient::EndBody(CURLcode code, const std::string& what) {
  curl_easy_setopt(session_->easy(), CURLOPT_WRITEFUNCTION, DiscardBytes);
  Check(code, what);
  // libcurl ends an answer whose connection broke off as if it were whole.
  // A server still there has nothing more to say; otherwise a session that
  // still answers shows that the end mark came.
  if (!Quiet(status_.socket)) Command("NOOP", MailboxUrl(), what + " (end of the answer)");
}

std::string CurlPopClient::Body(const char* command, const std::string& url,
                                const std::string& what) {
  if (!session_) throw NetError("POP3 session is not open");
  Settle();
  std::string bytes;
  SetUpBody(command, url, &bytes, -1);
  EndBody(session_->Perform(), what);
  return bytes;
}

std::string CurlPopClient::Retrieve(int n) {
  if (!session_) throw NetError("POP3 session is not open");
  if (ahead_ && ahead_->n == n) {
    Settle();
    Ahead done = std::move(*ahead_);
    ahead_.reset();
    if (done.failure) std::rethrow_exception(done.failure);
    return std::move(done.bytes);
  }
  Settle();
  ahead_.reset();  // another message than the one asked for: not wanted
  std::string bytes;
  SetUpBody(nullptr, MailboxUrl() + std::to_string(n), &bytes, sizes_ ? MessageSize(n) : -1);
  EndBody(session_->Perform(), RetrieveWhat(n));
  return bytes;
}

void CurlPopClient::Prefetch(int n) {
  if (!session_) return;
  Settle();
  const std::int64_t expected = sizes_ ? MessageSize(n) : -1;
  ahead_.emplace(n);
  SetUpBody(nullptr, MailboxUrl() + std::to_string(n), &ahead_->bytes, expected);
  session_->Start();
  ahead_->underWay = true;
}

void CurlPopClient::Settle() {
  if (!ahead_ || !ahead_->underWay) return;
  ahead_->underWay = false;
  try {
    EndBody(session_->Finish(), RetrieveWhat(ahead_->n));
  } catch (...) {
    ahead_->failure = std::current_exception();
  }
}

void CurlPopClient::Delete(int n) { Command("DELE", MailboxUrl() + std::to_string(n)); }

void CurlPopClient::Close() {
  if (!session_) throw NetError("POP3 session is not open");
  // QUIT is sent as its own command so that its answer is seen: only an
  // "+OK" to QUIT says the marked messages are gone.
  std::string line;
  Settle();
  ahead_.reset();
  try {
    line = Command("QUIT", MailboxUrl());
  } catch (...) {
    session_.reset();
    throw;
  }
  session_.reset();
  if (line.rfind("+OK", 0) != 0) Fail({Step::Command, "QUIT", "", line, "refused"});
}

}  // namespace net
