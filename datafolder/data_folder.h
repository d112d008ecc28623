// Where the service keeps its settings, its log and its store files.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace datafolder {

// The folder of the machine's application data the service keeps its
// settings, log and locks in: "KOVA" there. The service works beneath it.
std::string AppDataRoot(const std::string& appDataDir);
// The application-data root with a trailing '/', then "KOVA/Karrowin4/".
std::string KarrowinRoot(const std::string& appDataDir);
std::string SettingsFilePath(const std::string& appDataDir);
std::string LogFilePath(const std::string& appDataDir);

// Store folders under DatastoreDir, in the order they are created.
inline constexpr const char* kStoreFolders[] = {
    "/Service",
    "/Service/Uploads",
    "/Service/Backups",
    "/Service/Uploads/Lab Results/",
    "/Service/Uploads/Samples/",
    "/Service/Uploads/Projects/",
    "/Service/Uploads/Stations/",
    "/Service/Uploads/Boreholes/",
};

// The full paths of the store folders under `datastoreDir`, in creation
// order. Plain concatenation: an empty root gives paths from "/".
std::vector<std::string> StoreFolderPaths(const std::string& datastoreDir);

// The mode a store folder (an entry of kStoreFolders) is made with: the
// five upload folders are worked in by the product's programs too, which
// remove what they imported (0770); Service/Uploads and Service/Backups
// are the service's own, its group reads them (0750).
unsigned StoreFolderMode(const std::string& folder);

// The files of the store the service started in, fixed at start: they
// stay in use when a settings take-over names another store. What follows
// the settings' DatastoreDir instead (the FTP and attachment folders, the
// ledgers, the dead letters, a schedule forwarded) is built from it where
// it is used.
struct StorePaths {
  std::string StartStoreDir;
  std::string LogFile;  // under the application-data folder
  std::string NotificationsFile, NotificationHistoryFile, LabHistoryFile, SampleHistoryFile,
      StationHistoryFile, BoreholeHistoryFile, ProjectHistoryFile, QueueFile, PersonnelFile,
      UserNotificationsFile, ScheduleFile, ScheduleEquipmentFile, ScheduleParametersFile,
      SchedulePersonnelFile, ScheduleStationsFile, ScheduleNotificationsFile, ScheduleBoringsFile,
      ScheduleBoringDefaultsFile;
};

// The store's files under `datastoreDir` (LogFile is left empty).
StorePaths StoreFilePaths(const std::string& datastoreDir);

// The history files of `paths`, each made at start when missing.
std::vector<std::string> HistoryFiles(const StorePaths& paths);

// Creates root + each of `parts` in turn when missing (one level each).
// Failures are not reported; the caller meets the missing folder later.
std::string EnsureFolders(platform::FileSystem& files, std::string root,
                          std::initializer_list<const char*> parts);

}  // namespace datafolder
