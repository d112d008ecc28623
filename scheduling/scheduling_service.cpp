#include "service/data_manager.h"

// Filled in with scheduling.
void TKarrowinDataManager::RaiseRequiredEvents() {}
void TKarrowinDataManager::CheckCompliance() {}
void TKarrowinDataManager::ProcessQueue() {}
