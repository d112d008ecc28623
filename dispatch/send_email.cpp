#include "service/data_manager.h"

// Filled in with the network clients.
void TKarrowinDataManager::SendEmail(const std::string&, const std::string&,
                                     const std::string&, const std::string&) {}
