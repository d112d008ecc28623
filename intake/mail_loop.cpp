#include "intake/mail_loop.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "datafolder/problem_kinds.h"
#include "intake/intake_ledger.h"
#include "intake/journal_records.h"
#include "net/mime_shape.h"

namespace intake {

namespace {

// Named by its UIDL where there is one: its number changes as the messages
// before it leave the mailbox.
std::string MessageName(int counter, const std::string& uidl) {
  return uidl.empty() ? "Message " + std::to_string(counter) : "The message of UIDL " + uidl;
}
std::string MessageKey(int counter, const std::string& uidl) {
  return uidl.empty() ? std::to_string(counter) : uidl;
}

// A message above [Other] MaxReportMB stays on the server, named once in the
// log: its size comes from the session's one LIST, so it is never fetched.
bool TooLargeToRetrieve(const Context& ctx, net::PopClient& pop, int counter,
                        const std::string& uidl, Outcome& outcome) {
  const std::int64_t size = pop.MessageSize(counter);
  if (size <= config::MaxReportBytes(ctx.prefs)) return false;
  const std::string name = MessageName(counter, uidl);
  ctx.log.ReportProblem("pop", datafolder::problem::kTooLarge.Key(MessageKey(counter, uidl)),
                        name + " is " + std::to_string(size) +
                            " bytes, more than [Other] MaxReportMB=" +
                            std::to_string(ctx.prefs.MaxReportMB) + "; it stays on the server");
  outcome.Keep(name, "it is larger than [Other] MaxReportMB");
  return true;
}

// A message of more parts, or nested deeper, than the MIME parser may build
// a tree of stays on the server like one above MaxReportMB. Counted from its
// bytes, before the parser sees them.
bool TooManyParts(const Context& ctx, int counter, const std::string& uidl, const std::string& raw,
                  RefusedMails& refused, Outcome& outcome) {
  const int maxParts = ctx.prefs.MaxMailParts;
  const std::string why = net::MimeShapeProblem(net::CountMimeShape(raw, maxParts), maxParts);
  if (why.empty()) return false;
  if (!uidl.empty()) refused[uidl] = why;
  const std::string name = MessageName(counter, uidl);
  ctx.log.ReportProblem("pop", datafolder::problem::kTooManyParts.Key(MessageKey(counter, uidl)),
                        name + " is not read: " + why + "; it stays on the server");
  outcome.Keep(name, why);
  return true;
}

// A message found before that must not be read is not fetched again: it
// stays on the server for the same reason.
bool RefusedBefore(const RefusedMails& refused, int counter, const std::string& uidl,
                   Outcome& outcome) {
  const auto before = uidl.empty() ? refused.end() : refused.find(uidl);
  if (before == refused.end()) return false;
  outcome.Keep(MessageName(counter, uidl), before->second);
  return true;
}

}  // namespace

// Each handled message is noted in the intake ledger before it is marked
// for deletion, and the ledger is on disk before QUIT deletes them, with
// what the messages were turned into: if the session or the service (or the
// machine) dies before QUIT, the message is found again in the next session
// and only deleted.
Outcome DrainMailbox(const Context& ctx, net::PopClient& pop, const ReceiptSender& sendReceipt,
                     RefusedMails& refused) {
  Outcome outcome;
  const char* step = "open";
  IntakeLedger ledger(ctx.files, ctx.prefs.DatastoreDir);
  std::vector<std::string> seen;  // the session's UIDLs
  auto ledgerFailed = [&] {
    ctx.log.ReportProblem("error", datafolder::problem::kIntakeLedger.Key(),
                          "Cannot write " + ledger.path() +
                              "; a message handled now is handled again if the service stops "
                              "before the mail server deletes it");
  };

  try {
    pop.Open();
    for (int counter = 1;; ++counter) {
      step = "count";
      const int count = pop.MessageCount();
      if (counter > count) break;
      if (ctx.progress)
        ctx.progress("mail " + std::to_string(counter) + " of " + std::to_string(count), counter);
      step = "retrieve";
      const std::string uidl = pop.Uidl(counter);
      seen.push_back(uidl);
      // What the journal is told of a message that stays on the server: the
      // reason it was just given.
      auto journalKept = [&](const std::string& digest) {
        JournalKept(ctx,
                    MailRecord(ctx, MessageKey(counter, uidl), pop.MessageSize(counter), digest),
                    outcome.keptOnServer.back().second);
      };
      if (ledger.MailKeptAside(uidl)) {
        KeepAside(MessageName(counter, uidl), outcome);
        journalKept(AsideDigest(ledger, kMailEntries + uidl + "\t"));
        continue;
      }
      if (TooLargeToRetrieve(ctx, pop, counter, uidl, outcome) ||
          RefusedBefore(refused, counter, uidl, outcome)) {
        journalKept("");
        continue;
      }
      std::string raw = pop.Retrieve(counter);
      // The next message comes while this one is handled; one above the
      // size limit, or refused before, is never fetched.
      if (counter < count && pop.MessageSize(counter + 1) <= config::MaxReportBytes(ctx.prefs) &&
          (refused.empty() || !refused.count(pop.Uidl(counter + 1))))
        pop.Prefetch(counter + 1);
      const std::string entry = MailEntry(uidl, raw);
      if (ledger.KeptAside(entry)) {
        KeepAside(MessageName(counter, uidl), outcome);
        journalKept(DigestOfEntry(entry));
        continue;
      }
      const bool handledBefore = ledger.Has(entry);
      if (!handledBefore) {
        // From here until the handlers end, a death of the process is laid
        // at this message's door.
        HandlingMark mark(ledger, entry);
        if (!mark.written()) ledgerFailed();
        if (TooManyParts(ctx, counter, uidl, raw, refused, outcome)) {
          journalKept(DigestOfEntry(entry));
          continue;
        }
        net::ReceivedMail mail;
        try {
          mail = net::ParseMail(raw);
        } catch (const std::exception& e) {
          // Not a message at all: leave it on the server for a person to see.
          ctx.log.ReportProblem("pop",
                                datafolder::problem::kMime.Key(std::to_string(counter) + ":" +
                                                               std::to_string(raw.size())),
                                "Message " + std::to_string(counter) +
                                    " could not be read and stays on the server: " + e.what());
          outcome.Keep("Message " + std::to_string(counter),
                       std::string("it cannot be read as a message: ") + e.what());
          journalKept(DigestOfEntry(entry));
          continue;
        }
        const HandledMessage done = HandleRetrievedMessage(ctx, mail, sendReceipt);
        outcome.Add(done.outcome);
        const stores::JournalRecord told =
            MailRecord(ctx, MessageKey(counter, uidl), static_cast<std::int64_t>(raw.size()),
                       DigestOfEntry(entry), done.record);
        if (!done.handled) {
          JournalKept(ctx, told, done.record.why);
          continue;
        }
        // Told, and its copy kept, before the ledger notes it handled: a
        // copy that cannot be kept keeps the message on the server.
        if (!JournalHandled(ctx, told, raw, done.keepCopy, done.answer)) {
          outcome.Keep(MessageName(counter, uidl), "its copy could not be kept");
          continue;
        }
        if (!mark.Handled()) ledgerFailed();
      }
      step = "delete";
      pop.Delete(counter);
      if (!handledBefore) ++outcome.mailsHandled;
    }
    // Before QUIT: the server deletes the marked messages at once.
    SyncStore(ctx);
    step = "close";
    pop.Close();
    // QUIT removed them; the deaths of messages gone from the mailbox are
    // no longer anybody's business.
    KeepIntakeLedger(ctx.log, ledger, ledger.Forget(kMailEntries));
    KeepIntakeLedger(ctx.log, ledger, ledger.ForgetUnseenMail(seen));
    std::erase_if(refused, [&](const auto& mail) {
      return std::find(seen.begin(), seen.end(), mail.first) == seen.end();
    });
    ctx.log.ClearProblem(datafolder::problem::kPopSession.Key());
  } catch (const net::RouteFailure& e) {
    // Open had no token to log in with: no session was opened.
    ++outcome.failures;
    ReportPopTokenFailure(ctx.log, e);
  } catch (const std::exception& e) {
    ++outcome.failures;
    ctx.log.ReportProblem("pop", datafolder::problem::kPopSession.Key(),
                          std::string("Mail server failed (") + step + "): " + e.what(),
                          datafolder::Counting::kByStep);
    // A session still up ends with QUIT so the messages handled so far are
    // deleted; a broken one cannot, and the server keeps them.
    try {
      SyncStore(ctx);
      pop.Close();
    } catch (const std::exception&) {
    }
  }
  return outcome;
}

void ReportPopTokenFailure(datafolder::ServiceLog& log, const std::exception& failure) {
  // The same key as the session's failures: one entry until the mailbox
  // works again, however many ticks it takes. The mail loop counts it; at
  // start the loop of the first tick meets it again.
  log.ReportProblem("pop", datafolder::problem::kPopSession.Key(),
                    std::string("Lab mailbox cannot log in: ") + failure.what(),
                    datafolder::Counting::kByStep);
}

}  // namespace intake
