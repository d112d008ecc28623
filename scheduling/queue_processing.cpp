// Delivery of the due events of the queue. A failing delivery is kept to its
// own event: it stays queued for the next tick, remembering whom it already
// reached, and is set aside in the dead-letter file when the refusal is
// permanent or it has failed for a day.
#include <algorithm>

#include "datafolder/log.h"
#include "net/clients.h"
#include "datafolder/record_file.h"
#include "scheduling/delivery_ledger.h"
#include "scheduling/scheduling_memory.h"
#include "stores/queue_file.h"

using SAMPLESPACE::SEvent;

namespace {

struct Outcome {
  bool failed = false;
  bool permanent = false;  // a refusal that a retry will not cure
  std::string reason;
};

template <typename Delivery>
Outcome Attempt(Delivery deliver) {
  Outcome outcome;
  try {
    deliver();
  } catch (const net::NetError& e) {
    outcome = {true, e.permanent(), e.what()};
  } catch (const std::exception& e) {
    outcome = {true, false, e.what()};
  }
  return outcome;
}

}  // namespace

void TKarrowinDataManager::ProcessQueue() {
  SchedulingMemory& memory = Scheduling();
  scheduling::DeliveryLedger& ledger = memory.delivered;
  if (!ledger.opened()) ledger.Open(Files, scheduling::DeliveryLedgerFile(Prefs.DatastoreDir));
  const double now = Clock.Now();
  const size_t count = Schedule.Events.size();
  std::vector<SEvent> remaining;
  // Only events that failed in this pass are remembered for the next one:
  // the others were delivered or left the queue.
  std::unordered_map<std::string, scheduling::RetryState> retries;
  std::vector<std::string> waiting;  // digests of the events that failed
  bool changed = false;
  auto finished = [&] {
    if (!ledger.RecordFinished())
      ReportProblem("error", "delivery-ledger",
                    "Cannot write " + ledger.path() +
                        "; an event delivered now is delivered again if the service dies "
                        "before the queue is saved");
    ledger.Begin("");
  };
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
    std::string key;
    scheduling::RetryState state;
    if (!memory.retries.empty()) {
      key = scheduling::EventKey(event);
      auto known = memory.retries.find(key);
      if (known != memory.retries.end()) state = known->second;
    }
    ServedRecipients = state.served;
    for (int id : ledger.Served(digest))
      if (std::find(state.served.begin(), state.served.end(), id) == state.served.end())
        ServedRecipients.push_back(id);
    ledger.Begin(digest);
    const Outcome outcome = Attempt([&] {
      if (dispatchHook)
        dispatchHook(event);
      else
        DispatchEvent(event);
    });
    const std::string problemKey = "dispatch:" + scheduling::EventLabel(event);
    if (!outcome.failed) {
      changed = true;  // DispatchEvent counts what it delivered
      finished();
      ClearProblem(problemKey);
      continue;
    }
    ++lastTick.failures;
    if (state.firstFailure == 0) state.firstFailure = now;
    state.served = ServedRecipients;
    if (outcome.permanent || now - state.firstFailure >= scheduling::kRetryDays) {
      if (MoveToDeadLetters(event, outcome.reason)) {
        finished();
        ClearProblem(problemKey);
        changed = true;
        continue;
      }
    } else {
      ReportProblem("error", problemKey,
                    scheduling::EventLabel(event) + " could not be delivered: " +
                        outcome.reason + "; it stays in the queue");
    }
    ledger.Begin("");
    if (key.empty()) key = scheduling::EventKey(event);
    retries[key] = std::move(state);
    waiting.push_back(digest);
    remaining.push_back(event);
  }
  memory.retries = std::move(retries);
  ServedRecipients.clear();  // belongs to the pass, not to a later dispatch
  if (!changed) return;
  // Whatever a delivery may have queued meanwhile stays behind the rest.
  for (size_t i = count; i < Schedule.Events.size(); ++i) remaining.push_back(Schedule.Events[i]);
  Schedule.Events = std::move(remaining);
  const int failuresBefore = storeWriteFailures;
  SaveQueueMirror();
  // Until the mirror shows the pass, the ledger must still tell what it did.
  if (storeWriteFailures == failuresBefore && !ledger.Prune(waiting))
    ReportProblem("error", "delivery-ledger", "Cannot rewrite " + ledger.path());
}

void TKarrowinDataManager::RecordServed(int personnelID) {
  scheduling::DeliveryLedger& ledger = Scheduling().delivered;
  if (!ledger.RecordServed(personnelID))
    ReportProblem("error", "delivery-ledger",
                  "Cannot write " + ledger.path() +
                      "; a recipient served now is served again if the service dies before "
                      "the queue is saved");
}

bool TKarrowinDataManager::MoveToDeadLetters(const SEvent& event, const std::string& reason) {
  const std::string file = scheduling::DeadLetterFile(Prefs.DatastoreDir);
  const std::string label = scheduling::EventLabel(event);
  if (!datafolder::AppendRecord(Files, file, stores::QueueEventText(event)).ok()) {
    // Never lose the event: it stays queued and is tried again.
    ReportProblem("error", "dispatch:" + label,
                  label + " could not be delivered (" + reason + ") nor written to " + file +
                      "; it stays in the queue");
    return false;
  }
  const std::string key = "deadletter:" + label;
  ReportProblem("error", key,
                label + " could not be delivered (" + reason + "); moved to " + file);
  ClearProblem(key);
  return true;
}
