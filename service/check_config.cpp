#include "service/check_config.h"

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "config/prefs.h"
#include "datafolder/data_folder.h"
#include "datafolder/store_layout.h"
#include "intake/imap_drain.h"
#include "net/oauth_tokens.h"
#include "net/sftp_client.h"
#include "platform/accounts.h"
#include "platform/confined_file_system.h"
#include "platform/strings.h"
#include "platform/text_encoding.h"
#include "service/service_account.h"
#include "service/store_probe.h"
#include "service/unit_file.h"

namespace service {
namespace {

constexpr int kConfigProblem = 3;

using Problems = std::vector<std::string>;

template <typename Client>
bool TryLogin(const char* name, const std::string& host, Client& client,
              platform::TerminalProgress& progress, Problems& problems) {
  progress.Show("checking the " + std::string(name) + " server " + host);
  try {
    client.Open();
    client.Close();
    progress.Clear();
    std::printf("%-5s %s: connected and logged in\n", name, host.c_str());
    return true;
  } catch (const std::exception& e) {
    progress.Clear();
    std::printf("%-5s %s: FAILED: %s\n", name, host.c_str(), platform::PrintSafe(e.what()).c_str());
    problems.push_back(std::string(name) + " " + host + ": " + e.what());
    return false;
  }
}

// With Auth=oauth2 the token comes first, each step said on its own line.
template <typename Client>
void TryServer(const char* name, const std::string& host, Client& client,
               const config::SAccountAuth& auth, net::OAuthTokens* tokens,
               const std::string& heldLock, platform::TerminalProgress& progress,
               Problems& problems) {
  if (host.empty()) {
    std::printf("%-5s not configured\n", name);
    return;
  }
  if (!tokens) {
    TryLogin(name, host, client, progress, problems);
    return;
  }
  const std::string problem = config::AuthProblem(auth);
  if (!problem.empty()) {
    std::printf("%-5s %s: FAILED: %s\n", name, host.c_str(), platform::PrintSafe(problem).c_str());
    problems.push_back(std::string(name) + " " + host + ": " + problem);
    return;
  }
  if (!auth.RefreshToken.empty() && !heldLock.empty()) {
    std::printf(
        "%-5s %s: token not fetched: the service is running (it holds %s), and a"
        " second refresh of a rotating refresh token can make the provider revoke"
        " the grant; stop the service to check this login\n",
        name, host.c_str(), heldLock.c_str());
    return;
  }
  progress.Show(std::string(name) + " fetching a token from " + net::HttpsHost(auth.TokenUrl));
  try {
    tokens->AccessToken();
    progress.Clear();
    std::printf("%-5s token from %s: OK\n", name, net::HttpsHost(auth.TokenUrl).c_str());
  } catch (const std::exception& e) {
    progress.Clear();
    std::printf("%-5s token: FAILED: %s\n", name, platform::PrintSafe(e.what()).c_str());
    problems.push_back(std::string(name) + " token: " + e.what());
    return;
  }
  TryLogin(name, host, client, progress, problems);
}

// SFTP step by step: the connection and the host key, the login, then a
// listing of the login folder's parent, where the upload folders lie. A
// host key the settings do not name is shown, to be checked on the server
// itself; nothing was sent to that server.
void TrySftp(net::FtpClient& client, const config::SServer& server, int timeoutSeconds,
             platform::TerminalProgress& progress, Problems& problems) {
  const std::string host = server.Server;
  progress.Show("checking the SFTP server " + host);
  if (server.HostKey.empty() && server.KnownHosts.empty()) {
    // The service connects to nothing; the check only asks for the key.
    net::ServerSettings settings;
    settings.host = host;
    settings.port = server.Port;
    settings.timeoutSeconds = timeoutSeconds;
    net::Libssh2SftpClient probe;
    probe.Configure(settings);
    std::string shown;
    try {
      shown = probe.ShownHostKey();
    } catch (const std::exception& e) {
      shown = std::string("(none: ") + e.what() + ")";
    }
    progress.Clear();
    const std::string problem =
        "neither [FTP] HostKey nor [FTP] KnownHosts is set: the service connects to no SFTP "
        "server it cannot trust";
    std::printf("%-5s %s: FAILED: %s\n", "FTP", host.c_str(), problem.c_str());
    std::printf(
        "      the server shows the host key %s: compare it with the server's own key"
        " (ssh-keygen -l -f /etc/ssh/ssh_host_ed25519_key.pub on the server), then set"
        " [FTP] HostKey to it\n",
        platform::PrintSafe(shown).c_str());
    problems.push_back("FTP " + host + ": " + problem);
    return;
  }
  // Each failure's text names its step.
  try {
    client.Open();
    client.ChangeToParentDir();
    client.GetList("*");
    client.Close();
    progress.Clear();
    std::printf(
        "%-5s %s: SFTP: connected, host key checked, logged in, the login folder's parent"
        " listed\n",
        "FTP", host.c_str());
  } catch (const net::HostKeyRefused& e) {
    progress.Clear();
    std::printf("%-5s %s: FAILED: %s\n", "FTP", host.c_str(),
                platform::PrintSafe(e.what()).c_str());
    std::printf(
        "      the server shows the host key %s: compare it with the server's own key"
        " (ssh-keygen -l -f /etc/ssh/ssh_host_ed25519_key.pub on the server), then set"
        " [FTP] HostKey=%s\n",
        e.shown().c_str(), e.shown().c_str());
    problems.push_back("FTP " + host + ": " + e.what());
  } catch (const std::exception& e) {
    client.Close();
    progress.Clear();
    std::printf("%-5s %s: FAILED: %s\n", "FTP", host.c_str(),
                platform::PrintSafe(e.what()).c_str());
    problems.push_back("FTP " + host + ": " + e.what());
  }
}

// The lab mailbox over IMAP as TryLogin uses a client: logged in with the
// folder selected; what the drain will find is kept for the lines after.
class ImapCheck {
 public:
  ImapCheck(net::ImapClient& imap, const config::SPrefs& prefs) : imap_(imap), prefs_(prefs) {}
  void Open() {
    imap_.Open(prefs_.LabMailFolder);
    const net::ImapOffers o = imap_.Offers();
    auto yes = [](bool offered) { return offered ? "yes" : "no"; };
    lines.push_back("folder \"" + prefs_.LabMailFolder + "\" selected; offers MOVE: " +
                    yes(o.move) + ", UIDPLUS: " + yes(o.uidplus) + ", IDLE: " + yes(o.idle));
    for (const auto& [setting, folder] : {std::pair{"ProcessedFolder", &prefs_.ProcessedFolder},
                                          std::pair{"RejectedFolder", &prefs_.RejectedFolder}}) {
      if (folder->empty()) continue;
      lines.push_back("[LabMail] " + std::string(setting) + " \"" + *folder + "\": " +
                      (imap_.FolderExists(*folder)
                           ? "exists"
                           : "missing (created when the first message goes there)"));
    }
    note = intake::RemovalNote(o);
  }
  void Close() { imap_.Close(); }

