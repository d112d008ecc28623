#include "datafolder/store_layout.h"

#include <gtest/gtest.h>

namespace {

// Stored files and the product's other programs rely on every name: each
// path as it stands in the store.
TEST(StoreLayout, EveryPathIsTheStoreRootAndItsName) {
  const std::string s = "/srv/k";
  const datafolder::StorePaths p = datafolder::StoreFilePaths(s);
  const struct {
    std::string path, expected;
  } cases[] = {
      {datafolder::ServiceFolder(s), "/srv/k/Service"},
      {datafolder::SettingsDropInFile(s), "/srv/k/Service/network_service.ini"},
      {datafolder::SmsResultFile(s), "/srv/k/Service/sms_result.txt"},
      {datafolder::StoreLockFile(s), "/srv/k/Service/service.lock"},
      {datafolder::StateFile(s), "/srv/k/Service/Service_State.json"},
      {datafolder::DeliveryLedgerFile(s), "/srv/k/Service/Delivered_Events.txt"},
      {datafolder::IntakeLedgerFile(s), "/srv/k/Service/Intake_Ledger.txt"},
      {datafolder::QueueMirrorFile(s), "/srv/k/Service/Backups/Queue.xml"},
      {datafolder::DeadLetterFile(s), "/srv/k/Service/Backups/DeadLetters.xml"},
      {datafolder::TaskSchedulesFolder(s), "/srv/k/Service/Schedules"},
      {datafolder::TaskScheduleFile(s, 42), "/srv/k/Service/Schedules/Schedule42.xml"},
      {datafolder::BackupPath(s, "/elsewhere/Personnel.xml"),
       "/srv/k/Service/Backups/Personnel.xml"},
      {datafolder::DropInBackup(p.ScheduleFile), "/srv/k/Service/Backups/Schedule.xml"},
      {datafolder::ClaimedDropIn(p.PersonnelFile), "/srv/k/Service/Backups/Personnel.xml.claimed"},
      {datafolder::SetAsideDropIn(p.QueueFile, 46007.25),
       "/srv/k/Service/Backups/Queue.xml.bad-20251216-060000"},
      {datafolder::WrittenStoreFolders(s).back(), "/srv/k/EDMS/COAs"},
      {p.StartStoreDir, "/srv/k"},
      {p.NotificationsFile, "/srv/k/Service/Notifications.xml"},
      {p.NotificationHistoryFile, "/srv/k/Service/Notification_History.xml"},
      {p.LabHistoryFile, "/srv/k/Service/Lab_History.xml"},
      {p.SampleHistoryFile, "/srv/k/Service/Sample_History.xml"},
      {p.StationHistoryFile, "/srv/k/Service/Station_History.xml"},
      {p.BoreholeHistoryFile, "/srv/k/Service/Borehole_History.xml"},
      {p.ProjectHistoryFile, "/srv/k/Service/Project_History.xml"},
      {p.PersonnelFile, "/srv/k/Service/Personnel.xml"},
      {p.QueueFile, "/srv/k/Service/Queue.xml"},
      {p.UserNotificationsFile, "/srv/k/Service/User_Notifications.xml"},
      {p.ScheduleFile, "/srv/k/Service/Schedule.xml"},
      {p.ScheduleEquipmentFile, "/srv/k/Service/ScheduleEquipment.xml"},
      {p.SchedulePersonnelFile, "/srv/k/Service/SchedulePersonnel.xml"},
      {p.ScheduleParametersFile, "/srv/k/Service/ScheduleParameters.xml"},
      {p.ScheduleStationsFile, "/srv/k/Service/ScheduleStations.xml"},
      {p.ScheduleNotificationsFile, "/srv/k/Service/ScheduleNotifications.xml"},
      {p.ScheduleBoringsFile, "/srv/k/Service/ScheduleBorings.xml"},
      {p.ScheduleBoringDefaultsFile, "/srv/k/Service/ScheduleBoringDefaults.xml"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.path, c.expected);
  EXPECT_TRUE(p.LogFile.empty());
}

TEST(StoreLayout, FoldersAreMadeInOrderWithTheirModes) {
  const std::vector<std::string> expected = {
      "/Service",
      "/Service/Uploads",
      "/Service/Backups",
      "/Service/Uploads/Lab Results/",
      "/Service/Uploads/Samples/",
      "/Service/Uploads/Projects/",
      "/Service/Uploads/Stations/",
      "/Service/Uploads/Boreholes/",
  };
  EXPECT_EQ(datafolder::StoreFolderPaths(""), expected);
  const std::vector<unsigned> modes = {0750, 0750, 0750, 0770, 0770, 0770, 0770, 0770};
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(datafolder::StoreFolderMode(expected[i]), modes[i]) << expected[i];
}

// The sets of files the start and the tick walk, each in its order: the
// schedule set as it is read, the start's restores as they are made.
TEST(StoreLayout, TheDropInSetsAndTheRecordFiles) {
  const datafolder::StorePaths p = datafolder::StoreFilePaths("");
  using Names = std::vector<std::string>;
  const auto names = [](const Names& paths) {
    Names n;
    for (const std::string& path : paths) n.push_back(path.substr(path.find_last_of('/') + 1));
    return n;
  };
  const Names set = {"Schedule.xml",          "ScheduleNotifications.xml", "ScheduleEquipment.xml",
                     "SchedulePersonnel.xml", "ScheduleParameters.xml",    "ScheduleStations.xml",
                     "ScheduleBorings.xml",   "ScheduleBoringDefaults.xml"};
  EXPECT_EQ(names(datafolder::ScheduleSet(p)), set);
  Names claimed = {"Personnel.xml", "Queue.xml"};
  claimed.insert(claimed.end(), set.begin(), set.end());
  EXPECT_EQ(names(datafolder::DropInFiles(p)), claimed);
  EXPECT_EQ(names(datafolder::RestoredDropIns(p)),
            (Names{"Schedule.xml", "ScheduleEquipment.xml", "SchedulePersonnel.xml",
                   "ScheduleParameters.xml", "ScheduleStations.xml", "ScheduleBorings.xml",
                   "ScheduleBoringDefaults.xml", "ScheduleNotifications.xml", "Personnel.xml"}));
  EXPECT_EQ(names(datafolder::RecordFiles(p)),
            (Names{"Notification_History.xml", "Lab_History.xml", "Sample_History.xml",
                   "Station_History.xml", "Borehole_History.xml", "Project_History.xml",
                   "Notifications.xml", "User_Notifications.xml"}));
}

}  // namespace
