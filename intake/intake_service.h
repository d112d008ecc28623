// The intake's frame: what happens to one retrieved message, and the pieces
// the mail and FTP intake share: the store's sync before reports leave their
// servers, the intake ledger's problems and the log entries of failures.
#pragma once

#include <functional>
#include <string>

#include "datafolder/service_log.h"
#include "intake/context.h"
#include "intake/intake_ledger.h"
#include "intake/lab_messages.h"
#include "intake/sender_answer.h"
#include "net/mime.h"
#include "stores/intake_journal.h"

namespace intake {

// Sends the receipt a lab report asks for, once the report is kept; returns
// what sending it did.
using ReceiptSender = std::function<Outcome(const LabReceipt& receipt)>;

struct HandledMessage {
  bool handled = false;  // false: the message must stay on its server
  Outcome outcome;
  // What the journal is told of it (the caller adds the server's id, the
  // size and the digest): its sender and subject, what it was recognised
  // as and turned into, and its outcome.
  stores::JournalRecord record;
  // Its bytes are kept before it leaves its server: no handler recognised
  // it, or its sender is refused.
  bool keepCopy = false;
  // The answer it asks for ([LabMail] ReplyOnProblem).
  std::optional<SenderAnswer> answer;
};

// Files the attachments of `mail`, runs the five handlers on it and, once it
// is kept, hands the receipt it asks for to `sendReceipt`.
HandledMessage HandleRetrievedMessage(const Context& ctx, const net::ReceivedMail& mail,
                                      const ReceiptSender& sendReceipt);

// Puts what the intake wrote (files, folder entries, the intake ledger) on
// disk in one go, before reports leave their servers: writes while a report
// is handled are not synced one by one. False, logged, when it cannot.
bool SyncStore(const Context& ctx);

void KeepIntakeLedger(datafolder::ServiceLog& log, const IntakeLedger& ledger, Dropped dropped);

// A report kept aside (see intake_ledger.h) stays on its server, listed
// with the others left there; the log named it once, at the start that kept
// it aside.
void KeepAside(const std::string& report, Outcome& outcome);

// At start: the reports that the process died while handling get one more
// try, and those it died on twice in a row are kept aside; one log entry
// each.
void NoteIntakeDeaths(platform::FileSystem& files, datafolder::ServiceLog& log,
                      const std::string& datastoreDir);

// One failure entry with the date and time, outside text made safe; the
// caller counts it.
void LogIntake(datafolder::ServiceLog& log, const std::string& category, const std::string& text);

// Called inside a catch block: logs the failure of a mail handler that
// ended it.
void MailHandlerFailed(const Context& ctx, const net::ReceivedMail& mail, const char* handler,
                       Outcome& outcome);

// The text of the exception being handled; call only inside a catch block.
std::string CurrentFailure();

}  // namespace intake
