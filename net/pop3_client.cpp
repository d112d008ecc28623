#include "net/pop3_client.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include "net/curl_session.h"

namespace net {
namespace {

// The server's status lines (greeting, CAPA, "+OK n size") arrive here.
size_t StatusLine(char* data, size_t size, size_t count, void* user) {
  auto* status = static_cast<CurlPopClient::Status*>(user);
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.rfind("+OK", 0) == 0 || line.rfind("-ERR", 0) == 0) status->lastLine = line;
  if (line == "UIDL" || line.rfind("UIDL ", 0) == 0) status->offersUidl = true;
  return size * count;
}

curl_socket_t OpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* status = static_cast<CurlPopClient::Status*>(user);
  if (status->sessionUp || purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
  return socket(address->family, address->socktype, address->protocol);
}

}  // namespace

std::string UidFromLine(const std::string& line) {
  // "+OK <n> <uid>": the uid is the third word.
  if (line.rfind("+OK", 0) != 0) return "";
  size_t at = 0;
  for (int word = 0; word < 2; ++word) {
    at = line.find(' ', at);
    if (at == std::string::npos) return "";
    at = line.find_first_not_of(' ', at);
    if (at == std::string::npos) return "";
  }
  return line.substr(at, line.find_first_of(" \r\n\t", at) - at);
}

CurlPopClient::CurlPopClient(int implicitTlsPort) : implicitTlsPort_(implicitTlsPort) {}
CurlPopClient::~CurlPopClient() = default;

void CurlPopClient::Configure(const ServerSettings& settings) { settings_ = settings; }

std::string CurlPopClient::MailboxUrl() const {
  bool implicit = settings_.port == implicitTlsPort_;
  return ServerUrl(implicit ? "pop3s" : "pop3", settings_) + "/";
}

void CurlPopClient::Open() {
  session_.reset();
  marked_.clear();
  status_.sessionUp = false;
  status_.offersUidl = false;
  session_ = std::make_unique<CurlSession>();
  CURL* easy = session_->easy();
  ApplyLogin(easy, settings_);
  ApplyTls(easy, settings_, settings_.port == implicitTlsPort_);
  ApplyTimeouts(easy, settings_.timeoutSeconds);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, StatusLine);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &status_);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &status_);
  try {
    Stat("login");  // connects and logs in
  } catch (...) {
    session_.reset();
    throw;
  }
  status_.sessionUp = true;
}

void CurlPopClient::Check(int code, const std::string& what) {
  if (code == CURLE_OK) return;
  std::string detail = session_->ErrorText(static_cast<CURLcode>(code));
  if (status_.sessionUp && code == CURLE_COULDNT_CONNECT)
    detail = "the connection to the server was lost";
  throw NetError("POP3 " + what + " failed (" + settings_.host + ":" +
                 std::to_string(settings_.port) + "): " + detail);
}

std::string CurlPopClient::Command(const std::string& command, const std::string& url,
                                   const std::string& what) {
  if (!session_) throw NetError("POP3 session is not open");
  CURL* easy = session_->easy();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, command.c_str());
  curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, DiscardBytes);
  status_.lastLine.clear();
  Check(session_->Perform(), what.empty() ? command : what);
  return status_.lastLine;
}

int CurlPopClient::Stat(const std::string& what) {
  std::string line = Command("STAT", MailboxUrl(), what);
  // "+OK <count> <size>"
  size_t start = line.find_first_of("0123456789");
  if (line.rfind("+OK", 0) != 0 || start == std::string::npos)
    throw NetError("POP3 STAT gave no message count: " + line);
  return std::stoi(line.substr(start, 9));
}

int CurlPopClient::MessageCount() {
  // The server leaves messages marked in this session out of its count,
  // while their numbers stay taken: add them back.
  return Stat() + static_cast<int>(marked_.size());
}

std::string CurlPopClient::Uidl(int n) {
  // A refused command would end the session (libcurl drops the connection
  // after "-ERR"): ask only a server whose CAPA lists UIDL.
  if (!status_.offersUidl) return "";
  return UidFromLine(Command("UIDL", MailboxUrl() + std::to_string(n), "UIDL " + std::to_string(n)));
}

std::string CurlPopClient::Retrieve(int n) {
  if (!session_) throw NetError("POP3 session is not open");
  CURL* easy = session_->easy();
  std::string url = MailboxUrl() + std::to_string(n);
  std::string bytes;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, AppendToString);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bytes);
  CURLcode code = session_->Perform();
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, DiscardBytes);
  Check(code, "RETR " + std::to_string(n));
  // libcurl ends a RETR whose connection broke off as if the message were
  // whole; a session that still answers shows that its end mark came.
  Command("NOOP", MailboxUrl(), "RETR " + std::to_string(n) + " (end of the message)");
  return bytes;
}

void CurlPopClient::Delete(int n) {
  Command("DELE", MailboxUrl() + std::to_string(n));
  marked_.insert(n);
}

void CurlPopClient::Close() {
  if (!session_) throw NetError("POP3 session is not open");
  // QUIT is sent as its own command so that its answer is seen: only an
  // "+OK" to QUIT says the marked messages are gone.
  std::string line;
  try {
    line = Command("QUIT", MailboxUrl());
  } catch (...) {
    session_.reset();
    marked_.clear();
    throw;
  }
  session_.reset();
  marked_.clear();
  if (line.rfind("+OK", 0) != 0) throw NetError("POP3 QUIT was refused: " + line);
}

}  // namespace net
