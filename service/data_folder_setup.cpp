// Laying out the log and the data store at start.
#include "datafolder/data_folder.h"
#include "datafolder/log.h"
#include "service/data_manager.h"

using platform::FileKind;

// Rewrites the log as the declaration alone, so each run's log starts empty. Only AppDataDir is
// used, which lets CheckStartable call this before any data store is known.
void TKarrowinDataManager::StartLog() {
  std::string logFolder =
      datafolder::EnsureFolders(Files, AppDataDir, {"KOVA/", "Karrowin4/", "Logs/"});
  LogFile = logFolder + "network_service.xml";
  Files.WriteFileAtomic(LogFile, datafolder::kXmlDeclaration);
  serviceLog.SetFile(LogFile);
}

void TKarrowinDataManager::SetUpDataFolder() {
  // The store of this run: its files stay where they are if a settings
  // take-over names another store.
  StartStoreDir = Prefs.DatastoreDir;
  // The file system's roots include StartStoreDir, so that member must be set first, and the roots
  // must stand before the log or a folder is written.
  ConfineFiles();
  StartLog();
  const std::string& root = Prefs.DatastoreDir;
  // The first folder that fails ends the set-up, and the path members below stay empty.
  // ServiceStart's restore loop skips empty paths for that reason.
  for (const std::string& path : datafolder::StoreFolderPaths(root)) {
    if (Files.IsFolder(path)) continue;
    if (!Files.CreateFolder(path).ok()) {
      WriteLog("Service", "Cannot create directory " + path);
      return;
    }
  }

  // Creates a history only when it is missing, so a restart keeps its records. A failed write is
  // reported, but the path stays set and the next history is still tried.
  auto historyFile = [&](std::string& member, const char* name) {
    member = root + name;
    if (Files.Kind(member) != FileKind::Missing) return;
    const platform::Status s = Files.WriteFileAtomic(member, datafolder::kXmlDeclaration);
    if (!s.ok())
      ReportProblem("error", "create:" + member, "Cannot create " + member + " (" + s.reason() + ")");
  };
  NotificationsFile = root + "/Service/Notifications.xml";
  historyFile(NotificationHistoryFile, "/Service/Notification_History.xml");
  historyFile(LabHistoryFile, "/Service/Lab_History.xml");
  historyFile(SampleHistoryFile, "/Service/Sample_History.xml");
  historyFile(StationHistoryFile, "/Service/Station_History.xml");
  historyFile(BoreholeHistoryFile, "/Service/Borehole_History.xml");
  historyFile(ProjectHistoryFile, "/Service/Project_History.xml");
  // Named but not created: ServiceStart restores this file from its backup only while it is
  // missing, and an empty one here would block that.
  PersonnelFile = root + "/Service/Personnel.xml";
  QueueFile = root + "/Service/Queue.xml";
  UserNotificationsFile = root + "/Service/User_Notifications.xml";
  ScheduleFile = root + "/Service/Schedule.xml";
  ScheduleEquipmentFile = root + "/Service/ScheduleEquipment.xml";
  SchedulePersonnelFile = root + "/Service/SchedulePersonnel.xml";
  ScheduleParametersFile = root + "/Service/ScheduleParameters.xml";
  ScheduleStationsFile = root + "/Service/ScheduleStations.xml";
  ScheduleNotificationsFile = root + "/Service/ScheduleNotifications.xml";
  ScheduleBoringsFile = root + "/Service/ScheduleBorings.xml";
  ScheduleBoringDefaultsFile = root + "/Service/ScheduleBoringDefaults.xml";
}
