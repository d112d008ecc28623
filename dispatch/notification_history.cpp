#include "dispatch/notification_history.h"

#include "datafolder/record_file.h"
#include "stores/history_file.h"

namespace dispatch {

void WriteNotificationHistory(Context& ctx, const SAMPLESPACE::SEvent& record,
                              size_t historyID) {
  datafolder::AppendStoreRecord(ctx.files, ctx.log, ctx.paths.NotificationHistoryFile,
                                stores::HistoryRecordText(record, historyID),
                                datafolder::NewFile::kBare);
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
