#include "intake/intake_ledger.h"
#include "intake/intake_service.h"
#include "net/oauth_tokens.h"
#include "service/data_manager.h"

void TKarrowinDataManager::Timer1Timer() {
  lastTick = TickSummary();
  // A tick that ends early is a tick too: --status shows what it did.
  try {
    TickSteps();
  } catch (...) {
    state.lastTick = Clock.Now();
    WriteState();
    throw;
  }
  state.lastTick = Clock.Now();
  WriteState();
}

void TKarrowinDataManager::TickSteps() {
  dispatchTick = {};  // each tick tries the e-mail server again
  CheckPrefsDropIn();
  // A token meant for one tick, and the last tick's token failures, go.
  for (net::OAuthTokens* tokens : {LabMailTokens.get(), EMailTokens.get()})
    if (tokens) tokens->NewTick();
  if (Delivered(Paths.PersonnelFile)) ReadPersonnel();
  if (Delivered(Paths.ScheduleFile)) ReadSchedule();
  WorkMoved("tick", 1);
  if (FtpAvailable) {
    GetLabResultsByFtp();
    GetSamplesByFtp();
    GetStationsByFtp();
    GetBoreholesByFtp();
    GetProjectsByFtp();
  }
  WorkMoved("tick", 2);
  if (PopAvailable) MailLoop();
  SendWaitingReceipts();
  WorkMoved("tick", 3);
  LoadQueueFile();
  ApplyRequeueRequests();
  RaiseRequiredEvents();
  CheckCompliance();
  WorkMoved("tick", 4);
  ProcessQueue();
}

// Drains the mailbox in one POP3 session. A server failure ends the loop,
// not the tick: it is logged and the queue work of this tick still runs.
// Each handled message is noted in the intake ledger before it is marked
// for deletion, and the ledger is on disk before QUIT deletes them, with
// what the messages were turned into: if the session or the service (or the
// machine) dies before QUIT, the message is found again in the next session
// and only deleted.
void TKarrowinDataManager::MailLoop() {
  const char* step = "open";
  intake::IntakeLedger ledger(Files, Prefs.DatastoreDir);
  auto ledgerFailed = [&] {
    ReportProblem("error", "intake-ledger",
                  "Cannot write " + ledger.path() +
                      "; a message handled now is handled again if the service stops "
                      "before the mail server deletes it");
  };

  try {
    Pop->Open();
    for (int counter = 1;; ++counter) {
      step = "count";
      const int count = Pop->MessageCount();
      if (counter > count) break;
      WorkMoved("mail: message " + std::to_string(counter) + " of " + std::to_string(count),
                counter);
      step = "retrieve";
      const std::string uidl = Pop->Uidl(counter);
      if (TooLargeToRetrieve(counter, uidl)) continue;
      std::string raw = Pop->Retrieve(counter);
      // The next message comes while this one is handled; one above the
      // size limit is never fetched.
      if (counter < count && Pop->MessageSize(counter + 1) <= config::MaxReportBytes(Prefs))
        Pop->Prefetch(counter + 1);
      const std::string entry = intake::MailEntry(uidl, raw);
      const bool handledBefore = ledger.Has(entry);
      if (!handledBefore) {
        try {
          clMailMessage = net::ParseMail(raw);
        } catch (const std::exception& e) {
          // Not a message at all: leave it on the server for a person to see.
          ReportProblem("pop", "mime:" + std::to_string(counter) + ":" +
                                   std::to_string(raw.size()),
                        "Message " + std::to_string(counter) +
                            " could not be read and stays on the server: " + e.what());
          KeepOnServer("Message " + std::to_string(counter),
                       std::string("it cannot be read as a message: ") + e.what());
          continue;
        }
        if (!HandleRetrievedMessage()) continue;
        if (!ledger.Add(entry)) ledgerFailed();
      }
      step = "delete";
      Pop->Delete(counter);
      if (!handledBefore) ++lastTick.mailsHandled;
    }
    // Before QUIT: the server deletes the marked messages at once.
    intake::SyncStore(IntakeContext());
    step = "close";
    Pop->Close();
    // QUIT removed them.
    intake::KeepIntakeLedger(serviceLog, ledger, ledger.Forget(intake::kMailEntries));
    ClearProblem("pop-session");
  } catch (const net::RouteFailure& e) {
    // Open had no token to log in with: no session was opened.
    ++lastTick.failures;
    ReportPopTokenFailure(e);
  } catch (const std::exception& e) {
    ++lastTick.failures;
    ReportProblem("pop", "pop-session",
                  std::string("Mail server failed (") + step + "): " + e.what());
    // A session still up ends with QUIT so the messages handled so far are
    // deleted; a broken one cannot, and the server keeps them.
    try {
      intake::SyncStore(IntakeContext());
      Pop->Close();
    } catch (const std::exception&) {
    }
  }
}

// A message above [Other] MaxReportMB stays on the server, named once in the
// log: its size comes from the session's one LIST, so it is never fetched.
bool TKarrowinDataManager::TooLargeToRetrieve(int counter, const std::string& uidl) {
  const std::int64_t size = Pop->MessageSize(counter);
  if (size <= config::MaxReportBytes(Prefs)) return false;
  // Named by its UIDL where there is one: its number changes as the
  // messages before it leave the mailbox.
  const std::string name =
      uidl.empty() ? "Message " + std::to_string(counter) : "The message of UIDL " + uidl;
  ReportProblem("pop", "too-large:" + (uidl.empty() ? std::to_string(counter) : uidl),
                name + " is " + std::to_string(size) + " bytes, more than [Other] MaxReportMB=" +
                    std::to_string(Prefs.MaxReportMB) + "; it stays on the server");
  KeepOnServer(name, "it is larger than [Other] MaxReportMB");
  return true;
}

void TKarrowinDataManager::ReportPopTokenFailure(const std::exception& failure) {
  // The same key as the session's failures: one entry until the mailbox
  // works again, however many ticks it takes.
  ReportProblem("pop", "pop-session", std::string("Lab mailbox cannot log in: ") + failure.what());
}
