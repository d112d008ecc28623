#include "service/data_manager.h"
#include "stores/history_file.h"

void TKarrowinDataManager::WriteNotificationHistory(const SAMPLESPACE::SEvent& record) {
  AppendStoreRecord(Paths.NotificationHistoryFile,
                    stores::HistoryRecordText(record, History.size()),
                    datafolder::NewFile::kBare);
}
