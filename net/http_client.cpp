/*
 * Posts forms over HTTPS with libcurl, each call in a session of its own that ends with the call.
 * Post and PostForm share Perform, which sets the options and fills an HttpAnswer. They differ in
 * what they report: Post turns the curl result and the HTTP status into an outcome, while PostForm
 * returns the answer whatever its status and throws NetError when the transfer fails. Reach only
 * connects. The CA file and timeout stored by Configure apply to each of them.
 */
#include "net/http_client.h"

#include <curl/curl.h>

#include "net/curl_session.h"
#include "net/failure_text.h"

namespace net {
namespace {

constexpr const char* kUserAgent = "Karrowin 4 Data Manager";

// A failure before the TLS session with the server stood (name lookup,
// refused or timed-out connection, a certificate that does not verify) is
// a connect error; anything after it is a transfer error.
HttpOutcome FailureOutcome(CURL* easy, CURLcode code) {
  if (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT)
    return HttpOutcome::ConnectError;
  // libcurl gives the microseconds until the TLS handshake was done, or 0 if it never was. A
  // timeout with 0 here is thus a ConnectError, the same timeout with 80000 a TransferError.
  curl_off_t established = 0;
  curl_easy_getinfo(easy, CURLINFO_APPCONNECT_TIME_T, &established);
  return established > 0 ? HttpOutcome::TransferError : HttpOutcome::ConnectError;
}

}  // namespace

void CurlHttpClient::Configure(const std::string& caFile, int timeoutSeconds) {
  caFile_ = caFile;
  timeoutSeconds_ = timeoutSeconds;
}

CURLcode CurlHttpClient::Perform(CurlSession& session, const std::string& url,
                                 const std::string& formBody, HttpAnswer& answer) const {
  CURL* easy = session.easy();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
  ApplyVerifiedTls(easy, caFile_);
  ApplyTimeouts(easy, timeoutSeconds_);
  // libcurl keeps this pointer and does not copy the body, so formBody must stay alive and
  // unchanged until Perform returns. The size is given as well, so a zero byte does not cut the
  // body short.
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, formBody.c_str());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(formBody.size()));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, AppendToString);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer.body);
  CURLcode code = session.Perform();
  // After a failure the status is left as it was, while the body may already hold part of an
  // answer; callers go by the code first.
  if (code == CURLE_OK) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
  return code;
}

HttpOutcome CurlHttpClient::Post(const std::string& url, const std::string& formBody,
                                 std::string* answer) {
  CurlSession session;
  HttpAnswer reply;
  answer->clear();
  CURLcode code = Perform(session, url, formBody, reply);
  // The caller's string stays empty here; with any HTTP status, 404 included, it receives the
  // body.
  if (code != CURLE_OK) return FailureOutcome(session.easy(), code);
  *answer = std::move(reply.body);
  if (reply.status == 404) return HttpOutcome::NotFound;
  if (reply.status < 200 || reply.status > 299) return HttpOutcome::TransferError;
  return HttpOutcome::Done;
}

void CurlHttpClient::Reach(const std::string& url) {
  CurlSession session;
  CURL* easy = session.easy();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  ApplyVerifiedTls(easy, caFile_);
  ApplyTimeouts(easy, timeoutSeconds_);
  // libcurl stops after the TCP connection and the TLS handshake: the certificate is checked, but
  // no HTTP request is sent.
  curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L);
  const CURLcode code = session.Perform();
  if (code != CURLE_OK) throw NetError(session.ErrorText(code));
}

HttpAnswer CurlHttpClient::PostForm(const std::string& url, const std::string& formBody) {
  CurlSession session;
  HttpAnswer answer;
  CURLcode code = Perform(session, url, formBody, answer);
  // A 404 or 500 is an answer too, so the caller has to look at the status.
  if (code == CURLE_OK) return answer;
  // The caller names the server; the text says what failed, without times.
  Failure failure{Step::Command, "the request", "", "", CauseOf(code, timeoutSeconds_)};
  ConnectionFailure(FactsOf(session.easy(), code, timeoutSeconds_), &failure);
  throw NetError(StepText(failure));
}

}  // namespace net
