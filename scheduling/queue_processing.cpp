// Delivery of the due events of the queue. Each route of each recipient is
// settled on its own: what was delivered is noted in the delivery ledger
// and never repeated; a server that is down keeps the event waiting, however
// long; a recipient refused for now is tried again for a day, then set
// aside in the dead-letter file, as one refused for good is at once, while
// the others are served. The event leaves the queue once nothing waits.
#include <set>

#include "datafolder/log.h"
#include "net/clients.h"
#include "scheduling/delivery_ledger.h"
#include "scheduling/scheduling_memory.h"
#include "stores/queue_file.h"

using SAMPLESPACE::SEvent;

void TKarrowinDataManager::ProcessQueue() {
  scheduling::DeliveryLedger& ledger = DeliveryLedger();
  const double now = Clock.Now();
  const size_t count = Schedule.Events.size();
  std::vector<SEvent> remaining;
  std::vector<std::string> waiting;  // digests of the events that wait
  bool changed = false;
  for (size_t i = 0; i < count; ++i) {
    WorkMoved("queue", static_cast<std::int64_t>(i + 1));
    if (Schedule.Events[i].NotifyDate > now) {
      remaining.push_back(Schedule.Events[i]);
      continue;
    }
    const SEvent event = Schedule.Events[i];  // a delivery may add to the queue
    const std::string digest = scheduling::EventDigest(event);
    // Delivered by a run that died before the queue files could show it.
    if (ledger.TakeFinished(digest)) {
      changed = true;
      continue;
    }
    ledger.Begin(digest);
    if (DeliverDue(event, digest, now)) {
      LedgerWritten(ledger.RecordFinished());
      changed = true;
    } else {
      remaining.push_back(event);
      waiting.push_back(digest);
    }
    ledger.Begin("");
  }
  if (!changed) return;
  // Whatever a delivery may have queued meanwhile stays behind the rest.
  for (size_t i = count; i < Schedule.Events.size(); ++i) remaining.push_back(Schedule.Events[i]);
  Schedule.Events = std::move(remaining);
  // Until the mirror shows the pass, the ledger must still tell what it did.
  if (SaveQueueMirror() && !ledger.Prune(waiting))
    ReportProblem("error", "delivery-ledger", "Cannot rewrite " + ledger.path());
}

bool TKarrowinDataManager::DeliverDue(const SEvent& event, const std::string& digest,
                                      double now) {
  const std::string label = scheduling::EventLabel(event);
  const std::string problemKey = "dispatch:" + digest;
  scheduling::DeliveryLedger& ledger = DeliveryLedger();
  const dispatch::DeliveryMemory before = ledger.Memory(digest);
  dispatch::DispatchOutcome outcome;
  try {
    outcome = dispatchHook ? dispatchHook(event, before) : DispatchEvent(event, before);
  } catch (const std::exception& e) {
    ++lastTick.failures;
    ReportProblem("error", problemKey,
                  label + " could not be delivered: " + e.what() + "; it stays in the queue");
    return false;
  }
  bool waits = false;
  std::set<int> setAside;
  std::string refusedForNow;  // for the log, the same text while nothing changes
  for (const dispatch::Refusal& r : outcome.refusals) {
    ++lastTick.failures;
    if (r.kind == net::FailureKind::Route) {
      waits = true;  // the route is down: logged by it, and no refusal of anyone
      continue;
    }
    if (setAside.count(r.personnelID)) continue;
    const std::string what = std::string(dispatch::RouteName(r.route)) + " to \"" + r.entry +
                             "\" (" + r.reason + ")";
    if (r.kind == net::FailureKind::Temporary) {
      const std::map<int, double> failing = ledger.Memory(digest).failingSince;
      auto since = failing.find(r.personnelID);
      if (since == failing.end()) LedgerWritten(ledger.RecordFailing(r.personnelID, now));
      if (since == failing.end() || now - since->second < scheduling::kRetryDays) {
        refusedForNow += (refusedForNow.empty() ? "" : "; ") + what;
        waits = true;
        continue;
      }
    }
    SEvent letter = event;
    letter.Personnel = r.entry;  // the others are served, or wait, in the queue
    std::string served;
    for (const auto& [id, route] : ledger.Memory(digest).done)
      if (id == r.personnelID) served += (served.empty() ? "" : " ") + std::string(dispatch::RouteName(route));
    if (MoveToDeadLetters(letter, {what, r.personnelID, served})) {
      LedgerWritten(ledger.RecordSetAside(r.personnelID));
      setAside.insert(r.personnelID);
    } else {
      waits = true;
    }
  }
  if (!refusedForNow.empty())
    ReportProblem("error", problemKey,
                  label + " refused for now: " + refusedForNow +
                      "; it stays in the queue and is tried again each cycle for a day "
                      "from the first refusal");
  if (!waits) ClearProblem(problemKey);
  return !waits;
}

scheduling::DeliveryLedger& TKarrowinDataManager::DeliveryLedger() {
  scheduling::DeliveryLedger& ledger = Scheduling().delivered;
  if (!ledger.opened()) ledger.Open(Files, scheduling::DeliveryLedgerFile(Prefs.DatastoreDir));
  return ledger;
}

// Each entry of the ledger is what a restart needs to repeat nothing.
void TKarrowinDataManager::LedgerWritten(bool written) {
  if (written) return;
  ReportProblem("error", "delivery-ledger",
                "Cannot write " + DeliveryLedger().path() +
                    "; what is delivered now is delivered again if the service dies before "
                    "the queue is saved");
}

void TKarrowinDataManager::RecordServed(int personnelID, dispatch::Route route) {
  LedgerWritten(DeliveryLedger().RecordServed(personnelID, route));
}

void TKarrowinDataManager::NoteHistoryWritten() {
  LedgerWritten(DeliveryLedger().RecordHistoryWritten());
}

bool TKarrowinDataManager::MoveToDeadLetters(const SEvent& event,
                                             const stores::DeadLetterNote& note) {
  const std::string& reason = note.reason;
  const std::string file = scheduling::DeadLetterFile(Prefs.DatastoreDir);
  const std::string label = scheduling::EventLabel(event);
  // Never lose the event: when it cannot be set aside it stays queued and is
  // tried again.
  if (!AppendStoreRecord(file, stores::DeadLetterText(event, note), datafolder::NewFile::kDeclared,
                         "what cannot be delivered stays in the queue"))
    return false;
  Scheduling().deadLetters.Add(event);  // blocks its required date at once
  const std::string key = "deadletter:" + label;  // each dead letter is logged
  ReportProblem("error", key, label + " could not be delivered: " + reason + "; moved to " + file);
  ClearProblem(key);
  return true;
}
