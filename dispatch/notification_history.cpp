#include "service/data_manager.h"

// Filled in with the stores.
void TKarrowinDataManager::WriteNotificationHistory(const SAMPLESPACE::SEvent&) {}
void TKarrowinDataManager::ReadNotificationHistory() {}
