// The service's operations on the store files other programs drop in and
// on its event queue: each hands the paths and lists it owns to stores/.
#include "datafolder/store_layout.h"
#include "service/data_manager.h"
#include "stores/personnel_store.h"
#include "stores/queue_file.h"
#include "stores/schedule_store.h"

stores::DropIns TKarrowinDataManager::DropIns() {
  return {Files, serviceLog, Clock, &dropInSightings};
}

bool TKarrowinDataManager::Delivered(const std::string& path) { return DropIns().Delivered(path); }

// A bad delivery neither empties the list nor stops the tick: the list
// stays as it was.
void TKarrowinDataManager::ReadPersonnel() {
  stores::DropIns dropIns = DropIns();
  std::optional<TPersonnel> fresh = stores::ReadPersonnelFile(dropIns, Paths.PersonnelFile);
  if (fresh) Personnel.swap(*fresh);
}

void TKarrowinDataManager::ReadSchedule() {
  stores::DropIns dropIns = DropIns();
  std::optional<std::vector<SAMPLESPACE::TTaskData>> fresh =
      stores::ReadScheduleSet(dropIns, datafolder::ScheduleSet(Paths));
  if (fresh) Tasks.swap(*fresh);
}

bool TKarrowinDataManager::SaveQueue(const std::string& path, platform::Durability durability) {
  return stores::SaveQueueFile(Files, serviceLog, path, Schedule.Events, durability);
}

bool TKarrowinDataManager::SaveQueueMirror(platform::Durability durability) {
  return QueueOnDisk().SaveMirror(Schedule.Events, durability);
}

stores::QueueFiles TKarrowinDataManager::QueueOnDisk() {
  return {Files, serviceLog, Paths.QueueFile, QueueMirrorFile()};
}

std::string TKarrowinDataManager::QueueMirrorFile() const {
  return datafolder::QueueMirrorFile(Prefs.DatastoreDir);
}

// The file is taken into Backups before it is read, so one that cannot be
// removed is never queued twice.
void TKarrowinDataManager::LoadQueue() {
  stores::DropIns dropIns = DropIns();
  QueueOnDisk().Take(dropIns, &Schedule.Events);
}
