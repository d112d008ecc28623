#include "config/ini_file.h"
#include "config/prefs.h"
#include "datafolder/data_folder.h"
#include "net/oauth_tokens.h"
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

namespace {

net::ServerSettings Server(const config::SPrefs& prefs, const std::string& host, int port,
                           const std::string& username, const std::string& password,
                           bool useTLS) {
  net::ServerSettings s;
  s.host = host;
  s.port = port;
  s.username = username;
  s.password = password;
  s.useTLS = useTLS;
  s.caFile = prefs.CAFile;
  s.timeoutSeconds = prefs.NetTimeout;
  return s;
}

}  // namespace

void TKarrowinDataManager::ConfigureClients() {
  const config::SPrefs& p = Prefs;
  LabMailTokens = AccountTokens(LabMailTokens, p.LabMailAuth);
  EMailTokens = AccountTokens(EMailTokens, p.EMailAuth);
  net::ServerSettings pop = Server(p, p.LabMailServer, p.LabMailPort, p.LabMailUsername,
                                   p.LabMailPassword, p.LabMailUseTLS);
  pop.oauth = LabMailTokens;
  Pop->Configure(pop);
  FtpClient->Configure(
      Server(p, p.FTPServer, p.FTPPort, p.FTPUsername, p.FTPPassword, p.FTPUseTLS));
  net::ServerSettings smtp = Server(p, p.EMailServer, p.EMailPort, p.EMailUsername,
                                    p.EMailPassword, p.EMailUseTLS);
  smtp.oauth = EMailTokens;
  Smtp->Configure(smtp);
  WebCopy1->Configure(p.CAFile, p.NetTimeout);
  TokenHttp->Configure(p.CAFile, p.NetTimeout);
}

std::shared_ptr<net::OAuthTokens> TKarrowinDataManager::AccountTokens(
    std::shared_ptr<net::OAuthTokens> held, const config::SAccountAuth& auth) {
  if (!auth.OAuth2()) return nullptr;
  net::OAuthSettings settings{auth.TokenUrl, auth.ClientId, auth.ClientSecret, auth.Scope,
                              auth.RefreshToken};
  if (held && held->settings() == settings) return held;
  // A rotated refresh token is kept beside the settings file.
  const std::string folder = PrefsFile.substr(0, PrefsFile.find_last_of('/') + 1);
  return std::make_shared<net::OAuthTokens>(settings, folder, *TokenHttp, Clock);
}

void TKarrowinDataManager::CheckAuthSettings() {
  for (const auto& [section, auth] : {std::pair{"[LabMail]", &Prefs.LabMailAuth},
                                      std::pair{"[EMail]", &Prefs.EMailAuth}}) {
    const std::string problem = config::AuthProblem(*auth);
    const std::string key = std::string("auth:") + section;
    if (problem.empty())
      ClearProblem(key);
    else
      ReportProblem("error", key, std::string("Settings ") + section + ": " + problem);
  }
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
  CheckAuthSettings();
  platform::DeleteFile(dropPath);
}
