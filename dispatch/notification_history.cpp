/*
 * Numbers and writes a dispatch's history records. RecordOutcome lets one outcome through and then
 * clears historyPending; Record writes whatever it is given.
 */
#include "dispatch/notification_history.h"

#include "stores/notification_history_file.h"

namespace dispatch {

void Record(const stores::Context& ctx, Delivering& d, const SAMPLESPACE::SEvent& record) {
  // Counted up before the write, so the number passed on is the new count.
  stores::WriteNotificationHistory(ctx, record, ++d.historyRecords);
  d.record = record;
}

void RecordOutcome(const stores::Context& ctx, Delivering& d, const std::string& result) {
  if (!d.historyPending) return;
  d.event.Result = result;
  Record(ctx, d, d.event);
  d.historyPending = false;
  d.ownRecord = true;
}

}  // namespace dispatch
