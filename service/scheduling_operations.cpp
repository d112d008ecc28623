// The service's scheduling operations: each hands the task list, the queue
// and the history to scheduling/ and saves the queue after.
#include "scheduling/steps.h"
#include "service/data_manager.h"

scheduling::Context TKarrowinDataManager::SchedulingContext() {
  return {Prefs, Paths, Clock, Files, serviceLog, History, schedulingMemory, progress};
}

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
  const scheduling::Dispatch dispatch =
      dispatchHook
          ? dispatchHook
          : [this](const SAMPLESPACE::SEvent& event, const dispatch::DeliveryMemory& before) {
              return DispatchEvent(event, before);
            };
  lastTick.failures += scheduling::ProcessQueue(
      c, Schedule.Events, dispatch, [this] { return SaveQueueMirror(); },
      [this](std::int64_t done) { WorkMoved("queue", done); });
}

scheduling::DeliveryLedger& TKarrowinDataManager::DeliveryLedger() {
  scheduling::Context c = SchedulingContext();
  return scheduling::OpenLedger(c);
}

void TKarrowinDataManager::LedgerWritten(bool written) {
  scheduling::Context c = SchedulingContext();
  scheduling::LedgerWritten(c, written);
}

void TKarrowinDataManager::RecordServed(int personnelID, dispatch::Route route) {
  LedgerWritten(DeliveryLedger().RecordServed(personnelID, route));
}

void TKarrowinDataManager::NoteHistoryWritten() {
  LedgerWritten(DeliveryLedger().RecordHistoryWritten());
}
