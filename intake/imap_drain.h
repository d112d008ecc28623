// The lab mailbox over IMAP: one session drains [LabMail] Folder. Each
// message is fetched and handled as the POP3 drain handles one, and noted in
// the intake ledger under its folder's UIDVALIDITY and UID, with its digest
// and where it goes. Once the ledger and what the messages became are on
// disk (where the POP3 drain's QUIT deletes), the session moves them to
// [LabMail] ProcessedFolder, or RejectedFolder for one from a refused sender
// or recognised by no handler, or deletes them where no folder is named.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "datafolder/service_log.h"
#include "intake/context.h"
#include "intake/intake_service.h"
#include "intake/mail_loop.h"
#include "net/clients.h"

namespace intake {

// Drains the folder in one session of `imap`. A server failure ends the
// session, logged, not the tick. `refused` keeps, by ImapKey, the messages
// the drain must not read while they stay in the folder.
Outcome DrainImapFolder(const Context& ctx, net::ImapClient& imap, const ReceiptSender& sendReceipt,
                        RefusedMails& refused);
// The lab mailbox's drain by [LabMail] Protocol: DrainImapFolder, or the
// POP3 drain (DrainMailbox).
Outcome DrainLabMailbox(const Context& ctx, net::PopClient& pop, net::ImapClient& imap,
                        const ReceiptSender& sendReceipt, RefusedMails& refused);

// The commands that take these messages out of the folder, to `folder` or
// nowhere (empty), by what the server offers: MOVE; else COPY, \Deleted
// and UID EXPUNGE; without UIDPLUS only the \Deleted flag, since a plain
// EXPUNGE would remove whatever any other client had flagged.
void RemoveMessages(net::ImapClient& imap, const net::ImapOffers& offers,
                    const std::vector<std::uint32_t>& uids, const std::string& folder);

// What removing a handled message comes to on a server that offers these,
// for --check-config and the start's note: empty where it is as asked.
std::string RemovalNote(const net::ImapOffers& offers);

// The folder had no token to log in with: logged once, under the key of the
// session's failures.
void ReportImapTokenFailure(datafolder::ServiceLog& log, const std::exception& failure);

}  // namespace intake
