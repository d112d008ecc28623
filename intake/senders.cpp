/*
 * Decides from header values alone whether a sender is accepted and whether a message may be
 * answered, comparing text after trimming and lower-casing it.
 */
#include "intake/senders.h"

#include "platform/strings.h"

namespace intake {

namespace {

using platform::Lower;
using platform::Trim;

// The keyword of a header value that may carry parameters ("no; x=y").
std::string Keyword(const std::string& value) {
  // Without a semicolon, find gives npos and substr keeps the whole value; "No ; x=y" becomes
  // "no".
  const std::string_view trimmed = Trim(value);
  return Lower(Trim(trimmed.substr(0, trimmed.find(';'))));
}

}  // namespace

bool SenderAllowed(const std::string& from, const std::string& allowed) {
  const std::string sender = Lower(Trim(from));
  bool anyEntry = false;
  size_t begin = 0;
  // With <=, an empty list still gets one pass; setting begin past the last comma or the end
  // finishes the loop.
  while (begin <= allowed.size()) {
    size_t comma = allowed.find(',', begin);
    if (comma == std::string::npos) comma = allowed.size();
    const std::string entry = Lower(Trim(std::string_view(allowed).substr(begin, comma - begin)));
    begin = comma + 1;
    if (entry.empty()) continue;
    anyEntry = true;
    if (entry[0] == '@' ? sender.ends_with(entry) : sender == entry) return true;
  }
  // A list of blanks and commas has no entries and accepts everyone.
  return !anyEntry;
}

bool ReceiptAllowed(const net::ReceivedMail& mail, const std::string& ownAddress) {
  const std::string autoSubmitted = Keyword(mail.autoSubmitted);
  if (!autoSubmitted.empty() && autoSubmitted != "no") return false;
  if (!Trim(mail.listId).empty()) return false;
  const std::string precedence = Keyword(mail.precedence);
  if (precedence == "bulk" || precedence == "list" || precedence == "junk") return false;
  // Tells a missing header, which is allowed, from an empty path such as "<>".
  if (mail.hasReturnPath) {
    std::string_view path = Trim(mail.returnPath);
    if (path.size() >= 2 && path.front() == '<' && path.back() == '>')
      path = Trim(path.substr(1, path.size() - 2));
    if (path.empty()) return false;
  }
  const std::string own = Lower(Trim(ownAddress));
  return own.empty() || Lower(Trim(mail.from)) != own;
}

}  // namespace intake
