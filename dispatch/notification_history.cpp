#include "service/data_manager.h"
#include "stores/history_file.h"

void TKarrowinDataManager::WriteNotificationHistory(const SAMPLESPACE::SEvent& record) {
  AppendStoreRecord(NotificationHistoryFile,
                    stores::HistoryRecordText(record, Schedule.History.size()),
                    datafolder::NewFile::kBare);
}
