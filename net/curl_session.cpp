#include "net/curl_session.h"

#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include "net/failure_text.h"

namespace net {
namespace {

// How long one wait for socket activity may last before curl is asked
// again; short enough that a missed wake-up costs next to nothing.
constexpr int kPollMs = 5;

void EnsureCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

CurlSession::CurlSession() {
  EnsureCurl();
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
  if (!easy_ || !multi_) {
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
    throw NetError("libcurl could not be initialised");
  }
  error_[0] = '\0';
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_);
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
}

CurlSession::~CurlSession() {
  if (added_) curl_multi_remove_handle(multi_, easy_);  // a transfer left under way
  curl_easy_cleanup(easy_);
  curl_multi_cleanup(multi_);  // owns the connection cache
}

void CurlSession::SetProgress(platform::Progress progress) {
  progress_ = std::move(progress);
  curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, progress_ ? TransferInfo : nullptr);
  curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, progress_ ? 0L : 1L);
}

int CurlSession::TransferInfo(void* session, curl_off_t, curl_off_t down, curl_off_t,
                              curl_off_t up) {
  auto* self = static_cast<CurlSession*>(session);
  if (down + up != self->moved_) {
    self->moved_ = down + up;
    self->progress_("transfer", self->moved_);
  }
  return 0;
}

CURLcode CurlSession::Perform() {
  Start();
  return Finish();
}

void CurlSession::Start() {
  error_[0] = '\0';
  moved_ = 0;
  done_ = false;
  result_ = CURLE_OK;
  added_ = curl_multi_add_handle(multi_, easy_) == CURLM_OK;
  if (!added_) {
    result_ = CURLE_FAILED_INIT;
    done_ = true;
    return;
  }
  Step();
}

void CurlSession::Step() {
  int running = 0;
  if (curl_multi_perform(multi_, &running) != CURLM_OK) {
    result_ = CURLE_FAILED_INIT;
    done_ = true;
    return;
  }
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
      result_ = msg->data.result;
      done_ = true;
    }
  }
}

CURLcode CurlSession::Finish() {
  bool retried = false;
  while (!done_) {
    // libcurl 7.88 leaves a passive FTP data connection it has not opened
    // yet out of the sockets it waits on, and sets no timer for it: a poll
    // would sleep its whole slice before curl connects. Asked again at once,
    // curl opens it. Only once in a row, so a wait on a timer does not spin.
    if (!WaitsOnSocket() && !retried) {
      retried = true;
      Step();
      continue;
    }
    retried = false;
    if (curl_multi_poll(multi_, nullptr, 0, kPollMs, nullptr) != CURLM_OK) {
      result_ = CURLE_FAILED_INIT;
      break;
    }
    Step();
  }
  if (added_) curl_multi_remove_handle(multi_, easy_);
  added_ = false;
  return result_;
}

bool CurlSession::WaitsOnSocket() {
  fd_set read, write, error;
  FD_ZERO(&read);
  FD_ZERO(&write);
  FD_ZERO(&error);
  int highest = -1;
  // A socket numbered beyond FD_SETSIZE is left out: at worst one more call.
  if (curl_multi_fdset(multi_, &read, &write, &error, &highest) != CURLM_OK) return true;
  return highest >= 0;
}

std::string CurlSession::ErrorText(CURLcode code) const {
  return error_[0] ? std::string(error_) : std::string(curl_easy_strerror(code));
}

std::string ServerUrl(const std::string& scheme, const ServerSettings& settings) {
  std::string host = settings.host;
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  std::string url = scheme + "://" + host;
  if (settings.port > 0) url += ":" + std::to_string(settings.port);
  return url;
}

void ApplyVerifiedTls(CURL* easy, const std::string& caFile) {
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // The CA file adds to the system store: libcurl keeps its default CA
  // folder (/etc/ssl/certs) when only the bundle is replaced.
  if (!caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
}

void ApplyTls(CURL* easy, const ServerSettings& settings, bool implicit) {
  if (settings.useTLS) {
    curl_easy_setopt(easy, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    ApplyVerifiedTls(easy, settings.caFile);
  } else {
    curl_easy_setopt(easy, CURLOPT_USE_SSL,
                     static_cast<long>(implicit ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
  }
}

void ApplyTimeouts(CURL* easy, int seconds) {
  long s = seconds > 0 ? seconds : 60;
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, s);
  curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, s);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, s);
}

namespace {

curl_socket_t OpenSessionSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* connection = static_cast<SessionConnection*>(user);
  if (connection->sessionUp || purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
  connection->socket = socket(address->family, address->socktype, address->protocol);
  return connection->socket;
}

int CloseSessionSocket(void* user, curl_socket_t socket) {
  auto* connection = static_cast<SessionConnection*>(user);
  if (socket == connection->socket) connection->socket = CURL_SOCKET_BAD;
  return close(socket);
}

}  // namespace

void KeepSessionConnection(CURL* easy, SessionConnection* connection) {
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, OpenSessionSocket);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, connection);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, CloseSessionSocket);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, connection);
}

void ApplyLogin(CURL* easy, const ServerSettings& settings, const std::string& bearer) {
  curl_easy_setopt(easy, CURLOPT_USERNAME, settings.username.c_str());
  if (bearer.empty()) {
    curl_easy_setopt(easy, CURLOPT_PASSWORD, settings.password.c_str());
  } else {
    curl_easy_setopt(easy, CURLOPT_XOAUTH2_BEARER, bearer.c_str());
  }
  if (!settings.loginOptions.empty())
    curl_easy_setopt(easy, CURLOPT_LOGIN_OPTIONS, settings.loginOptions.c_str());
}

CURLcode LoginWithToken(const ServerSettings& settings, const std::string& protocol,
                        const std::function<CURLcode(const std::string& bearer)>& login) {
  if (!settings.oauth) return login("");
  CURLcode code = login(settings.oauth->AccessToken());
  if (code != CURLE_LOGIN_DENIED) return code;
  // Revoked or expired early at the provider: one fresh token may do.
  settings.oauth->Refused();
  code = login(settings.oauth->AccessToken());
  if (code != CURLE_LOGIN_DENIED) return code;
  settings.oauth->Refused();
  throw RouteFailure(
      FailureText(protocol, settings.host + ":" + std::to_string(settings.port),
                  {Step::Login, "", "", "", "even a freshly fetched OAuth access token"}));
}

size_t AppendToString(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

size_t DiscardBytes(char*, size_t size, size_t count, void*) { return size * count; }

std::string EscapeSegment(const std::string& name) {
  char* escaped = curl_easy_escape(nullptr, name.data(), static_cast<int>(name.size()));
  std::string out = escaped ? escaped : "";
  curl_free(escaped);
  return out;
}

}  // namespace net
