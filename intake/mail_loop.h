// The mail loop: one POP3 session that drains the lab mailbox, each message
// retrieved, handled and marked for deletion in turn.
#pragma once

#include <exception>

#include "datafolder/service_log.h"
#include "intake/context.h"
#include "intake/intake_service.h"
#include "net/clients.h"

namespace intake {

// Drains the mailbox in one session of `pop`. A server failure ends the
// session, logged, not the tick. Returns what the session did: the mails
// handled, the failures, the messages left on the server and what their
// handling did.
Outcome DrainMailbox(const Context& ctx, net::PopClient& pop, const ReceiptSender& sendReceipt);

// The lab mailbox had no token to log in with: logged once, under the key of
// the session's failures.
void ReportPopTokenFailure(datafolder::ServiceLog& log, const std::exception& failure);

}  // namespace intake
