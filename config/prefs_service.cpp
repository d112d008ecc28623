#include "config/ini_file.h"
#include "config/prefs.h"
#include "datafolder/data_folder.h"
#include "platform/files.h"
#include "service/data_manager.h"

bool TKarrowinDataManager::LoadPrefs() {
  std::string folder =
      datafolder::EnsureFolders(AppDataDir, {"KOVA/", "Karrowin4/", "Network/"});
  PrefsFile = folder + "data_service.ini";
  std::optional<std::string> text = platform::ReadFile(PrefsFile);
  if (!text) {
    // At start the log does not exist yet; the start writes this entry itself.
    WriteLog("error", " Unable to read preferences file " + PrefsFile);
    return false;
  }
  Prefs = config::ReadPrefs(config::IniFile::Parse(*text));
  Timer1IntervalMs = config::TimerIntervalMs(Prefs.TimerMinutes);
  ConfigureClients();
  return true;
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
  if (!platform::FileExists(dropPath)) {
    ClearProblem("settings-drop-in");  // a later drop is reported anew
    return;
  }
  if (!Prefs.SettingsDropIn) {
    // Left where it is for whoever dropped it to see; the settings stay.
    ReportProblem("error", "settings-drop-in",
                  "Settings file " + dropPath + " not taken over: [Other] SettingsDropIn=0 in " +
                      PrefsFile);
    return;
  }
  // The copy holds passwords: only the service's user may read it.
  if (platform::CopyFile(dropPath, PrefsFile)) platform::SetFileMode(PrefsFile, 0600);
  LoadPrefs();
  platform::DeleteFile(dropPath);
}
