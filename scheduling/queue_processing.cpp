// Delivery of the due events of the queue. Each route of each recipient is
// settled on its own: what was delivered is noted in the delivery ledger
// and never repeated; a server that is down keeps the event waiting, however
// long; a recipient refused for now is tried again for a day, then set
// aside in the dead-letter file, as one refused for good is at once, while
// the others are served. The event leaves the queue once nothing waits.
#include <optional>
#include <set>

#include "datafolder/log.h"
#include "datafolder/problem_kinds.h"
#include "datafolder/record_file.h"
#include "datafolder/store_layout.h"
#include "net/clients.h"
#include "scheduling/delivery_retry.h"
#include "scheduling/steps.h"
#include "stores/queue_file.h"

using SAMPLESPACE::SEvent;

namespace scheduling {
namespace {

class QueuePass {
 public:
  QueuePass(Context& c, const StartDispatch& start) : c_(c), start_(start) {}

  const dispatch::Tally& tally() const { return tally_; }

  // Dispatches one due event and settles its refusals; false while
  // something of it waits.
  bool DeliverDue(const SEvent& event, const std::string& digest, double now) {
    const std::string label = EventLabel(event);
    const std::string problemKey = datafolder::problem::kDispatch.Key(digest);
    stores::DeliveryLedger& ledger = OpenLedger(c_);
    std::vector<dispatch::Refusal> refusals;
    try {
      refusals = Dispatch(event, ledger.Memory(digest));
    } catch (const std::exception& e) {
      ++tally_.failures;
      c_.log.ReportProblem(
          "error", problemKey,
          label + " could not be delivered: " + e.what() + "; it stays in the queue",
          datafolder::Counting::kByStep);
      return false;
    }
    bool waits = false;
    std::set<int> setAside;
    std::string refusedForNow;  // for the log, the same text while nothing changes
    for (const dispatch::Refusal& r : refusals) {
      ++tally_.failures;
      if (r.kind == net::FailureKind::Route) {
        waits = true;  // the route is down: logged by it, and no refusal of anyone
        continue;
      }
      if (setAside.count(r.personnelID)) continue;
      const std::string what =
          std::string(dispatch::RouteName(r.route)) + " to \"" + r.entry + "\" (" + r.reason + ")";
      if (r.kind == net::FailureKind::Temporary) {
        const std::map<int, double> failing = ledger.Memory(digest).failingSince;
        auto since = failing.find(r.personnelID);
        if (since == failing.end()) LedgerWritten(c_, ledger.RecordFailing(r.personnelID, now));
        if (since == failing.end() || now - since->second < kRetryDays) {
          refusedForNow += (refusedForNow.empty() ? "" : "; ") + what;
          waits = true;
          continue;
        }
      }
      SEvent letter = event;
      letter.Personnel = r.entry;  // the others are served, or wait, in the queue
      std::string served;
      for (const auto& [id, route] : ledger.Memory(digest).done)
        if (id == r.personnelID)
          served += (served.empty() ? "" : " ") + std::string(dispatch::RouteName(route));
      if (MoveToDeadLetters(letter, {what, r.personnelID, served})) {
        LedgerWritten(c_, ledger.RecordSetAside(r.personnelID));
        setAside.insert(r.personnelID);
      } else {
        waits = true;
      }
    }
    if (!refusedForNow.empty())
      c_.log.ReportProblem("error", problemKey,
                           label + " refused for now: " + refusedForNow +
                               "; it stays in the queue and is tried again each cycle for a day "
                               "from the first refusal",
                           datafolder::Counting::kByStep);
    if (!waits) c_.log.ClearProblem(problemKey);
    return !waits;
  }

 private:
  // Takes every route of the event's dispatch, each noted in the ledger as
  // it is taken; returns the refusals.
  std::vector<dispatch::Refusal> Dispatch(const SEvent& event,
                                          const dispatch::DeliveryMemory& before) {
    stores::DeliveryLedger& ledger = OpenLedger(c_);
    dispatch::EventDispatch delivery = start_(event, before);
    std::vector<dispatch::Refusal> refusals;
    dispatch::Tally tally;
    while (std::optional<dispatch::Taken> taken = delivery.TakeNext()) {
      if (taken->record) c_.history.Add(*taken->record);
      // The record first: the route's entry tells that its record is written.
      if (taken->ownRecord) LedgerWritten(c_, ledger.RecordHistoryWritten());
      tally += taken->tally;
      if (taken->refusal)
        refusals.push_back(*taken->refusal);
      else
        LedgerWritten(c_, ledger.RecordServed(taken->personnelID, taken->route));
    }
    tally_ += tally;
    return refusals;
  }

