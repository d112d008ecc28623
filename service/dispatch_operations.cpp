// The start's reading of the notification history file into memory.
#include "service/data_manager.h"
#include "stores/notification_history_file.h"

// Replaces History with the records of the history file that can be read.
void TKarrowinDataManager::ReadNotificationHistory() {
  History.Clear();
  stores::ReadNotificationHistory(dispatchContext, [this](const SAMPLESPACE::SEvent& record) {
    History.Add(record);
    if (History.size() % 4096 == 0)
      WorkMoved("notification history: " + std::to_string(History.size()) + " records read",
                static_cast<std::int64_t>(History.size()));
  });
}
