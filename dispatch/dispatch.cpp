#include "service/data_manager.h"

// Filled in with dispatch.
void TKarrowinDataManager::DispatchEvent(SAMPLESPACE::SEvent) {}
