#include "config/ini_file.h"
#include "config/prefs.h"
#include "datafolder/data_folder.h"
#include "platform/files.h"
#include "service/data_manager.h"

void TKarrowinDataManager::LoadPrefs() {
  std::string folder =
      datafolder::EnsureFolders(AppDataDir, {"KOVA/", "Karrowin4/", "Network/"});
  PrefsFile = folder + "data_service.ini";
  std::optional<std::string> text = platform::ReadFile(PrefsFile);
  if (!text) {
    if (LogFile.empty()) prefsMissingAtStart = true;  // logged once the log exists
    WriteLog("error", " Unable to read preferences file " + PrefsFile);
    return;
  }
  Prefs = config::ReadPrefs(config::IniFile::Parse(*text));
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

void TKarrowinDataManager::CheckPrefsDropIn() {
  std::string dropPath = Prefs.DatastoreDir + "/Service/network_service.ini";
  if (!platform::FileExists(dropPath)) return;
  // The copy holds passwords: only the service's user may read it.
  if (platform::CopyFile(dropPath, PrefsFile)) platform::SetFileMode(PrefsFile, 0600);
  LoadPrefs();
  platform::DeleteFile(dropPath);
}
