// Why an SMTP exchange failed, from what was said on the wire: the command
// the server refused and its reply code, as libcurl's debug trace shows
// them. libcurl's error texts are not read for this: they name neither the
// command nor always the code, and they change between versions.
#pragma once

#include <string>
#include <string_view>

#include "net/clients.h"
#include "net/failure_text.h"

namespace net {

// The refusal that ended an exchange.
struct SmtpRefusal {
  // The verb of the command the server refused ("RCPT", "AUTH"...); empty
  // when it refused the connection in its greeting.
  std::string command;
  int reply = 0;        // 4xx or 5xx; 0: nothing was refused (see Classify)
  std::string status;   // the enhanced status code ("5.1.1"), when given
  std::string line;     // the server's reply line
  std::string address;  // of the MAIL FROM or RCPT TO refused
};

// Fed with the lines of one transfer's debug trace; keeps the first refusal.
// Only command verbs are kept: the lines that answer an AUTH challenge carry
// the credentials and are never looked at.
class SmtpTrace {
 public:
  void Clear() { *this = SmtpTrace(); }
  void Sent(std::string_view line);      // CURLINFO_HEADER_OUT
  void Received(std::string_view line);  // CURLINFO_HEADER_IN
  const SmtpRefusal& refusal() const { return refusal_; }
  // The server said something: the connection got as far as a greeting.
  bool answered() const { return answered_; }

 private:
  std::string command_;  // the last command sent
  std::string address_;  // its address, for MAIL FROM and RCPT TO
  bool answered_ = false;
  bool challenged_ = false;  // the last reply was a 334 challenge
  SmtpRefusal refusal_;
};

// Route: no refusal came (cannot connect, TLS, time-out, the server gone),
// the server is closing (421), or it refused the greeting, EHLO, STARTTLS,
// the login or the sender (MAIL FROM): every message would fail alike.
// Temporary / Permanent: a 4xx / 5xx to RCPT TO or DATA concerns this
// recipient or message alone.
FailureKind ClassifySmtpFailure(const SmtpRefusal& refusal);

// The step a refusal ended, with the server's reply line: the greeting,
// STARTTLS, the login, the sender, a recipient, the data, or another
// command.
Failure RefusalFailure(const SmtpRefusal& refusal);

}  // namespace net
