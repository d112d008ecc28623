/*
 * Reduces an SMTP dialogue to the first refusal in it and sorts that refusal by kind and step.
 * Sent remembers the latest verb and address, and Received copies them into the refusal when a
 * code of 400 or more comes, so lines must be fed in wire order. ClassifySmtpFailure and
 * RefusalFailure read the finished refusal only.
 */
#include "net/smtp_failure.h"

#include <cctype>

namespace net {
namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// "5.1.1" at the start of `text`, or "".
std::string EnhancedStatus(std::string_view text) {
  size_t n = 0;
  for (int part = 0; part < 3; ++part) {
    size_t digits = 0;
    while (n < text.size() && IsDigit(text[n]) && digits < 3) ++n, ++digits;
    if (digits == 0) return {};
    if (part < 2) {
      if (n >= text.size() || text[n] != '.') return {};
      ++n;
    }
  }
  // The third part must end the word: "5.1.1234" stops after 123, and the 4 left over rejects it.
  if (n < text.size() && text[n] != ' ' && text[n] != '\r' && text[n] != '\n') return {};
  return std::string(text.substr(0, n));
}

}  // namespace

void SmtpTrace::Sent(std::string_view line) {
  // An answer to a login challenge: credentials, not a command.
  if (challenged_) return;
  size_t end = 0;
  while (end < line.size() && std::isalpha(static_cast<unsigned char>(line[end]))) ++end;
  command_.clear();
  for (size_t i = 0; i < end; ++i)
    command_ += static_cast<char>(std::toupper(static_cast<unsigned char>(line[i])));
  // Emptied for each command, so a refused DATA does not carry the address of the RCPT before it.
  address_.clear();
  const size_t open = line.find('<'), close = line.find('>', open);
  if ((command_ == "MAIL" || command_ == "RCPT") && open != std::string_view::npos &&
      close != std::string_view::npos)
    address_ = std::string(line.substr(open + 1, close - open - 1));
}

void SmtpTrace::Received(std::string_view line) {
  if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2])) return;
  const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  answered_ = true;
  // Each valid reply sets this anew, so after a 535 the next line sent is read as a command again.
  challenged_ = code == 334;
  if (code < 400 || refusal_.reply != 0) return;
  refusal_.command = command_;
  refusal_.reply = code;
  // Index 4 is past the code and its separator, a space or the hyphen of a continued reply.
  if (line.size() > 4) refusal_.status = EnhancedStatus(line.substr(4));
  refusal_.line = std::string(line);
  while (!refusal_.line.empty() && (refusal_.line.back() == '\n' || refusal_.line.back() == '\r'))
    refusal_.line.pop_back();
  refusal_.address = address_;
}

FailureKind ClassifySmtpFailure(const SmtpRefusal& refusal) {
  if (refusal.reply == 0 || refusal.reply == 421) return FailureKind::Route;
  if (refusal.command != "RCPT" && refusal.command != "DATA") return FailureKind::Route;
  return refusal.reply >= 500 ? FailureKind::Permanent : FailureKind::Temporary;
}

Failure RefusalFailure(const SmtpRefusal& refusal) {
  Failure f;
  f.reply = refusal.line;
  f.address = refusal.address;
  const std::string& c = refusal.command;
  f.step = c.empty() || c == "EHLO" || c == "HELO" ? Step::Greeting
           : c == "STARTTLS"                       ? Step::StartTls
           : c == "AUTH"                           ? Step::Login
           : c == "MAIL"                           ? Step::Sender
           : c == "RCPT"                           ? Step::Recipient
           : c == "DATA"                           ? Step::Data
                                                   : Step::Command;
  if (f.step == Step::Command) f.command = c;
  return f;
}

}  // namespace net
