#include "intake/senders.h"

#include <cctype>

namespace intake {

namespace {

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The keyword of a header value that may carry parameters ("no; x=y").
std::string Keyword(const std::string& value) {
  std::string trimmed = Trim(value);
  return LowerCase(Trim(trimmed.substr(0, trimmed.find(';'))));
}

}  // namespace

bool SenderAllowed(const std::string& from, const std::string& allowed) {
  const std::string sender = LowerCase(Trim(from));
  bool anyEntry = false;
  size_t begin = 0;
  while (begin <= allowed.size()) {
    size_t comma = allowed.find(',', begin);
    if (comma == std::string::npos) comma = allowed.size();
    const std::string entry = LowerCase(Trim(allowed.substr(begin, comma - begin)));
    begin = comma + 1;
    if (entry.empty()) continue;
    anyEntry = true;
    if (entry[0] == '@' ? EndsWith(sender, entry) : sender == entry) return true;
  }
  return !anyEntry;
}

bool ReceiptAllowed(const net::ReceivedMail& mail, const std::string& ownAddress) {
  const std::string autoSubmitted = Keyword(mail.autoSubmitted);
  if (!autoSubmitted.empty() && autoSubmitted != "no") return false;
  if (!Trim(mail.listId).empty()) return false;
  const std::string precedence = Keyword(mail.precedence);
  if (precedence == "bulk" || precedence == "list" || precedence == "junk") return false;
  if (mail.hasReturnPath) {
    std::string path = Trim(mail.returnPath);
    if (path.size() >= 2 && path.front() == '<' && path.back() == '>')
      path = Trim(path.substr(1, path.size() - 2));
    if (path.empty()) return false;
  }
  const std::string own = LowerCase(Trim(ownAddress));
  return own.empty() || LowerCase(Trim(mail.from)) != own;
}

}  // namespace intake
