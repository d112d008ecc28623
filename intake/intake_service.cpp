/*
 * Takes one retrieved mail from the sender check through attachment filing and the handlers to a
 * HandledMessage, whose handled flag tells the caller whether the mail may leave its server. The
 * rest serves the intake around that path: it turns failures into log entries or into problems. A
 * problem is reported under a key built from a path and, for the ledger rewrite and the store
 * sync, cleared under the same key once the operation succeeds, so the path has to be spelled
 * alike both times.
 */
#include "intake/intake_service.h"

#include <exception>
#include <optional>
#include <vector>

#include "datafolder/log.h"
#include "datafolder/problem_kinds.h"
#include "intake/attachment_filing.h"
#include "intake/mail_handlers.h"
#include "intake/report.h"
#include "intake/senders.h"

namespace intake {

// Sender and subject go into the record first, so that every way out carries them. Of the early
// returns only the refused sender's sets handled; the other two leave it false, and no receipt or
// answer goes out for them.
HandledMessage HandleRetrievedMessage(const Context& ctx, const net::ReceivedMail& mail,
                                      const ReceiptSender& sendReceipt) {
  HandledMessage done;
  done.record.from = mail.from;
  done.record.subject = mail.subject;
  // Gives the outcome and the journal record the same reason, so that the two cannot disagree. It
  // does not return from the function; the caller has to.
  auto kept = [&done](const std::string& message, const std::string& why) {
    done.outcome.Keep(message, why);
    done.record.outcome = stores::outcome::kKept;
    done.record.why = why;
  };
  if (!SenderAllowed(mail.from, ctx.prefs.AllowedSenders)) {
    const bool imap = config::UsesImap(ctx.prefs);
    // Only words for the log entry; nothing is moved or deleted here. RejectedFolder wins over
    // ProcessedFolder: IMAP with an empty RejectedFolder and a ProcessedFolder set reads "moved to
    // [LabMail] ProcessedFolder", while POP, or IMAP with neither folder, reads "deleted".
    const std::string fate =
        imap && !ctx.prefs.RejectedFolder.empty()    ? "moved to [LabMail] RejectedFolder"
        : imap && !ctx.prefs.ProcessedFolder.empty() ? "moved to [LabMail] ProcessedFolder"
                                                     : "deleted";
    LogIntake(ctx.log, imap ? "imap" : "pop",
              "Message \"" + mail.subject + "\" from " + mail.from +
                  " refused: the sender is not in [LabMail] AllowedSenders; " + fate +
                  " without filing or processing");
    // A refused mail counts as handled, since it is to leave its server; keepCopy then has its
    // bytes kept first.
    done.handled = true;
    done.record.outcome = stores::outcome::kRefused;
    done.record.why = "the sender is not in [LabMail] AllowedSenders";
    done.keepCopy = true;
    return done;
  }
  const std::string message = "Message \"" + mail.subject + "\" from " + mail.from;
  std::vector<std::string> filed;
  // Filing comes before the handlers, so a mail whose attachments cannot be filed reaches none of
  // them, and the report can be told the filed paths before they run.
  if (!FileAttachments(ctx, mail, &filed)) {
    kept(message, "an attachment could not be written to the store");
    return done;
  }
  Report report(ctx, done.outcome);
  for (const std::string& path : filed) report.Filed(path);
  // Declared outside the lambda so that the receipt outlives the handlers and is sent only after
  // HandleReport has returned true.
  std::optional<LabReceipt> receipt;
  done.handled = HandleReport(report, [&] {
    receipt = ProcessLabMessage(ctx, mail, report);
    ProcessSampleMessage(ctx, mail, report);
    ProcessStationMessage(ctx, mail, report);
    ProcessBoreholeMessage(ctx, mail, report);
    ProcessProjectMessage(ctx, mail, report);
  });
  if (!done.handled) {
    // A report taken back is handled again later, receipt and all.
    kept(message, "the store could not be written");
    return done;
  }
  // The description and the outcome go in before AnswerFor, which is handed the finished record.
  report.Describe(&done.record);
  done.record.outcome =
      report.recognised() ? stores::outcome::kHandled : stores::outcome::kUnrecognised;
  done.keepCopy = !report.recognised();
  done.answer = AnswerFor(ctx, mail, done.record);
  // What sending did is added to the outcome, but handled stays true: a receipt that fails does
  // not bring the report back.
  if (receipt) done.outcome.Add(sendReceipt(*receipt));
  return done;
}

// A note the ledger cannot drop stays there, and a report delivered again
// unchanged would be taken for the one already handled.
void KeepIntakeLedger(datafolder::ServiceLog& log, const IntakeLedger& ledger, Dropped dropped) {
  const std::string key = datafolder::problem::kIntakeLedgerRewrite.Key(ledger.path());
  // Dropped::Nothing neither clears nor reports: with no rewrite done, an earlier problem may
  // still stand.
  if (dropped == Dropped::Rewritten) log.ClearProblem(key);
  if (dropped != Dropped::Failed) return;
  log.ReportProblem("error", key,
                    "Cannot rewrite " + ledger.path() +
                        "; until it can, a report delivered again unchanged is taken for the one "
                        "already handled");
}

void KeepAside(const std::string& report, Outcome& outcome) {
  outcome.Keep(report,
               "the service died twice while handling it: it is kept aside until a person "
               "releases it (NetworkDataService --release)");
}

void NoteIntakeDeaths(platform::FileSystem& files, datafolder::ServiceLog& log,
                      const std::string& datastoreDir) {
  IntakeLedger ledger(files, datastoreDir);
  std::vector<AsideReport> keptAside, diedOnce;
  // The lists are logged below even when this fails, so the same deaths can be named again at the
  // next start.
  if (!ledger.NoteDeaths(&keptAside, &diedOnce))
    log.ReportProblem("error", datafolder::problem::kIntakeLedgerRewrite.Key(ledger.path()),
                      "Cannot rewrite " + ledger.path() +
                          "; the reports the service died while handling are counted again at "
                          "the next start");
  for (const AsideReport& r : diedOnce)
    LogIntake(log, "error",
              "The service died while handling " + r.label + " (digest " + r.digest.substr(0, 12) +
                  "); it is tried once more, and kept aside if the "
                  "service dies on it again");
  // The entry ends with the first 12 digits of the digest, which a person can pass to --release as
  // they stand, since the ledger matches on the start of a digest.
  for (const AsideReport& r : keptAside)
    LogIntake(log, "error",
              "The service died twice in a row while handling " + r.label + " (digest " +
                  r.digest.substr(0, 12) +
                  "); it stays on its server, kept aside until a "
                  "person releases it with NetworkDataService --release " +
                  r.digest.substr(0, 12));
}

std::string CurrentFailure() {
  try {
    // Rethrows the exception in flight to learn its type; with none in flight this ends the
    // process through std::terminate.
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

void MailHandlerFailed(const Context& ctx, const net::ReceivedMail& mail, const char* handler,
                       Outcome& outcome) {
  const std::string what = CurrentFailure();
  // Counted here, so a handler's catch block must not count the failure again.
  ++outcome.failures;
  // Each failure costs one report part of its work, so each is logged.
  LogIntake(ctx.log, "error",
            std::string(handler) + " failed on the message \"" + mail.subject + "\" from " +
                mail.from + ": " + what);
}

// One sync of each store's file system costs less than syncing every file
// and folder written, and covers them all.
bool SyncStore(const Context& ctx) {
  std::vector<std::string> stores = {ctx.prefs.DatastoreDir};
  // The start store is synced too, but only when it is set and spelled differently; otherwise the
  // same store would be synced twice.
  if (!ctx.paths.StartStoreDir.empty() && ctx.paths.StartStoreDir != ctx.prefs.DatastoreDir)
    stores.push_back(ctx.paths.StartStoreDir);
  bool synced = true;
  // The loop goes on after a failure, so that each store is tried and its own problem reported or
  // cleared; one failure is enough to return false.
  for (const std::string& store : stores) {
    const platform::Status s = ctx.files.SyncAll(store);
    if (s.ok()) {
      ctx.log.ClearProblem(datafolder::problem::kStoreSync.Key(store));
      continue;
    }
    synced = false;
    ctx.log.ReportProblem("error", datafolder::problem::kStoreSync.Key(store),
                          "Cannot put the data store " + store + " on disk (" + s.reason() + ")");
  }
  return synced;
}

// LogSafe runs over the whole text, because callers build it from senders, subjects and paths that
// come from outside. The category also picks the priority.
void LogIntake(datafolder::ServiceLog& log, const std::string& category, const std::string& text) {
  log.WriteFailure(category, " " + datafolder::LogSafe(text) + "," + log.DateTimeSuffix(),
                   datafolder::PriorityOf(category));
}

}  // namespace intake
