// SMTP on libcurl: one connection from Open to Close, any number of
// messages sent over it.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

#include "net/clients.h"
#include "net/smtp_failure.h"

namespace net {

class CurlSession;

class CurlSmtpClient : public SmtpClient {
 public:
  // TLS starts with the connection on this port (SMTPS), elsewhere by
  // STARTTLS.
  explicit CurlSmtpClient(int implicitTlsPort = 465);
  ~CurlSmtpClient() override;

  void Configure(const ServerSettings& settings) override;
  void Open() override;
  // The kind of a failure comes from the command the server refused
  // (ClassifySmtpFailure).
  void Send(const OutgoingMail& mail) override;
  void Close() override;

 private:
  std::string ServerAddress() const;
  // A fresh connection, logged in with `bearer` or else the password.
  CURLcode Login(const std::string& bearer);
  Failure FailureOf(const std::string& what, CURLcode code) const;
  [[noreturn]] void Fail(const std::string& what, int code);

  int implicitTlsPort_;
  ServerSettings settings_;
  std::unique_ptr<CurlSession> session_;
  SmtpTrace trace_;  // of the transfer in progress, fed by libcurl's debug callback
};

}  // namespace net
