#include "dispatch/notification_history.h"

#include "datafolder/record_file.h"
#include "stores/history_file.h"

namespace dispatch {

// On disk at once: the delivery ledger notes next that it is written, and
// a crash of the machine must not lose a record the ledger keeps from
// being written again.
void WriteNotificationHistory(Context& ctx, const SAMPLESPACE::SEvent& record, size_t historyID) {
  datafolder::AppendStoreRecord(ctx.files, ctx.log, ctx.paths.NotificationHistoryFile,
                                stores::HistoryRecordText(record, historyID),
                                datafolder::NewFile::kBare, "", nullptr,
                                datafolder::Counting::kByLog, platform::Durability::Now);
}

void Record(Context& ctx, const SAMPLESPACE::SEvent& record) {
  WriteNotificationHistory(ctx, record, ctx.remember(record));
}

void RecordCurrentEvent(Context& ctx, const std::string& result) {
  ctx.currentEvent.Result = result;
  Record(ctx, ctx.currentEvent);
  ctx.historyPending = false;
  ctx.historyWritten();
}

}  // namespace dispatch
