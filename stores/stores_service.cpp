/*
 * Gives the data manager's personnel, schedule and queue members empty bodies, while the queue
 * mirror is a call of SaveQueue with a second path, Queue.xml in the store's Backups folder.
 */
#include "service/data_manager.h"

// Filled in with the stores.
void TKarrowinDataManager::ReadPersonnel() {}
void TKarrowinDataManager::ReadSchedule() {}
void TKarrowinDataManager::WriteScheduleStatus(const std::string&, int, const std::string&) {}
void TKarrowinDataManager::SaveQueue(const std::string&) {}
void TKarrowinDataManager::LoadQueue() {}
void TKarrowinDataManager::SaveQueueMirror() { SaveQueue(QueueMirrorFile()); }
std::string TKarrowinDataManager::QueueMirrorFile() const {
  return Prefs.DatastoreDir + "/Service/Backups/Queue.xml";
}
void TKarrowinDataManager::RestoreQueueFromMirror() {}
