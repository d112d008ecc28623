#include "datafolder/data_folder.h"

#include "datafolder/log.h"

using platform::FileKind;

namespace datafolder {

std::string AppDataRoot(const std::string& appDataDir) {
  std::string root = appDataDir;
  if (root.empty() || root.back() != '/') root += '/';
  return root + "KOVA";
}

std::string KarrowinRoot(const std::string& appDataDir) {
  return AppDataRoot(appDataDir) + "/Karrowin4/";
}

std::string SettingsFilePath(const std::string& appDataDir) {
  return KarrowinRoot(appDataDir) + "Network/data_service.ini";
}

std::string LogFilePath(const std::string& appDataDir) {
  return KarrowinRoot(appDataDir) + "Logs/network_service.xml";
}

std::vector<std::string> StoreFolderPaths(const std::string& datastoreDir) {
  std::vector<std::string> paths;
  for (const char* folder : kStoreFolders) paths.push_back(datastoreDir + folder);
  return paths;
}

unsigned StoreFolderMode(const std::string& folder) {
  return folder.rfind("/Service/Uploads/", 0) == 0 ? 0770 : 0750;
}

StorePaths StoreFilePaths(const std::string& datastoreDir) {
  const std::string service = datastoreDir + "/Service/";
  StorePaths p;
  p.StartStoreDir = datastoreDir;
  p.NotificationsFile = service + "Notifications.xml";
  p.NotificationHistoryFile = service + "Notification_History.xml";
  p.LabHistoryFile = service + "Lab_History.xml";
  p.SampleHistoryFile = service + "Sample_History.xml";
  p.StationHistoryFile = service + "Station_History.xml";
  p.BoreholeHistoryFile = service + "Borehole_History.xml";
  p.ProjectHistoryFile = service + "Project_History.xml";
  p.PersonnelFile = service + "Personnel.xml";
  p.QueueFile = service + "Queue.xml";
  p.UserNotificationsFile = service + "User_Notifications.xml";
  p.ScheduleFile = service + "Schedule.xml";
  p.ScheduleEquipmentFile = service + "ScheduleEquipment.xml";
  p.SchedulePersonnelFile = service + "SchedulePersonnel.xml";
  p.ScheduleParametersFile = service + "ScheduleParameters.xml";
  p.ScheduleStationsFile = service + "ScheduleStations.xml";
  p.ScheduleNotificationsFile = service + "ScheduleNotifications.xml";
  p.ScheduleBoringsFile = service + "ScheduleBorings.xml";
  p.ScheduleBoringDefaultsFile = service + "ScheduleBoringDefaults.xml";
  return p;
}

std::vector<std::string> HistoryFiles(const StorePaths& paths) {
  return {paths.NotificationHistoryFile, paths.LabHistoryFile,      paths.SampleHistoryFile,
          paths.StationHistoryFile,      paths.BoreholeHistoryFile, paths.ProjectHistoryFile};
}

std::string EnsureFolders(platform::FileSystem& files, std::string root,
                          std::initializer_list<const char*> parts) {
  if (root.empty() || root.back() != '/') root += '/';
  for (const char* part : parts) {
    root += part;
    if (!files.IsFolder(root)) files.CreateFolder(root);
  }
  return root;
}

}  // namespace datafolder
