// The data store's layout: every folder and file the service knows under
// DatastoreDir, and the sets they form (the store folders, the drop-ins,
// the record files). Every path into the store is built here, from the
// store root as configured (plain concatenation: no '/' is added, and an
// empty root gives paths from "/"); nothing else spells these names.
#pragma once

#include <string>
#include <vector>

namespace datafolder {

// Folders, below the store root.
inline constexpr char kServiceFolder[] = "/Service";
inline constexpr char kUploadsFolder[] = "/Service/Uploads";
inline constexpr char kBackupsFolder[] = "/Service/Backups";
// The upload folders: reports waiting to be handled, filed by the mail and
// FTP intake (names end with '/': a file name is appended).
inline constexpr char kLabResultUploads[] = "/Service/Uploads/Lab Results/";
inline constexpr char kSampleUploads[] = "/Service/Uploads/Samples/";
inline constexpr char kProjectUploads[] = "/Service/Uploads/Projects/";
inline constexpr char kStationUploads[] = "/Service/Uploads/Stations/";
inline constexpr char kBoreholeUploads[] = "/Service/Uploads/Boreholes/";
// Used but never made by the service: laboratory certificates (PDF) and
// the schedule files of single tasks that schedule forwarding sends on.
inline constexpr char kCertificatesFolder[] = "/EDMS/COAs/";
inline constexpr char kTaskSchedulesFolder[] = "/Service/Schedules/";
// The intake journal's month files, and the mails it keeps.
inline constexpr char kJournalFolder[] = "/Service/Journal";
inline constexpr char kJournalKeptFolder[] = "/Service/Journal/Kept";

// Store folders under DatastoreDir, in the order they are created.
inline constexpr const char* kStoreFolders[] = {
    kServiceFolder, kUploadsFolder,  kBackupsFolder,  kLabResultUploads,
    kSampleUploads, kProjectUploads, kStationUploads, kBoreholeUploads,
};

// The full paths of the store folders under `datastoreDir`, in creation
// order.
std::vector<std::string> StoreFolderPaths(const std::string& datastoreDir);
// The folders of the store the service writes into: the store folders and
// the certificates folder (without its trailing '/').
std::vector<std::string> WrittenStoreFolders(const std::string& datastoreDir);

// The mode a store folder (an entry of kStoreFolders) is made with: the
// five upload folders are worked in by the product's programs too, which
// remove what they imported (0770); Service/Uploads and Service/Backups
// are the service's own, its group reads them (0750).
unsigned StoreFolderMode(const std::string& folder);

// datastoreDir + "/Service", and a file of that name in it.
std::string ServiceFolder(const std::string& datastoreDir);
std::string ServiceFile(const std::string& datastoreDir, const std::string& name);

// The files of the Service folder that no start-time path holds: each
// follows the settings' DatastoreDir where it is used.
inline constexpr char kSettingsDropInName[] = "network_service.ini";  // a settings take-over
inline constexpr char kSmsResultName[] = "sms_result.txt";            // the gateway's last answer
inline constexpr char kStoreLockName[] = "service.lock";              // one service per store
inline constexpr char kStateFileName[] = "Service_State.json";        // what --status reads
inline constexpr char kDeliveryLedgerName[] = "Delivered_Events.txt";
inline constexpr char kIntakeLedgerName[] = "Intake_Ledger.txt";
// Requests a person's command leaves for the running service: the prefix,
// something unique, the suffix.
inline constexpr char kRequeueRequestPrefix[] = "Requeue-";
inline constexpr char kReleaseRequestPrefix[] = "Release-";
inline constexpr char kRequestSuffix[] = ".request";
// In Backups: the mirror of the event queue and the dead letters.
inline constexpr char kQueueName[] = "Queue.xml";
inline constexpr char kDeadLettersName[] = "DeadLetters.xml";

std::string SettingsDropInFile(const std::string& datastoreDir);
std::string SmsResultFile(const std::string& datastoreDir);
std::string StoreLockFile(const std::string& datastoreDir);
std::string StateFile(const std::string& datastoreDir);
std::string DeliveryLedgerFile(const std::string& datastoreDir);
std::string IntakeLedgerFile(const std::string& datastoreDir);
std::string QueueMirrorFile(const std::string& datastoreDir);
std::string DeadLetterFile(const std::string& datastoreDir);
// The folder of the tasks' schedule files, and the schedule file of one
// task, which schedule forwarding sends on.
std::string TaskSchedulesFolder(const std::string& datastoreDir);
std::string TaskScheduleFile(const std::string& datastoreDir, int scheduleID);

// A file of that name (the last part of `file`) in the store's Backups
// folder.
std::string BackupPath(const std::string& datastoreDir, const std::string& file);
// The backup of a drop-in file: the same name in the Backups folder beside
// it, so it stays in the store (and on the file system) it came from.
std::string DropInBackup(const std::string& dropIn);
// Where a drop-in waits in that Backups folder while it is read: taken from
// where it was delivered, not yet its backup.
std::string ClaimedDropIn(const std::string& dropIn);
// Where a drop-in that could not be read is kept: in that Backups folder
// under its name, ".bad-" and the moment as yyyymmdd-hhmmss.
std::string SetAsideDropIn(const std::string& dropIn, double now);

// The files of the store the service started in, fixed at start: they
// stay in use when a settings take-over names another store. What follows
// the settings' DatastoreDir instead (the files above, the upload folders,
// a schedule forwarded) is built from it where it is used.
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
// The record files the service appends to: the history files, the notices
// and the internal messages.
std::vector<std::string> RecordFiles(const StorePaths& paths);

// The schedule set, in the order it is read: the schedule file, then its
// companions; the last, the boring defaults, is kept but is no document.
std::vector<std::string> ScheduleSet(const StorePaths& paths);
// The drop-ins the start copies back from their backups when missing, in
// the order it does: the schedule set, then the personnel file.
std::vector<std::string> RestoredDropIns(const StorePaths& paths);
// Every file the service claims from where it is delivered: the personnel
// file, the queue file and the schedule set.
std::vector<std::string> DropInFiles(const StorePaths& paths);

}  // namespace datafolder
