#include "service/data_manager.h"

// Filled in with the intake.
bool TKarrowinDataManager::HandleRetrievedMessage() {
  ProcessLabMessage();
  ProcessSampleMessage();
  ProcessStationMessage();
  ProcessBoreholeMessage();
  ProcessProjectMessage();
  return true;
}
std::string TKarrowinDataManager::clMailMessageSaveAttachment(const std::string&) { return ""; }
void TKarrowinDataManager::ProcessLabMessage() {}
void TKarrowinDataManager::ProcessSampleMessage() {}
void TKarrowinDataManager::ProcessStationMessage() {}
void TKarrowinDataManager::ProcessBoreholeMessage() {}
void TKarrowinDataManager::ProcessProjectMessage() {}
void TKarrowinDataManager::GetLabResultsByFtp() {}
void TKarrowinDataManager::GetSamplesByFtp() {}
void TKarrowinDataManager::GetStationsByFtp() {}
void TKarrowinDataManager::GetBoreholesByFtp() {}
void TKarrowinDataManager::GetProjectsByFtp() {}
