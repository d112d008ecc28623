// The store's files on a store of their own, without a service: the lists
// read from the drop-ins (people, tasks) and the event queue, with the
// operations that read, save and restore them as the service calls them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/prefs.h"
#include "datafolder/data_folder.h"
#include "datafolder/service_log.h"
#include "datafolder/store_layout.h"
#include "platform/confined_file_system.h"
#include "platform/fault_file_system.h"
#include "records/records.h"
#include "stores/drop_ins.h"
#include "stores/personnel_store.h"
#include "stores/queue_file.h"
#include "stores/schedule_store.h"
#include "stores/store_test_data.h"
#include "tests/test_support.h"

namespace stores_testing {

class StoreTest : public ::testing::Test {
 protected:
  // A fresh store as a start lays it out, at 2026-05-10 12:00.
  StoreTest()
      : faults(realFiles), serviceLog(faults, clock), paths(datafolder::StoreFilePaths(store)) {
    realFiles.SetRoots({dir.path()});
    testing_support::LayOutStore(store);
    prefs.DatastoreDir = store;
    paths.LogFile = dir / "network_service.xml";
    serviceLog.SetFile(paths.LogFile);
  }

  // A file in the store's Service folder, and one in its Backups folder.
  std::string InService(const std::string& name) const { return store + "/Service/" + name; }
  std::string InBackups(const std::string& name) const {
    return store + "/Service/Backups/" + name;
  }
  std::string Log() const { return testing_support::ReadAll(paths.LogFile); }

  stores::DropIns DropIns() { return {faults, serviceLog, clock, &sightings}; }

  // The lists in use are replaced only by a delivery taken whole.
  void ReadPersonnel() {
    stores::DropIns dropIns = DropIns();
    std::optional<TPersonnel> fresh = stores::ReadPersonnelFile(dropIns, paths.PersonnelFile);
    if (fresh) personnel.swap(*fresh);
  }
  void ReadSchedule() {
    stores::DropIns dropIns = DropIns();
    std::optional<std::vector<SAMPLESPACE::TTaskData>> fresh =
        stores::ReadScheduleSet(dropIns, datafolder::ScheduleSet(paths));
    if (fresh) tasks.swap(*fresh);
  }
  void WriteScheduleStatus(const std::string& projectID, int scheduleID,
                           const std::string& status) {
    stores::WriteScheduleStatus(faults, serviceLog, datafolder::DropInBackup(paths.ScheduleFile),
                                projectID, scheduleID, status);
  }

  bool SaveQueue(const std::string& path,
                 platform::Durability durability = platform::Durability::Now) {
    return stores::SaveQueueFile(faults, serviceLog, path, queue, durability);
  }
  std::string QueueMirrorFile() const {
    return datafolder::BackupPath(prefs.DatastoreDir, "Queue.xml");
  }
  bool SaveQueueMirror() { return SaveQueue(QueueMirrorFile()); }
  // Adds the queue file's events to `queue`; the file's backup is the
  // mirror.
  void LoadQueue() {
    stores::DropIns dropIns = DropIns();
    const std::optional<std::vector<SAMPLESPACE::SEvent>> loaded =
        stores::TakeQueueFile(dropIns, paths.QueueFile);
    if (loaded) queue.insert(queue.end(), loaded->begin(), loaded->end());
  }
  void RestoreQueueFromMirror() {
    stores::RestoreQueueFromMirror(faults, serviceLog, paths.QueueFile, QueueMirrorFile());
  }
  // As a new run finds the store: nothing kept in memory.
  void Restart() {
    personnel.clear();
    tasks.clear();
    queue.clear();
    sightings.clear();
  }

  testing_support::TempDir dir;
  const std::string store = dir / "store";
  testing_support::FakeClock clock{46152.5};
  platform::ConfinedFileSystem realFiles;
  platform::FaultFileSystem faults;
  platform::FileSystem& files = faults;
  datafolder::ServiceLog serviceLog;
  config::SPrefs prefs;
  datafolder::StorePaths paths;
  TPersonnel personnel;
  std::vector<SAMPLESPACE::TTaskData> tasks;
  std::vector<SAMPLESPACE::SEvent> queue;  // the service's master copy
  stores::Sightings sightings;             // the drop-ins put back while being written
};

}  // namespace stores_testing
