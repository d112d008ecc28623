#include "net/smtp_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

#include "net/curl_session.h"
#include "net/outgoing_mail.h"

namespace net {
namespace {

struct Upload {
  const std::string* bytes;
  size_t offset = 0;
};

size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  size_t n = std::min(size * count, upload->bytes->size() - upload->offset);
  // libcurl's buffer takes bytes, not a C string.
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
  std::memcpy(buffer, upload->bytes->data() + upload->offset, n);
  upload->offset += n;
  return n;
}

// Only the command and reply lines matter; libcurl calls this for every
// line and block of the transfer.
int TraceLine(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* trace = static_cast<SmtpTrace*>(user);
  if (type == CURLINFO_HEADER_OUT) trace->Sent(std::string_view(data, size));
  if (type == CURLINFO_HEADER_IN) trace->Received(std::string_view(data, size));
  return 0;
}

}  // namespace

CurlSmtpClient::CurlSmtpClient(int implicitTlsPort) : implicitTlsPort_(implicitTlsPort) {}
CurlSmtpClient::~CurlSmtpClient() = default;

void CurlSmtpClient::Configure(const ServerSettings& settings) { settings_ = settings; }

std::string CurlSmtpClient::ServerAddress() const {
  return ServerUrl(settings_.port == implicitTlsPort_ ? "smtps" : "smtp", settings_);
}

// The one place the client's error texts are built (see FailureText): the
// connection, else the command the server refused, else what libcurl knows.
Failure CurlSmtpClient::FailureOf(const std::string& what, CURLcode code) const {
  const int timeout = settings_.timeoutSeconds;
  Failure failure;
  if (ConnectionFailure(FactsOf(session_->easy(), code, timeout), &failure)) return failure;
  if (trace_.refusal().reply != 0) return RefusalFailure(trace_.refusal());
  if (!trace_.answered())
    return {Step::Greeting, "", "", "",
            code == CURLE_OPERATION_TIMEDOUT ? CauseOf(code, timeout) : "the connection closed"};
  if (code == CURLE_USE_SSL_FAILED)
    return {Step::StartTls, "", "", "", "the server does not offer STARTTLS"};
  if (code == CURLE_LOGIN_DENIED) return {Step::Login, "", "", "", CauseOf(code, timeout)};
  return {Step::Command, what, "", "", CauseOf(code, timeout)};
}

void CurlSmtpClient::Fail(const std::string& what, int code) {
  const Failure failure = FailureOf(what, static_cast<CURLcode>(code));
  throw NetError(
      FailureText("SMTP", settings_.host + ":" + std::to_string(settings_.port), failure),
      ClassifySmtpFailure(trace_.refusal()));
}

CURLcode CurlSmtpClient::Login(const std::string& bearer) {
  session_.reset();
  session_ = std::make_unique<CurlSession>();
  CURL* easy = session_->easy();
  if (!settings_.username.empty()) ApplyLogin(easy, settings_, bearer);
  ApplyTls(easy, settings_, settings_.port == implicitTlsPort_);
  ApplyTimeouts(easy, settings_.timeoutSeconds);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, DiscardBytes);
  // The debug callback is libcurl's only report of which command a server
  // refused; it needs the verbose switch, and replaces the verbose output.
  curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, TraceLine);
  curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &trace_);
  curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
  // NOOP: connects, greets, starts TLS and logs in, and sends nothing else.
  curl_easy_setopt(easy, CURLOPT_URL, ServerAddress().c_str());
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "NOOP");
  curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  trace_.Clear();
  CURLcode code = session_->Perform();
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
  return code;
}

void CurlSmtpClient::Open() {
  try {
    CURLcode code =
        LoginWithToken(settings_, "SMTP", [&](const std::string& bearer) { return Login(bearer); });
    if (code != CURLE_OK) Fail("login", code);
  } catch (...) {
    session_.reset();
    throw;
  }
}

void CurlSmtpClient::Send(const OutgoingMail& mail) {
  if (!session_) throw NetError("SMTP connection is not open");
  BuiltMail built = BuildMail(mail);
  curl_slist* recipients = nullptr;
  for (const std::string& r : built.recipients)
    recipients = curl_slist_append(recipients, ("<" + r + ">").c_str());
  std::string from = "<" + built.sender + ">";
  Upload upload{&built.wire};
  CURL* easy = session_->easy();
  curl_easy_setopt(easy, CURLOPT_URL, ServerAddress().c_str());
  curl_easy_setopt(easy, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(easy, CURLOPT_READFUNCTION, ReadUpload);
  curl_easy_setopt(easy, CURLOPT_READDATA, &upload);
  curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(built.wire.size()));
  trace_.Clear();
  CURLcode code = session_->Perform();
  curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, nullptr);
  curl_easy_setopt(easy, CURLOPT_UPLOAD, 0L);
  curl_easy_setopt(easy, CURLOPT_READDATA, nullptr);
  curl_slist_free_all(recipients);
  if (code != CURLE_OK) Fail("send", code);
}

void CurlSmtpClient::Close() {
  // Dropping the session sends QUIT on a connection that is still up.
  session_.reset();
}

}  // namespace net
