// Received mail as the intake handlers see it.
#pragma once

#include <string>
#include <vector>

namespace net {

struct MailAttachment {
  std::string fileName;  // decoded, exactly as the sender named it
  std::string bytes;     // decoded content
};

struct ReceivedMail {
  std::string subject;  // decoded
  std::string from;     // the From address, without display name
  // The plain-text body as lines, each followed by CR LF.
  std::string text;
  std::vector<MailAttachment> attachments;
  // Headers that mark automatic or bulk mail (RFC 3834).
  std::string autoSubmitted;
  std::string listId;
  std::string precedence;
  std::string returnPath;
  bool hasReturnPath = false;
};

// Parses raw RFC 5322 bytes; throws std::runtime_error when they are not a
// message at all.
ReceivedMail ParseMail(const std::string& raw);

}  // namespace net
