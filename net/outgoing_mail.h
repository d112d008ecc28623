// Outgoing mail in its wire form, built with GMime so that every header
// value is encoded by the library and no text can add a header line.
#pragma once

#include <string>
#include <vector>

#include "net/clients.h"

namespace net {

struct BuiltMail {
  std::string sender;                   // envelope sender; empty gives <>
  std::vector<std::string> recipients;  // envelope recipients
  std::string wire;                     // the message, lines ended by CR LF
};

// A UTF-8 text body (every line break CR LF on the wire, text that is not
// UTF-8 read as Windows-1252), RFC 2047 subject, each attachment as a named
// part, Date, Message-Id and the product as mail agent. Throws a NetError:
// Permanent when there is no usable recipient address, Route when the
// sender address is not usable.
BuiltMail BuildMail(const OutgoingMail& mail);

}  // namespace net
