#include "service/data_manager.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "datafolder/torn_tail.h"
#include "platform/files.h"

using platform::CopyFile;
using platform::FileExists;

TKarrowinDataManager::TKarrowinDataManager(ServiceEnvironment env)
    : Clock(*env.clock),
      AppDataDir(std::move(env.appDataDir)),
      TokenHttp(std::move(env.clients.tokens)),
      FtpClient(std::move(env.clients.ftp)),
      Pop(std::move(env.clients.pop)),
      Smtp(std::move(env.clients.smtp)),
      WebCopy1(std::move(env.clients.http)) {}

TKarrowinDataManager::~TKarrowinDataManager() = default;

void TKarrowinDataManager::ServiceStart() {
  PopAvailable = false;
  FtpAvailable = false;
  Schedule.Events.clear();
  const bool prefsRead = LoadPrefs();
  LockSettings();
  CheckStartable(prefsRead);
  // The store's Service folder may not exist before the first set-up; then
  // it is locked right after the set-up made it.
  if (platform::DirectoryExists(Prefs.DatastoreDir + "/Service")) LockStore();
  SetUpDataFolder();
  if (!storeLock.held() && platform::DirectoryExists(Prefs.DatastoreDir + "/Service"))
    LockStore();
  WriteLog("Service",
           " Karrowin 4.00 Network Data Manager Service started," + DateTimeSuffix());
  CheckAuthSettings();
  CheckStoreWritable();
  CheckServers();

  const std::string backups = Prefs.DatastoreDir + "/Service/Backups/";
  const std::pair<const std::string*, const char*> restores[] = {
      {&ScheduleFile, "Schedule.xml"},
      {&ScheduleEquipmentFile, "ScheduleEquipment.xml"},
      {&SchedulePersonnelFile, "SchedulePersonnel.xml"},
      {&ScheduleParametersFile, "ScheduleParameters.xml"},
      {&ScheduleStationsFile, "ScheduleStations.xml"},
      {&ScheduleBoringsFile, "ScheduleBorings.xml"},
      {&ScheduleBoringDefaultsFile, "ScheduleBoringDefaults.xml"},
      {&ScheduleNotificationsFile, "ScheduleNotifications.xml"},
      {&PersonnelFile, "Personnel.xml"},
  };
  for (const auto& [file, backup] : restores) {
    if (!file->empty() && !FileExists(*file)) CopyFile(backups + backup, *file);
  }
  RestoreQueueFromMirror();
  RepairTornTails();
  // The queue left by the last run joins memory before anything rewrites its
  // mirror: the first tick's intake saves the mirror before the tick would
  // load the file, and a kill in between would lose what it queued.
  LoadQueueFile();

  if (FileExists(PersonnelFile)) ReadPersonnel();
  if (FileExists(ScheduleFile)) ReadSchedule();
  if (FileExists(NotificationHistoryFile)) ReadNotificationHistory();
  Timer1Timer();
}

// Without settings, or with an empty DatastoreDir, every store path would
// begin with "/Service": the service would lay out a store in the root
// folder and poll every 3 seconds. It does not start; a fresh log holds the
// reason, and so does the exception (stderr, the journal).
void TKarrowinDataManager::CheckStartable(bool prefsRead) {
  if (prefsRead && !Prefs.DatastoreDir.empty()) return;
  StartLog();
  if (!prefsRead) {
    WriteLog("error", " Unable to read preferences file " + PrefsFile);
    throw std::runtime_error("cannot read the settings file " + PrefsFile);
  }
  ReportProblem("error", "no-store",
                "No data store: [Other] DatastoreDir is empty in " + PrefsFile);
  throw std::runtime_error("no data store: [Other] DatastoreDir is empty in " + PrefsFile);
}

// A kill in the middle of an append can leave the start of a record at the
// end of a record file, and the history reader would then read none of it.
void TKarrowinDataManager::RepairTornTails() {
  for (const std::string* file :
       {&NotificationHistoryFile, &LabHistoryFile, &SampleHistoryFile, &StationHistoryFile,
        &BoreholeHistoryFile, &ProjectHistoryFile, &NotificationsFile, &UserNotificationsFile})
    RepairTornTail(*file);
}

void TKarrowinDataManager::LoadQueueFile() {
  if (!FileExists(QueueFile)) return;
  RepairTornTail(QueueFile);  // events cut short are kept aside, not queued half
  LoadQueue();
}

void TKarrowinDataManager::RepairTornTail(const std::string& file) {
  const std::string repair = datafolder::RepairTornTail(file, Clock.Now());
  if (!repair.empty()) ReportProblem("error", "torn-tail:" + file, repair);
}

void TKarrowinDataManager::LockSettings() {
  std::string path = PrefsFile.substr(0, PrefsFile.find_last_of('/') + 1) + "service.lock";
  if (!settingsLock.TryLock(path))
    throw StartRefused("another NetworkDataService is running with the settings in " + path);
}

void TKarrowinDataManager::LockStore() {
  std::string path = Prefs.DatastoreDir + "/Service/service.lock";
  if (!storeLock.TryLock(path))
    throw StartRefused("another NetworkDataService is working the data store " +
                       Prefs.DatastoreDir);
}

void TKarrowinDataManager::CheckStoreWritable() {
  // A store outside the folders the service may write (the unit's
  // ReadWritePaths) would lose every file, history entry and queued event
  // without a word: say so once at start.
  const std::string folder = Prefs.DatastoreDir + "/Service";
  if (!platform::DirectoryExists(folder) || ::access(folder.c_str(), W_OK) == 0) return;
  ReportProblem("error", "store-not-writable",
                "Data store folder " + folder + " is not writable (" + std::strerror(errno) +
                    "); under systemd add the store to ReadWritePaths with"
                    " 'systemctl edit KarrowinDataManager'");
}

void TKarrowinDataManager::ServiceStop() {
  if (!Schedule.Events.empty()) SaveQueue(QueueFile);
  WriteLog("Service", " Service stopped," + DateTimeSuffix());
}

void TKarrowinDataManager::CheckServers() {
  CheckPop();
  try {
    FtpClient->Open();
    WriteLog("ftp", " FTP server connected successfully," + DateTimeSuffix());
    FtpAvailable = true;
    FtpClient->Close();
  } catch (const std::exception&) {
    WriteLog("ftp", " Can not connect to FTP server," + DateTimeSuffix());
    FtpAvailable = false;
  }
}

void TKarrowinDataManager::CheckPop() {
  try {
    bool loggedIn = true;
    try {
      Pop->Open();
    } catch (const net::RouteFailure& failure) {
      // Only the login lacked a token: a server that answers stays in use
      // for the run, and each mail loop asks for a token first.
      ReportPopTokenFailure(failure);
      Pop->Greet();
      loggedIn = false;
    }
    WriteLog("pop", " Pop server connected successfully," + DateTimeSuffix());
    PopAvailable = true;
    if (loggedIn) Pop->Close();
  } catch (const std::exception&) {
    WriteLog("pop", " Can not connect to Pop server," + DateTimeSuffix());
    PopAvailable = false;
  }
}
