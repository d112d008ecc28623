// The one way the service sends mail: notifications, forwarded schedules
// and lab receipts.
#pragma once

#include <string>
#include <vector>

#include "dispatch/context.h"
#include "net/mime.h"

namespace dispatch {

// Sends one message from the SMTP account, in a connection of its own.
// Throws a net::NetError; a Route one also for every later message of the
// tick, which is not tried. `autoSubmitted`: the message's Auto-Submitted
// header ("auto-replied" for an answer to a sender); empty: none.
void SendEmail(const Context& ctx, const std::string& recipient, const std::string& subject,
               const std::string& body, std::vector<net::MailAttachment> attachments = {},
               const std::string& autoSubmitted = "");

}  // namespace dispatch
