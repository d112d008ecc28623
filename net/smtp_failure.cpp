/*
 * Turns the lines of an SMTP exchange into the first refusal and judges what it means for
 * delivery. Sent remembers the latest verb, and Received pairs it with the first reply of 400 or
 * above. ClassifySmtpFailure and RefusalText then work from that record alone, so the trace must
 * be cleared between transfers.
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
    // Each part needs one to three digits: "5.1.1 Mailbox" gives "5.1.1", while "4.3 later" stops
    // at the space after the 3, where a dot is due, and gives "".
    size_t digits = 0;
    while (n < text.size() && IsDigit(text[n]) && digits < 3) ++n, ++digits;
    if (digits == 0) return {};
    if (part < 2) {
      if (n >= text.size() || text[n] != '.') return {};
      ++n;
    }
  }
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
}

void SmtpTrace::Received(std::string_view line) {
  if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2])) return;
  const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  // Set anew by each valid reply, so the 535 that ends a login lifts the block and the next
  // command is recorded again.
  challenged_ = code == 334;
  if (code < 400 || refusal_.reply != 0) return;
  refusal_.command = command_;
  refusal_.reply = code;
  // Skips the code and the character after it, a space or the '-' of a multi-line reply.
  if (line.size() > 4) refusal_.status = EnhancedStatus(line.substr(4));
}

FailureKind ClassifySmtpFailure(const SmtpRefusal& refusal) {
  if (refusal.reply == 0 || refusal.reply == 421) return FailureKind::Route;
  if (refusal.command != "RCPT" && refusal.command != "DATA") return FailureKind::Route;
  return refusal.reply >= 500 ? FailureKind::Permanent : FailureKind::Temporary;
}

std::string RefusalText(const SmtpRefusal& refusal) {
  if (refusal.reply == 0) return {};
  std::string text = (refusal.command.empty() ? std::string("greeting") : refusal.command) +
                     " refused with " + std::to_string(refusal.reply);
  if (!refusal.status.empty()) text += " " + refusal.status;
  return text;
}

}  // namespace net
