/*
 * Names the data store's folders and files; the functions build strings and open nothing. Most
 * paths start from datastoreDir, joined to folder constants with no slash put between, so one of
 * the two must bring it. The backup names of drop-ins are instead derived from the drop-in's own
 * path. StoreFilePaths fills a StorePaths, from which the lists at the end pick the files that go
 * together.
 */
#include "datafolder/store_layout.h"

#include <cstdio>

#include "platform/datetime.h"
#include "platform/file_system.h"

namespace datafolder {
namespace {

// A path without a slash comes back whole; one that ends in a slash gives an empty name.
std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string BackupsFile(const std::string& datastoreDir, const std::string& name) {
  return datastoreDir + kBackupsFolder + "/" + name;
}

}  // namespace

std::vector<std::string> StoreFolderPaths(const std::string& datastoreDir) {
  std::vector<std::string> paths;
  for (const char* folder : kStoreFolders) paths.push_back(datastoreDir + folder);
  return paths;
}

std::vector<std::string> WrittenStoreFolders(const std::string& datastoreDir) {
  std::vector<std::string> folders = StoreFolderPaths(datastoreDir);
  std::string certificates = datastoreDir + kCertificatesFolder;
  // Takes off the constant's last character, which must be its closing slash; TaskSchedulesFolder
  // does the same.
  certificates.pop_back();
  folders.push_back(certificates);
  return folders;
}

unsigned StoreFolderMode(const std::string& folder) {
  // rfind from position 0 asks whether the text starts with the uploads folder and a slash.
  // Folders below it are group-writable (0770); the uploads folder itself and others get 0750.
  // Pass the store-relative name: with datastoreDir in front the test does not match.
  return folder.rfind(std::string(kUploadsFolder) + "/", 0) == 0 ? 0770 : 0750;
}

std::string ServiceFolder(const std::string& datastoreDir) { return datastoreDir + kServiceFolder; }

std::string ServiceFile(const std::string& datastoreDir, const std::string& name) {
  return ServiceFolder(datastoreDir) + "/" + name;
}

std::string SettingsDropInFile(const std::string& datastoreDir) {
  return ServiceFile(datastoreDir, kSettingsDropInName);
}

std::string SmsResultFile(const std::string& datastoreDir) {
  return ServiceFile(datastoreDir, kSmsResultName);
}

std::string StoreLockFile(const std::string& datastoreDir) {
  return ServiceFile(datastoreDir, kStoreLockName);
}

std::string StateFile(const std::string& datastoreDir) {
  return ServiceFile(datastoreDir, kStateFileName);
}

std::string DeliveryLedgerFile(const std::string& datastoreDir) {
  return ServiceFile(datastoreDir, kDeliveryLedgerName);
}

std::string IntakeLedgerFile(const std::string& datastoreDir) {
  return ServiceFile(datastoreDir, kIntakeLedgerName);
}

// Same name as QueueFile but under Backups, so it is also what BackupPath gives for that file.
std::string QueueMirrorFile(const std::string& datastoreDir) {
  return BackupsFile(datastoreDir, kQueueName);
}

std::string DeadLetterFile(const std::string& datastoreDir) {
  return BackupsFile(datastoreDir, kDeadLettersName);
}

std::string TaskSchedulesFolder(const std::string& datastoreDir) {
  std::string folder = datastoreDir + kTaskSchedulesFolder;
  folder.pop_back();
  return folder;
}

std::string TaskScheduleFile(const std::string& datastoreDir, int scheduleID) {
  // The number is not padded: 7 gives Schedule7.xml.
  return datastoreDir + kTaskSchedulesFolder + "Schedule" + std::to_string(scheduleID) + ".xml";
}

std::string BackupPath(const std::string& datastoreDir, const std::string& file) {
  return BackupsFile(datastoreDir, BaseName(file));
}

std::string DropInBackup(const std::string& dropIn) {
  // Needs no datastoreDir: the Backups folder is the one beside the drop-in, so
  // /s/Service/Personnel.xml goes to /s/Service/Backups/Personnel.xml.
  return platform::ParentFolder(dropIn) + "/Backups/" + BaseName(dropIn);
}

std::string ClaimedDropIn(const std::string& dropIn) { return DropInBackup(dropIn) + ".claimed"; }

std::string SetAsideDropIn(const std::string& dropIn, double now) {
  platform::DateTimeParts t = platform::DecodeDateTime(now);
  char stamp[32];
  // Padded to fixed width, so names sort by time: 1 April 2027, 7:02:11 gives 20270401-070211, 15
  // characters of the 32.
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return DropInBackup(dropIn) + ".bad-" + stamp;
}

StorePaths StoreFilePaths(const std::string& datastoreDir) {
  const auto in = [&](const char* name) { return ServiceFile(datastoreDir, name); };
  StorePaths p;
  // The store's folder itself; the fields below are files in its Service folder.
  p.StartStoreDir = datastoreDir;
  p.NotificationsFile = in("Notifications.xml");
  p.NotificationHistoryFile = in("Notification_History.xml");
  p.LabHistoryFile = in("Lab_History.xml");
  p.SampleHistoryFile = in("Sample_History.xml");
  p.StationHistoryFile = in("Station_History.xml");
  p.BoreholeHistoryFile = in("Borehole_History.xml");
  p.ProjectHistoryFile = in("Project_History.xml");
  p.PersonnelFile = in("Personnel.xml");
  p.QueueFile = in(kQueueName);
  p.UserNotificationsFile = in("User_Notifications.xml");
  p.ScheduleFile = in("Schedule.xml");
  p.ScheduleEquipmentFile = in("ScheduleEquipment.xml");
  p.SchedulePersonnelFile = in("SchedulePersonnel.xml");
  p.ScheduleParametersFile = in("ScheduleParameters.xml");
  p.ScheduleStationsFile = in("ScheduleStations.xml");
  p.ScheduleNotificationsFile = in("ScheduleNotifications.xml");
  p.ScheduleBoringsFile = in("ScheduleBorings.xml");
  p.ScheduleBoringDefaultsFile = in("ScheduleBoringDefaults.xml");
  return p;
}

std::vector<std::string> HistoryFiles(const StorePaths& paths) {
  return {paths.NotificationHistoryFile, paths.LabHistoryFile,      paths.SampleHistoryFile,
          paths.StationHistoryFile,      paths.BoreholeHistoryFile, paths.ProjectHistoryFile};
}

std::vector<std::string> RecordFiles(const StorePaths& paths) {
  std::vector<std::string> files = HistoryFiles(paths);
  files.push_back(paths.NotificationsFile);
  files.push_back(paths.UserNotificationsFile);
  return files;
}

std::vector<std::string> ScheduleSet(const StorePaths& paths) {
  return {paths.ScheduleFile,          paths.ScheduleNotificationsFile, paths.ScheduleEquipmentFile,
          paths.SchedulePersonnelFile, paths.ScheduleParametersFile,    paths.ScheduleStationsFile,
          paths.ScheduleBoringsFile,   paths.ScheduleBoringDefaultsFile};
}

// The files of ScheduleSet in another order, then the personnel file. A file added to ScheduleSet
// does not come here by itself, while DropInFiles picks it up. The queue file is in DropInFiles
// but not here.
std::vector<std::string> RestoredDropIns(const StorePaths& paths) {
  return {paths.ScheduleFile,
          paths.ScheduleEquipmentFile,
          paths.SchedulePersonnelFile,
          paths.ScheduleParametersFile,
          paths.ScheduleStationsFile,
          paths.ScheduleBoringsFile,
          paths.ScheduleBoringDefaultsFile,
          paths.ScheduleNotificationsFile,
          paths.PersonnelFile};
}

std::vector<std::string> DropInFiles(const StorePaths& paths) {
  std::vector<std::string> files = {paths.PersonnelFile, paths.QueueFile};
  // ScheduleSet returns a fresh vector, which lives until the loop ends, so its strings can be
  // moved out.
  for (std::string& file : ScheduleSet(paths)) files.push_back(std::move(file));
  return files;
}

}  // namespace datafolder
