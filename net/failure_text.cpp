#include "net/failure_text.h"

#include <openssl/x509.h>

#include <cerrno>
#include <cstring>

namespace net {
namespace {

// A reply line as it stands, without its line break, and within bounds.
std::string ReplyLine(std::string reply) {
  while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) reply.pop_back();
  if (reply.size() > 200) reply = reply.substr(0, 200) + "...";
  return reply;
}

// ": <reply>" or " (<cause>)" when the server said nothing.
std::string Said(const Failure& f) {
  if (!f.reply.empty()) return ": " + ReplyLine(f.reply);
  if (!f.cause.empty()) return " (" + f.cause + ")";
  return "";
}

std::string ConnectCause(long osErrno) {
  switch (osErrno) {
    case ECONNREFUSED:
      return "connection refused";
    case EHOSTUNREACH:
    case ENETUNREACH:
      return "no route to the host";
    case ETIMEDOUT:
      return "timed out";
    case 0:
      return "connection failed";
    default:
      return std::strerror(static_cast<int>(osErrno));
  }
}

bool TlsCode(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string FailureText(const std::string& protocol, const std::string& server, const Failure& f) {
  return protocol + " server " + server + ": " + StepText(f);
}

std::string StepText(const Failure& f) {
  std::string what;
  switch (f.step) {
    case Step::Connect:
      what = "cannot connect (" + f.cause + ")";
      break;
    case Step::Tls:
      what = "TLS failed (" + f.cause + ")";
      break;
    case Step::Greeting:
      what = f.reply.empty() ? "no greeting (" + f.cause + ")" : "greeting refused" + Said(f);
      break;
    case Step::StartTls:
      what = "STARTTLS refused" + Said(f);
      break;
    case Step::Login:
      what = "login refused" + Said(f);
      break;
    case Step::Sender:
      what = "sender " + f.address + " refused" + Said(f);
      break;
    case Step::Recipient:
      what = "recipient " + f.address + " refused" + Said(f);
      break;
    case Step::Data:
      what = "message data refused" + Said(f);
      break;
    case Step::Command:
      what = f.command + " failed" + Said(f);
      break;
  }
  return what;
}

ConnectionFacts FactsOf(CURL* easy, CURLcode code, int timeoutSeconds) {
  ConnectionFacts facts;
  facts.code = code;
  facts.timeoutSeconds = timeoutSeconds > 0 ? timeoutSeconds : 60;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &facts.osErrno);
  curl_off_t connect = 0;
  curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect);
  facts.connected = connect > 0;
  curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &facts.verifyResult);
  return facts;
}

bool ConnectionFailure(const ConnectionFacts& facts, Failure* failure) {
  if (facts.code == CURLE_COULDNT_RESOLVE_HOST) {
    *failure = {Step::Connect, "", "", "", "name not found"};
    return true;
  }
  if (facts.code == CURLE_COULDNT_CONNECT && !facts.connected) {
    *failure = {Step::Connect, "", "", "", ConnectCause(facts.osErrno)};
    return true;
  }
  if (facts.code == CURLE_OPERATION_TIMEDOUT && !facts.connected) {
    *failure = {Step::Connect, "", "", "", CauseOf(facts.code, facts.timeoutSeconds)};
    return true;
  }
  if (!TlsCode(facts.code)) return false;
  std::string cause;
  if (facts.verifyResult != X509_V_OK)
    cause = std::string("certificate not verified: ") +
            X509_verify_cert_error_string(facts.verifyResult);
  else if (facts.code == CURLE_PEER_FAILED_VERIFICATION)
    cause = "the certificate does not name the host";  // the chain itself verified
  else
    cause = CauseOf(facts.code, facts.timeoutSeconds);
  *failure = {Step::Tls, "", "", "", cause};
  return true;
}

std::string CauseOf(CURLcode code, int timeoutSeconds) {
  if (code == CURLE_OPERATION_TIMEDOUT)
    return "no answer within " + std::to_string(timeoutSeconds) + " s";
  return curl_easy_strerror(code);
}

}  // namespace net
