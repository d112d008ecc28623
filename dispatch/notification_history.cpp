#include "service/data_manager.h"
#include "stores/history_file.h"

void TKarrowinDataManager::WriteNotificationHistory(const SAMPLESPACE::SEvent& record) {
  // One write call, so a crash never leaves half a record behind.
  platform::Status s = Files.AppendToFile(
      NotificationHistoryFile, stores::HistoryRecordText(record, Schedule.History.size()));
  if (s.ok()) {
    ClearProblem("history-write");  // a later failure is news again
    return;
  }
  ReportProblem("error", "history-write",
                "Cannot append to the notification history " + NotificationHistoryFile + " (" +
                    s.reason() + ")");
}
