// The service's scheduling operations: each hands the task list, the queue
// and the history to scheduling/ and saves the queue after.
#include "scheduling/steps.h"
#include "service/data_manager.h"

// Made anew for each operation; what has to last from one to the next is in the members passed in.
scheduling::Context TKarrowinDataManager::SchedulingContext() {
  return {{Prefs, Paths, Clock, Files, serviceLog}, History, schedulingMemory, progress};
}

// When nothing was raised, the tick's count stays and the mirror is not written again.
void TKarrowinDataManager::RaiseRequiredEvents() {
  scheduling::Context c = SchedulingContext();
  const int raised = scheduling::RaiseRequiredEvents(c, Tasks, Schedule.Events);
  if (raised == 0) return;
  lastTick.eventsRaised += raised;
  SaveQueueMirror();
}

void TKarrowinDataManager::CheckCompliance() {
  scheduling::Context c = SchedulingContext();
  const int raised = scheduling::CheckCompliance(c, Tasks, Schedule.Events);
  if (raised == 0) return;
  lastTick.eventsRaised += raised;
  SaveQueueMirror();
}

void TKarrowinDataManager::ProcessQueue() {
  scheduling::Context c = SchedulingContext();
  // The save goes down as a callback, so the queue can be saved while it is worked through; the
  // second callback passes on how far the run has looked.
  const dispatch::Tally done = scheduling::ProcessQueue(
      c, Schedule.Events, dispatchContext, [this] { return SaveQueueMirror(); },
      [this](std::int64_t looked) { WorkMoved("queue", looked); });
  lastTick.notificationsSent += done.notificationsSent;
  lastTick.failures += done.failures;
}

// The context ends with this call, so the ledger behind the returned reference has to live outside
// it.
stores::DeliveryLedger& TKarrowinDataManager::DeliveryLedger() {
  scheduling::Context c = SchedulingContext();
  return scheduling::OpenLedger(c);
}

void TKarrowinDataManager::LedgerWritten(bool written) {
  scheduling::Context c = SchedulingContext();
  scheduling::LedgerWritten(c, written);
}
