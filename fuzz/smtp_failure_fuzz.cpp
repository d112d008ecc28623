// The SMTP failure classifier on an arbitrary exchange: the reply lines are
// whatever the server (or something posing as it) sent. Each input line is
// one trace line, sent (starting with '>') or received. The refusal kept is
// a line the server sent; a message is given up on (Permanent) only for a
// 5xx to its recipient or its data; the text for the log stays about the
// size of what the server said.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/failure_text.h"
#include "net/smtp_failure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  net::SmtpTrace trace;
  std::string received;  // every line received, each ending in '\n'
  for (size_t start = 0; start < input.size();) {
    size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view line = input.substr(start, end - start);
    if (!line.empty() && line[0] == '>') {
      trace.Sent(line.substr(1));
    } else {
      trace.Received(line);
      received.append(line).push_back('\n');
    }
    start = end + 1;
  }

  const net::SmtpRefusal& refusal = trace.refusal();
  if (refusal.reply != 0) {
    if (refusal.reply < 400 || refusal.reply > 999 || !trace.answered()) __builtin_trap();
    if (received.find(refusal.line) == std::string::npos) __builtin_trap();
    if (refusal.status.size() > refusal.line.size()) __builtin_trap();
    if (!refusal.status.empty() && refusal.line.find(refusal.status) != 4) __builtin_trap();
  } else if (!refusal.line.empty() || !refusal.command.empty()) {
    __builtin_trap();
  }
  for (char c : refusal.command)
    if (c < 'A' || c > 'Z') __builtin_trap();
  if (refusal.command.size() + refusal.address.size() > input.size()) __builtin_trap();

  const net::FailureKind kind = net::ClassifySmtpFailure(refusal);
  const bool messageAlone = (refusal.command == "RCPT" || refusal.command == "DATA") &&
                            refusal.reply != 421 && refusal.reply != 0;
  if ((kind != net::FailureKind::Route) != messageAlone) __builtin_trap();
  if (kind == net::FailureKind::Permanent && refusal.reply < 500) __builtin_trap();

  const net::Failure failure = net::RefusalFailure(refusal);
  const std::string text = net::FailureText("SMTP", "mail.example.test:25", failure);
  if (text.size() >
      256 + 2 * (refusal.line.size() + refusal.address.size() + refusal.command.size()))
    __builtin_trap();
  return 0;
}
