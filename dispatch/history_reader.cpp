#include "service/data_manager.h"

// Filled in with the stores.
void TKarrowinDataManager::ReadNotificationHistory() {}
