#include "dispatch/notification_history.h"

#include "datafolder/record_file.h"
#include "stores/history_file.h"

namespace dispatch {

// On disk at once: the delivery ledger notes next that it is written, and
// a crash of the machine must not lose a record the ledger keeps from
// being written again.
void WriteNotificationHistory(const stores::Context& ctx, const SAMPLESPACE::SEvent& record,
                              size_t historyID) {
  datafolder::AppendStoreRecord(ctx.files, ctx.log, ctx.paths.NotificationHistoryFile,
                                stores::HistoryRecordText(record, historyID),
                                datafolder::NewFile::kBare, "", nullptr,
                                datafolder::Counting::kByLog, platform::Durability::Now);
}

void Record(const stores::Context& ctx, Delivering& d, const SAMPLESPACE::SEvent& record) {
  WriteNotificationHistory(ctx, record, ++d.historyRecords);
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
