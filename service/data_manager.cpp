#include "service/data_manager.h"

#include <cerrno>

#include "datafolder/data_folder.h"
#include "datafolder/problem_kinds.h"
#include "datafolder/store_layout.h"
#include "datafolder/torn_tail.h"
#include "intake/mail_loop.h"
#include "intake/server_probes.h"
#include "net/imap_client.h"
#include "stores/start_restore.h"

using platform::FileKind;

TKarrowinDataManager::TKarrowinDataManager(ServiceEnvironment env)
    : Clock(*env.clock),
      Files(*env.files),
      serviceLog(Files, Clock),
      AppDataDir(std::move(env.appDataDir)),
      TokenHttp(std::move(env.clients.tokens)),
      FtpClient(std::move(env.clients.ftp)),
      Pop(std::move(env.clients.pop)),
      // Clients given without one (tests that keep to POP3) get the real one.
      Imap(env.clients.imap ? std::move(env.clients.imap)
                            : std::make_unique<net::CurlImapClient>()),
      Smtp(std::move(env.clients.smtp)),
      WebCopy1(std::move(env.clients.http)),
      mailWatch(std::move(env.clients.imapIdle), Clock, serviceLog),
      progress(std::move(env.progress)),
      periodMs(env.periodMs),
      dispatchContext{{Prefs, Paths, Clock, Files, serviceLog},
                      Personnel,
                      *Smtp,
                      *WebCopy1,
                      *FtpClient,
                      dispatchTick} {}

TKarrowinDataManager::~TKarrowinDataManager() = default;

void TKarrowinDataManager::WorkMoved(std::string_view step, std::int64_t count) {
  if (progress) progress(step, count);
}

void TKarrowinDataManager::ServiceStart() {
  PopAvailable = false;
  FtpAvailable = false;
  Schedule.Events.clear();
  const bool prefsRead = LoadPrefs();
  LockSettings();
  CheckStartable(prefsRead);
  // The store's Service folder may not exist before the first set-up; then
  // it is locked right after the set-up made it.
  if (Files.IsFolder(datafolder::ServiceFolder(Prefs.DatastoreDir))) LockStore();
  SetUpDataFolder();
  if (!storeLock && Files.IsFolder(datafolder::ServiceFolder(Prefs.DatastoreDir))) LockStore();
  RemoveTemporaryFiles();
  CheckFoldersAbove();
  CheckBackupsFolder();
  CheckOwnFiles();
  LoadState();
  state.started = Clock.Now();
  state.stopped = 0;
  WriteLog("Service", " Karrowin 4.00 Network Data Manager Service started," + DateTimeSuffix());
  // Under the store's lock: what the last run died on is counted once.
  intake::NoteIntakeDeaths(Files, serviceLog, Prefs.DatastoreDir);
  CheckAuthSettings();
  CheckStoreWritable();
  NoteReplacedLock();
  CheckServers();
  WorkMoved("start", 2);

  stores::RestoreAtStart({Prefs, Paths, Clock, Files, serviceLog}, &dropInSightings,
                         QueueMirrorFile());
  // A kill in the middle of an append can leave the start of a record at the
  // end of a record file, and the history reader would then read none of it.
  datafolder::RepairTornTails(Files, serviceLog, datafolder::RecordFiles(Paths), Clock.Now());
  // The queue left by the last run joins memory before anything rewrites its
  // mirror: the first tick's intake saves the mirror before the tick would
  // load the file, and a kill in between would lose what it queued.
  LoadQueueFile();
  WorkMoved("start", 3);

  if (Delivered(Paths.PersonnelFile)) ReadPersonnel();
  if (Delivered(Paths.ScheduleFile)) ReadSchedule();
  WorkMoved("start", 4);
  if (Files.IsFile(Paths.NotificationHistoryFile)) ReadNotificationHistory();
  WorkMoved("start", 5);
  Timer1Timer();
}

// Without settings, or with an empty DatastoreDir, every store path would
// begin at the root folder: the service would lay out a store there and
// poll every 3 seconds. It does not start; a fresh log holds the
// reason, and so does the exception (stderr, the journal).
void TKarrowinDataManager::CheckStartable(bool prefsRead) {
  if (prefsRead && !Prefs.DatastoreDir.empty()) return;
  StartLog();
  if (!prefsRead) {
    serviceLog.WriteFailure("error", " Unable to read preferences file " + PrefsFile,
                            platform::Priority::kError);
    throw std::runtime_error("cannot read the settings file " + PrefsFile);
  }
  ReportProblem("error", datafolder::problem::kNoStore.Key(),
                "No data store: [Other] DatastoreDir is empty in " + PrefsFile);
  throw std::runtime_error("no data store: [Other] DatastoreDir is empty in " + PrefsFile);
}

void TKarrowinDataManager::ConfineFiles(const std::string& candidate) {
  Files.SetRoots(
      {datafolder::AppDataRoot(AppDataDir), Paths.StartStoreDir, Prefs.DatastoreDir, candidate});
}

void TKarrowinDataManager::RemoveTemporaryFiles() {
  std::vector<std::string> folders = datafolder::WrittenStoreFolders(Prefs.DatastoreDir);
  folders.push_back(datafolder::KarrowinRoot(AppDataDir) + "Network");
  folders.push_back(datafolder::KarrowinRoot(AppDataDir) + "Logs");
  for (const std::string& folder : folders) Files.RemoveTemporaryFiles(folder);
}

