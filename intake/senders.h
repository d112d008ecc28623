// Which senders the mail intake listens to, and which it answers.
#pragma once

#include <string>

#include "net/mime.h"

namespace intake {

// `allowed` is a comma-separated list of addresses and "@domain" entries,
// compared without regard to case; an empty list accepts every sender.
bool SenderAllowed(const std::string& from, const std::string& allowed);

// An automatic reply must not answer automatic or list mail, a message
// without a return path, or ourselves (RFC 3834), or two robots can mail
// each other forever.
bool ReceiptAllowed(const net::ReceivedMail& mail, const std::string& ownAddress);

}  // namespace intake