  std::vector<std::string> lines;
  std::string note;

 private:
  net::ImapClient& imap_;
  const config::SPrefs& prefs_;
};

// The gateway's address and TLS, without a request: no message goes out.
void TrySmsGateway(const std::string& url, net::HttpClient& gateway,
                   platform::TerminalProgress& progress, Problems& problems) {
  if (url.empty()) {
    std::printf("%-5s not configured\n", "SMS");
    return;
  }
  const std::string host = net::HttpsHost(url);
  progress.Show("reaching the SMS gateway " + host);
  try {
    gateway.Reach(url);
    progress.Clear();
    std::printf("%-5s %s: reached, TLS verified (no message sent)\n", "SMS", host.c_str());
  } catch (const std::exception& e) {
    progress.Clear();
    std::printf("%-5s %s: FAILED: %s\n", "SMS", host.c_str(),
                platform::PrintSafe(e.what()).c_str());
    problems.push_back("SMS gateway " + host + ": " + e.what());
  }
}

std::string AccountName(uid_t uid) {
  const passwd* user = ::getpwuid(uid);
  return user ? user->pw_name : "user " + std::to_string(uid);
}

// Each folder the service writes, tried as the account that runs it: this
// one, or, run as root, the service's account in a child process.
void ProbeStore(const std::string& store, const std::string& appData,
                const std::string& settingsFile, bool storeThere, Problems& problems) {
  std::vector<std::string> folders = WrittenFolders(appData, store);
  if (!storeThere)
    std::erase_if(folders, [&](const std::string& f) { return f.rfind(store, 0) == 0; });
  const auto work = [&] {
    platform::ConfinedFileSystem files;
    files.SetRoots({store, appData});
    return ProbesText(ProbeFolders(files, folders));
  };
  std::string name = AccountName(::geteuid()), text;
  std::optional<std::pair<platform::Account, std::string>> account;
  if (platform::RunningAsRoot()) account = ServiceAccountFor(settingsFile, store);
  if (account) {
    name = account->first.name.empty() ? AccountName(account->first.uid) : account->first.name;
    std::printf("folders written, tried as %s (the owner of %s), as the service runs:\n",
                name.c_str(), account->second.c_str());
    const platform::Status s = platform::InChildAs(account->first, work, &text);
    if (!s.ok()) {
      std::printf("  FAILED: %s\n", s.reason().c_str());
      problems.push_back("the folders could not be tried as " + name + ": " + s.reason());
      return;
    }
  } else {
    std::printf("folders written, tried as %s:\n", name.c_str());
    text = work();
  }
  std::vector<std::string> unwritable;
  for (const FolderProbe& p : ParseProbes(text)) {
    if (p.problem.empty()) {
      std::printf("  %s: %s\n", p.folder.c_str(),
                  p.madeIn.empty() ? "writable" : "missing; the service makes it at start");
      continue;
    }
    // Said once, for the folder it would be made in.
    if (std::find(unwritable.begin(), unwritable.end(), p.madeIn) != unwritable.end()) {
      std::printf("  %s: CANNOT BE MADE: missing, in %s\n", p.folder.c_str(), p.madeIn.c_str());
      continue;
    }
    std::printf("  %s: CANNOT BE WRITTEN: %s\n", p.folder.c_str(), p.problem.c_str());
    problems.push_back(p.folder + " cannot be written by " + name + ": " + p.problem);
    unwritable.push_back(p.madeIn.empty() ? p.folder : p.madeIn);
  }
}

// Under ProtectSystem=strict the service writes only the unit's
// ReadWritePaths: a store outside them is the usual cause of a service that
// can write nothing, though every folder here says it may.
void CheckUnit(const std::string& store, const std::string& appDataDir, Problems& problems) {
  std::string where;
  const std::vector<std::string> texts = InstalledUnit(&where);
  if (texts.empty()) {
    std::printf("unit:          %s is not installed here (ReadWritePaths not checked)\n",
                kUnitName);
    return;
  }
  const std::string appData = UnitAppData(texts);
  if (Resolved(appData) != Resolved(appDataDir)) {
    std::printf(
        "unit:          %s runs the settings of %s, not these (ReadWritePaths not"
        " checked)\n",
        where.c_str(), appData.c_str());
    return;
  }
  std::vector<std::string> paths = UnitReadWritePaths(texts), resolved;
  std::string list;
  for (const std::string& p : paths) {
    resolved.push_back(Resolved(p));
    list += (list.empty() ? "" : " ") + p;
  }
  if (PathWithin(Resolved(store), resolved)) {
    std::printf("unit:          %s: DatastoreDir lies in its ReadWritePaths (%s)\n", where.c_str(),
                list.c_str());
    return;
  }
  const std::string problem =
      "DatastoreDir " + store + " is not in the ReadWritePaths of " + where + " (" +
      (list.empty() ? "none" : list) +
      "): under systemd the service can write nothing there; add it with 'systemctl edit "
      "KarrowinDataManager' ([Service] ReadWritePaths=" +
      store + ")";
  std::printf("unit:          PROBLEM: %s\n", problem.c_str());
  problems.push_back(problem);
}

}  // namespace

bool ReadableByOthers(platform::FileSystem& files, const std::string& settingsFile) {
  std::unique_ptr<platform::ReadableFile> file;
  return files.OpenForReading(settingsFile, &file).ok() && (file->mode() & 077) != 0;
}

int CheckConfig(TKarrowinDataManager& service, platform::TerminalProgress& progress) {
  Problems problems, warnings;
  const bool read = service.LoadPrefs();
  std::printf("settings file: %s%s\n", service.PrefsFile.c_str(), read ? "" : " (CANNOT BE READ)");
  if (!read) problems.push_back("the settings file " + service.PrefsFile + " cannot be read");
  if (ReadableByOthers(service.Files, service.PrefsFile)) {
    std::printf("               PROBLEM: %s\n", kReadableSettings);
    problems.push_back("the settings file " + service.PrefsFile + " " + kReadableSettings);
  }
  std::printf("log file:      %s\n", datafolder::LogFilePath(service.AppDataDir).c_str());
  const std::string& store = service.Prefs.DatastoreDir;
  bool storeThere = false;
  if (store.empty()) {
    std::printf(
        "data store:    (NOT SET: [Other] DatastoreDir is empty;"
        " the service does not start)\n");
    problems.push_back("no data store: [Other] DatastoreDir is empty");
  } else if (!service.Files.IsFolder(store)) {
    std::printf("data store:    %s (MISSING)\n", store.c_str());
    problems.push_back("the data store " + store + " is missing");
  } else {
    std::printf("data store:    %s\n", store.c_str());
    storeThere = true;
  }
  if (!store.empty()) CheckUnit(store, service.AppDataDir, problems);
  const config::SPrefs& prefs = service.Prefs;
  for (const std::string& line : config::DescribePrefs(prefs)) std::printf("  %s\n", line.c_str());
  if (read) ProbeStore(store, service.AppDataDir, service.PrefsFile, storeThere, problems);
  const std::string storeLock = datafolder::StoreLockFile(store);
  const std::string heldLock = service.Files.LockHeldElsewhere(storeLock) ? storeLock : "";
  if (const std::string protocol = config::ProtocolProblem(prefs); !protocol.empty())
    problems.push_back("[LabMail] " + protocol);
  if (config::UsesImap(prefs)) {
    ImapCheck imap(*service.Imap, prefs);
    TryServer("IMAP", prefs.LabMail.Server, imap, prefs.LabMail.Auth, service.LabMailTokens.get(),
              heldLock, progress, problems);
    for (const std::string& line : imap.lines)
      std::printf("%-5s %s\n", "IMAP", platform::PrintSafe(line).c_str());
    if (!imap.note.empty()) warnings.push_back("[LabMail] " + imap.note);
  } else {
    TryServer("POP3", prefs.LabMail.Server, *service.Pop, prefs.LabMail.Auth,
              service.LabMailTokens.get(), heldLock, progress, problems);
  }
  if (config::Sftp(prefs.FTP) && !prefs.FTP.Server.empty())
    TrySftp(*service.FtpClient, prefs.FTP, prefs.NetTimeout, progress, problems);
  else
    TryServer("FTP", prefs.FTP.Server, *service.FtpClient, config::SAccountAuth(), nullptr,
              heldLock, progress, problems);
  // The key lies outside the store and the app-data folder the service's
  // file system is confined to.
  struct stat key {};
  if (config::Sftp(prefs.FTP) && !prefs.FTP.PrivateKeyFile.empty() &&
      ::stat(prefs.FTP.PrivateKeyFile.c_str(), &key) == 0 && (key.st_mode & 077) != 0)
    warnings.push_back("[FTP] PrivateKeyFile " + prefs.FTP.PrivateKeyFile +
                       " can be read by other accounts than the service's: chmod 600 it");

  TryServer("SMTP", prefs.EMail.Server, *service.Smtp, prefs.EMail.Auth, service.EMailTokens.get(),
            heldLock, progress, problems);
  TrySmsGateway(prefs.SMSUrl, *service.WebCopy1, progress, problems);
  if (!prefs.LabMail.Server.empty() && prefs.AllowedSenders.empty())
    warnings.push_back(
        "[LabMail] AllowedSenders is empty: any sender can make the service mail any address"
        " (a lab receipt goes to the From a mail names, which anyone can write)");
  if (prefs.ReplyOnProblem && platform::Trim(prefs.AllowedSenders).empty())
    problems.push_back(
        "[LabMail] ReplyOnProblem=1 needs [LabMail] AllowedSenders: the service answers only "
        "senders it knows (no answer goes out until it is set)");
  for (const std::string& w : warnings) std::printf("warning: %s\n", w.c_str());
  if (problems.empty()) {
    std::printf("configuration OK\n");
    return 0;
  }
  std::printf("configuration has problems (%zu):\n", problems.size());
  for (const std::string& p : problems) std::printf("  - %s\n", p.c_str());
  return kConfigProblem;
}

}  // namespace service