void TKarrowinDataManager::LoadQueueFile() {
  if (!Delivered(Paths.QueueFile)) return;
  // Events cut short are kept aside, not queued half.
  datafolder::RepairTornTails(Files, serviceLog, {Paths.QueueFile}, Clock.Now());
  LoadQueue();
}

void TKarrowinDataManager::LockSettings() {
  std::string path = PrefsFile.substr(0, PrefsFile.find_last_of('/') + 1) + "service.lock";
  // A lock file that cannot be made (a read-only folder) leaves nothing to
  // guard: the start goes on.
  platform::Status s = Files.Lock(path, &settingsLock);
  if (s.code() == EWOULDBLOCK)
    throw StartRefused("another NetworkDataService is running with the settings in " + path + ": " +
                       s.reason());
}

// Without its lock two services would work one store: anything at the
// lock's path that cannot be locked refuses the start. Only a folder the
// service may not write at all goes on unlocked: nothing could be written
// there, and the start check names it.
void TKarrowinDataManager::LockStore() {
  const std::string path = datafolder::StoreLockFile(Prefs.DatastoreDir);
  platform::Status s = Files.Lock(path, &storeLock);
  if (s.ok()) return;
  if (s.code() == EWOULDBLOCK)
    throw StartRefused("another NetworkDataService is working the data store " +
                       Prefs.DatastoreDir + ": its lock " + path + " is " + s.reason());
  if ((s.code() == EACCES || s.code() == EROFS) && Files.Kind(path) == FileKind::Missing) return;
  throw StartRefused("the data store's lock " + path + " cannot be taken: " + s.reason());
}

// A lock file someone else left where the service's belongs was replaced
// (nobody held it): said once, for it is a neighbour's doing or root's.
void TKarrowinDataManager::NoteReplacedLock() {
  const std::string replaced = storeLock ? storeLock->replaced() : "";
  if (replaced.empty()) {
    ClearProblem(datafolder::problem::kLockReplaced.Key());
    return;
  }
  ReportProblem("error", datafolder::problem::kLockReplaced.Key(),
                "The store's lock file " + datafolder::StoreLockFile(Prefs.DatastoreDir) + " was " +
                    replaced +
                    ", not the service's own; nobody held it, and the service"
                    " replaced it with its own");
}

void TKarrowinDataManager::CheckStoreWritable() {
  // A store outside the folders the service may write (the unit's
  // ReadWritePaths) would lose every file, history entry and queued event
  // without a word: say so once at start. A file is made and removed to see.
  const std::string folder = datafolder::ServiceFolder(Prefs.DatastoreDir);
  if (!Files.IsFolder(folder)) return;
  std::unique_ptr<platform::WritableFile> probe;
  platform::Status s =
      Files.CreateTemporary(folder + "/probe", platform::NewFileMode::Shared, &probe);
  if (s.ok()) {
    probe->Close();
    Files.Remove(probe->path());
    return;
  }
  ReportProblem("error", datafolder::problem::kStoreNotWritable.Key(),
                "Data store folder " + folder + " is not writable (" + s.reason() +
                    "); under systemd add the store to ReadWritePaths with"
                    " 'systemctl edit KarrowinDataManager'");
}

void TKarrowinDataManager::ServiceStop() {
  mailWatch.Close();
  if (!Schedule.Events.empty()) SaveQueue(Paths.QueueFile);
  WriteLog("Service", " Service stopped," + DateTimeSuffix());
  state.stopped = Clock.Now();
  WriteState();
}

// The start's entry of a server that did not answer; one without a name
// was never tried and is no failure: the entry alone, not told on stderr.
void TKarrowinDataManager::ServerCheckFailed(const config::SServer& server,
                                             const std::string& category,
                                             const std::string& entry) {
  if (server.Server.empty())
    WriteLog(category, entry + DateTimeSuffix());
  else
    serviceLog.WriteFailure(category, entry + DateTimeSuffix(), platform::Priority::kWarning);
}

void TKarrowinDataManager::CheckServers() {
  WorkMoved("checking the mail server " + Prefs.LabMail.Server, 0);
  // The entries name the protocol: "Pop" as they always did, or "Imap".
  const std::string mail = config::UsesImap(Prefs) ? "Imap" : "Pop";
  std::string failure = intake::MailboxAnswers(Prefs, *Pop, *Imap, serviceLog, [&] {
    WriteLog("pop", " " + mail + " server connected successfully," + DateTimeSuffix());
  });
  PopAvailable = failure.empty();
  if (!PopAvailable)
    ServerCheckFailed(Prefs.LabMail, "pop", " Can not connect to " + mail + " server,");
  NoteServerCheck(popWatch, Prefs.LabMail, "pop", failure);
  WorkMoved("checking the FTP server " + Prefs.FTP.Server, 0);
  failure = intake::FtpAnswers(*FtpClient, [this] {
    WriteLog("ftp", " FTP server connected successfully," + DateTimeSuffix());
  });
  FtpAvailable = failure.empty();
  if (!FtpAvailable) ServerCheckFailed(Prefs.FTP, "ftp", " Can not connect to FTP server,");
  NoteServerCheck(ftpWatch, Prefs.FTP, "ftp", failure);
}
