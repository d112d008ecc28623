// The error texts of the POP3, FTP and SMTP clients. A session goes through
// its steps in one order (connect, TLS, greeting, STARTTLS, login, then the
// commands: for SMTP the sender, the recipients and the data), and a text
// names the step that failed, with the server's own reply line wherever
// there is one: "SMTP server mail.example.com:587: recipient
// jane@example.com refused: 550 5.1.1 No such user". libcurl's own phrases
// come in only where nothing better is known. The texts hold no times, so
// a failure that lasts reads the same at every attempt and is logged once.
#pragma once

#include <curl/curl.h>

#include <string>

namespace net {

enum class Step { Connect, Tls, Greeting, StartTls, Login, Sender, Recipient, Data, Command };

struct Failure {
  Step step = Step::Command;
  std::string command;  // Step::Command: what was asked ("RETR 3", "download of a.xml")
  std::string address;  // Step::Sender, Step::Recipient
  std::string reply;    // the server's reply line; empty when none came
  std::string cause;    // when no reply says it: "connection refused", ...
};

// "<protocol> server <host:port>: <what failed>".
std::string FailureText(const std::string& protocol, const std::string& server,
                        const Failure& failure);
// What failed alone: "cannot connect (connection refused)".
std::string StepText(const Failure& failure);

// What libcurl tells of a failed transfer's connection.
struct ConnectionFacts {
  CURLcode code = CURLE_OK;
  long osErrno = 0;        // of the failed connect
  bool connected = false;  // the TCP connection stood
  long verifyResult = 0;   // the certificate check's X509 result; 0: passed or not made
  int timeoutSeconds = 60;
};
ConnectionFacts FactsOf(CURL* easy, CURLcode code, int timeoutSeconds);

// A failure to connect or of TLS, as the facts show it; false when the
// connection and its TLS stood, so a later step failed.
bool ConnectionFailure(const ConnectionFacts& facts, Failure* failure);

// "no answer within 60 s" for a time-out, else libcurl's generic text for
// the code (not its detail, which names times).
std::string CauseOf(CURLcode code, int timeoutSeconds);

}  // namespace net
