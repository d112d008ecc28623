#include "stores/start_restore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "datafolder/data_folder.h"
#include "datafolder/store_layout.h"
#include "platform/confined_file_system.h"
#include "stores/queue_file.h"
#include "tests/test_support.h"

namespace {

using testing_support::ReadAll;
using testing_support::WriteAll;

// What a start finds of a run that died: a personnel file claimed while
// being read, the schedule delivered once and since removed, a companion
// file delivered anew, and the queue only in its mirror.
TEST(RestoreAtStart, ClaimedDropInsBackupsAndTheQueueComeBack) {
  testing_support::TempDir dir;
  const std::string store = dir / "store";
  std::filesystem::create_directories(store + "/Service/Backups");
  platform::ConfinedFileSystem files;
  files.SetRoots({dir.path()});
  testing_support::FakeClock clock;
  datafolder::ServiceLog log(files, clock);
  log.SetFile(dir / "log.xml");
  config::SPrefs prefs;
  prefs.DatastoreDir = store;
  const datafolder::StorePaths paths = datafolder::StoreFilePaths(store);

  WriteAll(datafolder::ClaimedDropIn(paths.PersonnelFile), "<Personnel claimed/>");
  WriteAll(datafolder::DropInBackup(paths.PersonnelFile), "<Personnel older/>");
  WriteAll(datafolder::DropInBackup(paths.ScheduleFile), "<Schedule backup/>");
  WriteAll(datafolder::DropInBackup(paths.ScheduleStationsFile), "<Stations backup/>");
  WriteAll(paths.ScheduleStationsFile, "<Stations new/>");
  const std::string mirror = datafolder::BackupPath(store, "Queue.xml");
  WriteAll(mirror, stores::QueueFileText({SAMPLESPACE::SEvent()}));

  stores::Sightings sightings;
  stores::RestoreAtStart({prefs, paths, clock, files, log}, &sightings, mirror);

  EXPECT_EQ(ReadAll(paths.PersonnelFile), "<Personnel claimed/>") << "the claim, not the backup";
  EXPECT_FALSE(std::filesystem::exists(datafolder::ClaimedDropIn(paths.PersonnelFile)));
  EXPECT_EQ(ReadAll(paths.ScheduleFile), "<Schedule backup/>");
  EXPECT_EQ(ReadAll(paths.ScheduleStationsFile), "<Stations new/>") << "a delivery stays";
  EXPECT_FALSE(std::filesystem::exists(paths.ScheduleEquipmentFile)) << "no backup, no file";
  EXPECT_EQ(ReadAll(paths.QueueFile), ReadAll(mirror));
}

}  // namespace