  // False, with a log entry, when the dead-letter file cannot be written.
  bool MoveToDeadLetters(const SEvent& event, const stores::DeadLetterNote& note) {
    const std::string file = datafolder::DeadLetterFile(c_.prefs.DatastoreDir);
    const std::string label = EventLabel(event);
    // Never lose the event: when it cannot be set aside it stays queued and is
    // tried again.
    // On disk before the delivery ledger notes the recipient set aside.
    if (!datafolder::AppendStoreRecord(c_.files, c_.log, file, stores::DeadLetterText(event, note),
                                       datafolder::NewFile::kDeclared,
                                       "what cannot be delivered stays in the queue", nullptr,
                                       datafolder::Counting::kByLog, platform::Durability::Now))
      return false;
    c_.memory.deadLetters.Add(event);  // blocks its required date at once
    const std::string key =
        datafolder::problem::kDeadletter.Key(label);  // each dead letter is logged
    c_.log.ReportProblem("error", key,
                         label + " could not be delivered: " + note.reason + "; moved to " + file,
                         datafolder::Counting::kByStep);
    c_.log.ClearProblem(key);
    return true;
  }

  Context& c_;
  const StartDispatch& start_;
  dispatch::Tally tally_;
};

}  // namespace

dispatch::Tally ProcessQueue(Context& c, std::vector<SEvent>& queue,
                             const dispatch::Context& dispatchContext,
                             const std::function<bool()>& saveQueue,
                             const std::function<void(std::int64_t)>& moved) {
  const StartDispatch start = [&](const SEvent& event, const dispatch::DeliveryMemory& before) {
    return dispatch::EventDispatch(dispatchContext, event, c.history.LastEventID(),
                                   c.history.size(), before);
  };
  return ProcessQueue(c, queue, start, saveQueue, moved);
}

dispatch::Tally ProcessQueue(Context& c, std::vector<SEvent>& queue, const StartDispatch& start,
                             const std::function<bool()>& saveQueue,
                             const std::function<void(std::int64_t)>& moved) {
  stores::DeliveryLedger& ledger = OpenLedger(c);
  QueuePass pass(c, start);
  const double now = c.clock.Now();
  const size_t count = queue.size();
  std::vector<SEvent> remaining;
  std::vector<std::string> waiting;  // digests of the events that wait
  bool changed = false;
  for (size_t i = 0; i < count; ++i) {
    moved(static_cast<std::int64_t>(i + 1));
    if (queue[i].NotifyDate > now) {
      remaining.push_back(queue[i]);
      continue;
    }
    const SEvent event = queue[i];  // a delivery may add to the queue
    const std::string digest = stores::EventDigest(event);
    // Delivered by a run that died before the queue files could show it.
    if (ledger.TakeFinished(digest)) {
      changed = true;
      continue;
    }
    ledger.Begin(digest);
    if (pass.DeliverDue(event, digest, now)) {
      LedgerWritten(c, ledger.RecordFinished());
      changed = true;
    } else {
      remaining.push_back(event);
      waiting.push_back(digest);
    }
    ledger.Begin("");
  }
  if (!changed) return pass.tally();
  // Whatever a delivery may have queued meanwhile stays behind the rest.
  for (size_t i = count; i < queue.size(); ++i) remaining.push_back(queue[i]);
  queue = std::move(remaining);
  // Until the mirror shows the pass, the ledger must still tell what it did.
  if (saveQueue() && !ledger.Prune(waiting))
    c.log.ReportProblem("error", datafolder::problem::kDeliveryLedger.Key(),
                        "Cannot rewrite " + ledger.path());
  return pass.tally();
}

stores::DeliveryLedger& OpenLedger(Context& c) {
  stores::DeliveryLedger& ledger = c.memory.delivered;
  if (!ledger.opened()) ledger.Open(c.files, datafolder::DeliveryLedgerFile(c.prefs.DatastoreDir));
  return ledger;
}

// Each entry of the ledger is what a restart needs to repeat nothing.
void LedgerWritten(Context& c, bool written) {
  if (written) return;
  c.log.ReportProblem("error", datafolder::problem::kDeliveryLedger.Key(),
                      "Cannot write " + OpenLedger(c).path() +
                          "; what is delivered now is delivered again if the service dies "
                          "before the queue is saved");
}

}  // namespace scheduling
