// The mail loop: one POP3 session that drains the lab mailbox, each message
// retrieved, handled and marked for deletion in turn.
#pragma once

#include <exception>
#include <map>
#include <string>

#include "datafolder/service_log.h"
#include "intake/context.h"
#include "intake/intake_service.h"
#include "net/clients.h"

namespace intake {

// Messages the mail loop found it must not read (too many MIME parts), by
// UIDL, and why: while they stay on the server they are not fetched again.
// Kept by the caller from one session to the next.
using RefusedMails = std::map<std::string, std::string>;

// Drains the mailbox in one session of `pop`. A server failure ends the
// session, logged, not the tick. Returns what the session did: the mails
// handled, the failures, the messages left on the server and what their
// handling did.
Outcome DrainMailbox(const Context& ctx, net::PopClient& pop, const ReceiptSender& sendReceipt,
                     RefusedMails& refused);

// The lab mailbox had no token to log in with: logged once, under the key of
// the session's failures.
void ReportPopTokenFailure(datafolder::ServiceLog& log, const std::exception& failure);

}  // namespace intake
