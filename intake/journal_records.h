// What the intake tells the intake journal (stores/intake_journal.h) of each
// report: the mail and FTP intake build a report's record from its server's
// id and its bytes, add what its handling found, and write it where the
// intake ledger notes the report handled, before the report leaves its
// server. A report left on its server is told once, whatever it waits for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "intake/context.h"
#include "intake/intake_ledger.h"
#include "intake/sender_answer.h"
#include "stores/intake_journal.h"

namespace intake {

stores::JournalBounds JournalBoundsOf(const config::SPrefs& prefs);

// A mail's record: `base` (what its handling found, HandledMessage's
// record) with the moment, the server's id of the mail (its UIDL, or what
// the mailbox names it by), its size (-1: not known) and the SHA-256 of its
// bytes (empty: not fetched).
stores::JournalRecord MailRecord(const Context& ctx, const std::string& id, std::int64_t size,
                                 const std::string& digest, stores::JournalRecord base = {});
// The same for a file of the FTP server's folder (`remoteFolder`,
// "Uploads/Samples").
stores::JournalRecord FtpRecord(const Context& ctx, const std::string& remoteFolder,
                                const std::string& name, std::int64_t size,
                                const std::string& digest);
// The digest of an intake ledger entry ("pop\t<UIDL>\t<digest>"...).
std::string DigestOfEntry(const std::string& entry);
// The digest of the report the ledger keeps aside under an entry that
// begins with `prefix` ("pop\t<UIDL>\t"), so that its record and the one
// of its handling once released name the same report; empty when none.
std::string AsideDigest(const IntakeLedger& ledger, const std::string& prefix);

// Tells the journal of a report handled (a report handled again after a
// crash: again; the reader keeps the later record), at the intake ledger's
// durable point. With `keepCopy`, its bytes `raw` are kept first (synced),
// under the name the record gives. False when that copy could not be kept:
// the report must then stay on its server, and the journal is told so.
// An `answer` the mail asks for is kept in the journal next, to go out with
// SendWaitingAnswers.
bool JournalHandled(const Context& ctx, stores::JournalRecord record, std::string_view raw = {},
                    bool keepCopy = false, const std::optional<SenderAnswer>& answer = {});
// Tells the journal, once, of a report that stays on its server and why.
void JournalKept(const Context& ctx, stores::JournalRecord record, const std::string& why);

}  // namespace intake
