// The settings: reading them at start, the clients they configure, and a
// settings file dropped into the store.
#include <cerrno>

#include "config/ini_file.h"
#include "config/prefs.h"
#include "config/settings_drop_in.h"
#include "datafolder/data_folder.h"
#include "datafolder/problem_kinds.h"
#include "datafolder/store_layout.h"
#include "net/oauth_tokens.h"
#include "service/data_manager.h"
#include "stores/file_limits.h"

bool TKarrowinDataManager::LoadPrefs() {
  ConfineFiles();
  std::string folder =
      datafolder::EnsureFolders(Files, AppDataDir, {"KOVA/", "Karrowin4/", "Network/"});
  PrefsFile = folder + "data_service.ini";
  std::string text;
  if (!Files.ReadFile(PrefsFile, &text).ok()) {
    // At start the log does not exist yet; the start writes this entry itself.
    serviceLog.WriteFailure("error", " Unable to read preferences file " + PrefsFile,
                            platform::Priority::kError);
    serviceLog.CountFailure(datafolder::problem::kPrefsRead.Key());
    return false;
  }
  Prefs = config::ReadPrefs(config::IniFile::Parse(text));
  ConfineFiles();  // the store the settings name
  Timer1IntervalMs = config::TimerIntervalMs(Prefs.TimerMinutes);
  ConfigureClients();
  return true;
}

namespace {

net::ServerSettings Server(const config::SPrefs& prefs, const config::SServer& server) {
  net::ServerSettings s;
  s.host = server.Server;
  s.port = server.Port;
  s.username = server.Username;
  s.password = server.Password;
  s.useTLS = server.UseTLS;
  s.caFile = prefs.CAFile;
  s.timeoutSeconds = prefs.NetTimeout;
  return s;
}

}  // namespace

void TKarrowinDataManager::ConfigureClients() {
  const config::SPrefs& p = Prefs;
  LabMailTokens = AccountTokens(LabMailTokens, p.LabMail.Auth);
  EMailTokens = AccountTokens(EMailTokens, p.EMail.Auth);
  // A long transfer of a big report is work moving, as far as the watchdog
  // is concerned.
  const platform::Progress moved = [this](std::string_view step, std::int64_t count) {
    WorkMoved(step, count);
  };
  net::ServerSettings pop = Server(p, p.LabMail);
  pop.oauth = LabMailTokens;
  mailWatchSettings = {p.LabMailIdle && config::UsesImap(p) && !p.LabMail.Server.empty(), pop,
                       p.LabMailFolder};
  pop.progress = moved;
  Pop->Configure(pop);
  Imap->Configure(pop);
  net::ServerSettings ftp = Server(p, p.FTP);
  ftp.progress = moved;
  ftp.protocol = p.FTP.Protocol;
  ftp.hostKey = p.FTP.HostKey;
  ftp.knownHosts = p.FTP.KnownHosts;
  ftp.privateKeyFile = p.FTP.PrivateKeyFile;
  FtpClient->Configure(ftp);
  net::ServerSettings smtp = Server(p, p.EMail);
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
  return std::make_shared<net::OAuthTokens>(settings, folder, *TokenHttp, Clock, Files);
}

void TKarrowinDataManager::CheckAuthSettings() {
  for (const auto& [section, auth] :
       {std::pair{"[LabMail]", &Prefs.LabMail.Auth}, std::pair{"[EMail]", &Prefs.EMail.Auth}}) {
    const std::string problem = config::AuthProblem(*auth);
    const std::string key = datafolder::problem::kAuth.Key(section);
    if (problem.empty())
      ClearProblem(key);
    else
      ReportProblem("error", key, std::string("Settings ") + section + ": " + problem);
  }
  const std::string protocol = config::ProtocolProblem(Prefs);
  const std::string key = datafolder::problem::kAuth.Key("[LabMail] Protocol");
  if (protocol.empty())
    ClearProblem(key);
  else
    ReportProblem("error", key, "Settings [LabMail]: " + protocol);
}

// The settings installed are the bytes read and checked here. A file that
// cannot be read, or that names a store the service cannot take, changes
// nothing and stays where it is, logged once, to be tried again next tick.
void TKarrowinDataManager::CheckPrefsDropIn() {
  const std::string dropPath = datafolder::SettingsDropInFile(Prefs.DatastoreDir);
  if (!Delivered(dropPath)) {
    ClearProblem(config::problem::kSettingsDropIn.Key());  // a later drop is reported anew
    return;
  }
  if (!Prefs.SettingsDropIn) {
    // Left where it is for whoever dropped it to see; the settings stay.
    ReportProblem(
        "error", config::problem::kSettingsDropIn.Key(),
        "Settings file " + dropPath + " not taken over: [Other] SettingsDropIn=0 in " + PrefsFile);
    return;
  }
  const config::DroppedSettingsFile dropped = config::ReadDroppedSettings(
      Files, dropPath, Prefs.SettingsDropInFrom, stores::kSettingsDropInLimit);
  for (const config::Finding& finding : dropped.findings) {
    if (finding.text.empty())
      ClearProblem(finding.key);
    else
      ReportProblem("error", finding.key, finding.text);
  }
  if (!dropped.taken) return;
  const std::string& text = dropped.text;
  const std::string store = config::ReadPrefs(config::IniFile::Parse(text)).DatastoreDir;
  std::unique_ptr<platform::FileLock> lock;
  if (store != Prefs.DatastoreDir && store != Paths.StartStoreDir &&
      !TakeStore(store, dropPath, &lock))
    return;
  ClearProblem(config::problem::kPrefsDropIn.Key());
  // The copy holds passwords: only the service's user may read it.
  platform::Status s = Files.WriteFileAtomic(PrefsFile, text, platform::NewFileMode::OwnerOnly);
  if (!s.ok())
    ReportProblem("error", datafolder::problem::kPrefsCopy.Key(),
                  "Cannot copy " + dropPath + " over " + PrefsFile + " (" + s.reason() + ")");
  const config::SPrefs before = Prefs;
  LoadPrefs();
  CheckAuthSettings();
  // Servers given other settings are checked anew, by this tick.
  const config::ChangedServers changed = config::ServersChanged(before, Prefs);
  popWatch.changed |= changed.labMail;
  ftpWatch.changed |= changed.ftp;
  if (lock && Prefs.DatastoreDir == store) takenStoreLock = std::move(lock);
  // Back on the start store: no other store is worked.
  if (Prefs.DatastoreDir == Paths.StartStoreDir) takenStoreLock.reset();
  s = Files.Remove(dropPath);
  if (!s.ok() && !s.missing())
    ReportProblem("error", datafolder::problem::kPrefsDropInRemove.Key(),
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
  if (!Files.IsFolder(datafolder::ServiceFolder(datastoreDir))) {
    refusal = "it has no Service folder";
  } else if (Files.Lock(datafolder::StoreLockFile(datastoreDir), lock).code() == EWOULDBLOCK) {
    refusal = "another NetworkDataService is working it";
  }
  if (refusal.empty()) return true;
  ConfineFiles();
  ReportProblem("error", config::problem::kPrefsDropIn.Key(),
                "The dropped settings file " + dropPath + " names the data store \"" +
                    datastoreDir + "\", which is not taken: " + refusal +
                    "; the settings stay as they are and the file where it is");
  return false;
}
