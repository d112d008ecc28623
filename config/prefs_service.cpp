#include <cerrno>

#include "config/ini_file.h"
#include "config/prefs.h"
#include "datafolder/data_folder.h"
#include "service/data_manager.h"

void TKarrowinDataManager::LoadPrefs() {
  ConfineFiles();
  std::string folder =
      datafolder::EnsureFolders(Files, AppDataDir, {"KOVA/", "Karrowin4/", "Network/"});
  PrefsFile = folder + "data_service.ini";
  std::string text;
  if (!Files.ReadFile(PrefsFile, &text).ok()) {
    if (LogFile.empty()) prefsMissingAtStart = true;  // logged once the log exists
    WriteLog("error", " Unable to read preferences file " + PrefsFile);
    return;
  }
  Prefs = config::ReadPrefs(config::IniFile::Parse(text));
  ConfineFiles();  // the store the settings name
  Timer1IntervalMs = config::TimerIntervalMs(Prefs.TimerMinutes);
  ConfigureClients();
}

void TKarrowinDataManager::ConfigureClients() {
  net::ServerSettings pop{Prefs.LabMailServer, Prefs.LabMailPort,
                          Prefs.LabMailUsername, Prefs.LabMailPassword,
                          Prefs.LabMailUseTLS, Prefs.CAFile, Prefs.NetTimeout};
  Pop->Configure(pop);
  net::ServerSettings ftp{Prefs.FTPServer, Prefs.FTPPort, Prefs.FTPUsername,
                          Prefs.FTPPassword, Prefs.FTPUseTLS, Prefs.CAFile,
                          Prefs.NetTimeout};
  FtpClient->Configure(ftp);
  net::ServerSettings smtp{Prefs.EMailServer, Prefs.EMailPort,
                           Prefs.EMailUsername, Prefs.EMailPassword,
                           Prefs.EMailUseTLS, Prefs.CAFile, Prefs.NetTimeout};
  Smtp->Configure(smtp);
  WebCopy1->Configure(Prefs.CAFile, Prefs.NetTimeout);
}

// The settings installed are the bytes read and checked here. A file that
// cannot be read, or that names a store the service cannot take, changes
// nothing and stays where it is, logged once, to be tried again next tick.
void TKarrowinDataManager::CheckPrefsDropIn() {
  const std::string dropPath = Prefs.DatastoreDir + "/Service/network_service.ini";
  if (!Delivered(dropPath)) return;
  std::string text;
  platform::Status s = Files.ReadFile(dropPath, &text);
  if (!s.ok()) {
    ReportProblem("error", "prefs-drop-in",
                  "Cannot read the dropped settings file " + dropPath + " (" + s.reason() +
                      "); it is left where it is");
    return;
  }
  const std::string store = config::ReadPrefs(config::IniFile::Parse(text)).DatastoreDir;
  std::unique_ptr<platform::FileLock> lock;
  if (store != Prefs.DatastoreDir && store != StartStoreDir && !TakeStore(store, dropPath, &lock))
    return;
  ClearProblem("prefs-drop-in");
  // The copy holds passwords: only the service's user may read it.
  s = Files.WriteFileAtomic(PrefsFile, text, platform::NewFileMode::OwnerOnly);
  if (!s.ok())
    ReportProblem("error", "prefs-copy",
                  "Cannot copy " + dropPath + " over " + PrefsFile + " (" + s.reason() + ")");
  LoadPrefs();
  if (lock && Prefs.DatastoreDir == store) takenStoreLock = std::move(lock);
  // Back on the start store: no other store is worked.
  if (Prefs.DatastoreDir == StartStoreDir) takenStoreLock.reset();
  s = Files.Remove(dropPath);
  if (!s.ok() && !s.missing())
    ReportProblem("error", "prefs-drop-in-remove",
                  "Cannot remove the dropped settings file " + dropPath + " (" + s.reason() +
                      "); it is taken over again next tick");
}

// The start store's files stay in use and its lock stays held; the new
// store must be set up and free, and its lock is taken before anything of
// it is used.
bool TKarrowinDataManager::TakeStore(const std::string& datastoreDir, const std::string& dropPath,
                                     std::unique_ptr<platform::FileLock>* lock) {
  ConfineFiles(datastoreDir);
  std::string refusal;
  if (!Files.IsFolder(datastoreDir + "/Service")) {
    refusal = "it has no Service folder";
  } else if (Files.Lock(datastoreDir + "/Service/service.lock", lock).code() == EWOULDBLOCK) {
    refusal = "another NetworkDataService is working it";
  }
  if (refusal.empty()) return true;
  ConfineFiles();
  ReportProblem("error", "prefs-drop-in",
                "The dropped settings file " + dropPath + " names the data store \"" +
                    datastoreDir + "\", which is not taken: " + refusal +
                    "; the settings stay as they are and the file where it is");
  return false;
}
