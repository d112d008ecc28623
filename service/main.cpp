// NetworkDataService: the Karrowin 4 Data Manager's network data service.

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/prefs.h"
#include "datafolder/data_folder.h"
#include "datafolder/store_layout.h"
#include "net/oauth_tokens.h"
#include "platform/accounts.h"
#include "platform/clock.h"
#include "platform/confined_file_system.h"
#include "platform/datetime.h"
#include "platform/service_host.h"
#include "platform/terminal_progress.h"
#include "platform/text_encoding.h"
#include "platform/watchdog.h"
#include "scheduling/requeue.h"
#include "service/check_config.h"
#include "service/command_line.h"
#include "service/data_manager.h"
#include "service/progress_line.h"
#include "service/release_command.h"
#include "service/reports.h"
#include "service/requeue_command.h"
#include "service/service_account.h"
#include "service/status.h"
#include "service/unit_file.h"
#include "stores/queue_file.h"
#include "xml/xml_parser.h"

namespace {

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitStartFailed = 1;
constexpr int kExitUsage = 2;
[[maybe_unused]] constexpr int kExitConfigProblem = 3;  // service::CheckConfig returns it
constexpr int kExitInstallFailed = 4;
constexpr int kExitAlreadyRunning = 5;

std::string OwnPath() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "/usr/local/bin/NetworkDataService";
  return std::string(buffer, static_cast<size_t>(n));
}

using service::Options;
using service::TickLine;

void RunTick(TKarrowinDataManager& service) {
  try {
    service.Timer1Timer();
  } catch (const std::exception&) {
    // Logged, told on stderr and counted by the tick; the next period
    // tries again.
  }
  std::printf("tick: %s\n", TickLine(service.LastTick()).c_str());
  std::fflush(stdout);
}

// The unit runs the service as a system user of its own; make it when the
// machine does not have it yet.
bool EnsureServiceUser() {
  if (getpwnam(service::kServiceUser)) return true;
  const std::string command =
      std::string(
          "useradd --system --user-group --no-create-home --home-dir /var/lib/KOVA"
          " --shell /usr/sbin/nologin ") +
      service::kServiceUser;
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "NetworkDataService: cannot create the system user %s (%s)\n",
                 service::kServiceUser, command.c_str());
    return false;
  }
  std::printf("created the system user %s\n", service::kServiceUser);
  return true;
}

int Install(const std::string& mode) {
  std::string unit = std::string(service::kUnitDir) + "/" + service::kUnitName;
  platform::ConfinedFileSystem files;
  files.SetRoots({service::kUnitDir});
  if (mode == "install") {
    if (!EnsureServiceUser()) return kExitInstallFailed;
    platform::Status s = service::WriteUnit(files, service::kUnitDir, OwnPath());
    if (!s.ok()) {
      std::fprintf(stderr, "NetworkDataService: cannot write %s: %s\n", unit.c_str(),
                   s.reason().c_str());
      return kExitInstallFailed;
    }
    std::printf("wrote %s\n", unit.c_str());
  } else {
    platform::Status s = files.Remove(unit);
    if (!s.ok() && !s.missing()) {
      std::fprintf(stderr, "NetworkDataService: cannot remove %s: %s\n", unit.c_str(),
                   s.reason().c_str());
      return kExitInstallFailed;
    }
    std::printf("removed %s\n", unit.c_str());
  }
  if (access("/run/systemd/system", F_OK) == 0) {
    if (std::system("systemctl daemon-reload") != 0)
      std::fprintf(stderr, "NetworkDataService: systemctl daemon-reload failed\n");
  } else {
    std::printf("systemd is not running here; run 'systemctl daemon-reload' where it is\n");
  }
  return kExitOk;
}

void WarnIfSettingsReadable(const std::string& settingsFile) {
  platform::ConfinedFileSystem files;
  files.SetRoots({platform::ParentFolder(settingsFile)});
  if (service::ReadableByOthers(files, settingsFile))
    std::fprintf(stderr, "NetworkDataService: warning: the settings file %s %s\n",
                 settingsFile.c_str(), service::kReadableSettings);
}

bool InGroup(const std::string& account, gid_t primary, gid_t group) {
  if (primary == group) return true;
  int n = 64;
  std::vector<gid_t> groups(n);
  if (getgrouplist(account.c_str(), primary, groups.data(), &n) < 0) {
    groups.resize(n);
    if (getgrouplist(account.c_str(), primary, groups.data(), &n) < 0) return false;
  }
  return std::find(groups.begin(), groups.begin() + n, group) != groups.begin() + n;
}

std::string GroupName(gid_t gid) {
  const group* g = getgrgid(gid);
  return g ? g->gr_name : std::to_string(gid);
}

// The account the service runs as by its settings file: the file's owner
// unless that is root, else the unit's user.
std::string SettingsOwner(const std::string& settings) {
  struct stat st {};
  const passwd* owner =
      ::stat(settings.c_str(), &st) == 0 && st.st_uid != 0 ? getpwuid(st.st_uid) : nullptr;
  return owner ? owner->pw_name : service::kServiceUser;
}

// Who may use the store, for --status's advice: the store's group, and
// whether the service's account may write Service/ by its mode (ACLs are
// not read). The account is the owner of the settings file (`settings`,
// when --status read them) unless that is root, else the owner of Service/
// unless that is root; root may write anywhere.
service::StoreAccess ModeAccess(const std::string& store, const std::string& settings) {
  service::StoreAccess access;
  struct stat st {};
  if (::stat(store.c_str(), &st) == 0) access.group = GroupName(st.st_gid);
  uid_t runsAs = 0;
  if (!settings.empty() && ::stat(settings.c_str(), &st) == 0) runsAs = st.st_uid;
  const std::string folder = datafolder::ServiceFolder(store);
  if (::stat(folder.c_str(), &st) != 0) return access;
  if (runsAs == 0) runsAs = st.st_uid;
  const passwd* found = runsAs != 0 ? getpwuid(runsAs) : nullptr;
  if (!found) return access;
  access.account = found->pw_name;
  const uid_t uid = found->pw_uid;
  const gid_t primary = found->pw_gid;
  struct statvfs volume {};
  if (::statvfs(folder.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY)) {
    access.cannotWrite = "a read-only file system";
    return access;
  }
  const mode_t needed = uid == st.st_uid                              ? S_IWUSR | S_IXUSR
                        : InGroup(access.account, primary, st.st_gid) ? S_IWGRP | S_IXGRP
                                                                      : S_IWOTH | S_IXOTH;
  if (uid != 0 && (st.st_mode & needed) != needed) {
    const passwd* owner = getpwuid(st.st_uid);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    access.cannotWrite = "owner " +
                         (owner ? std::string(owner->pw_name) : std::to_string(st.st_uid)) +
                         ", group " + GroupName(st.st_gid) + ", mode " + mode;
  }
  return access;
}

// Under the installed unit the service writes only the unit's
// ReadWritePaths: a store that the unit's settings name outside them is
// one it cannot write, whatever the modes say.
void CheckUnitPaths(const std::string& store, service::StoreAccess* access) {
  std::string where;
  const std::vector<std::string> unit = service::InstalledUnit(&where);
  if (unit.empty()) return;
  const std::string settings = datafolder::SettingsFilePath(service::UnitAppData(unit));
  platform::ConfinedFileSystem files;
  files.SetRoots({platform::ParentFolder(settings)});
  std::string text;
  if (!files.ReadFile(settings, &text).ok()) return;
  const std::string unitStore = config::ReadPrefs(config::IniFile::Parse(text)).DatastoreDir;
  if (unitStore.empty() || service::Resolved(unitStore) != service::Resolved(store)) return;
  std::vector<std::string> paths;
  for (const std::string& p : service::UnitReadWritePaths(unit))
    paths.push_back(service::Resolved(p));
  if (service::PathWithin(service::Resolved(store), paths)) return;
  access->cannotWrite = "the store is not in the ReadWritePaths of " + where;
  access->mend =
      "add it with 'systemctl edit KarrowinDataManager' ([Service] ReadWritePaths=" + store +
      "), then restart the service";
}

service::StoreAccess StoreAccessOf(const std::string& store, const std::string& settings) {
  service::StoreAccess access = ModeAccess(store, settings);
  if (access.cannotWrite.empty()) CheckUnitPaths(store, &access);
  return access;
}

// The store --status and --reports read: --datastore's, else the one the
// settings name (their path in *settings). Empty, with the reason on
// stderr, when there is none.
std::string StoreToRead(const Options& options, const char* what, std::string* settings) {
  if (!options.datastore.empty()) return options.datastore;
  *settings = datafolder::SettingsFilePath(options.appData);
  platform::ConfinedFileSystem files;
  files.SetRoots({platform::ParentFolder(*settings)});
  std::string text, store;
  const platform::Status read = files.ReadFile(*settings, &text);
  if (read.ok()) store = config::ReadPrefs(config::IniFile::Parse(text)).DatastoreDir;
  if (store.empty())
    std::fprintf(stderr, "NetworkDataService: %s cannot be read: %s\n", what,
                 service::SettingsUnreadable(*settings, read, SettingsOwner(*settings)).c_str());
  return store;
}

// Reads the store without a lock and writes nothing: safe beside a running
// service. The store comes from the settings unless --datastore names it.
int Status(const Options& options, platform::Clock& clock) {
  std::string settings;
  const std::string store = StoreToRead(options, "status", &settings);
  if (store.empty()) return service::kStatusUnreadable;
  platform::ConfinedFileSystem files;
  files.SetRoots({store});
  const service::StoreStatus status =
      service::ReadStoreStatus(files, store, clock.Now(), StoreAccessOf(store, settings));
  const std::string out = options.json ? service::StatusJson(status) : service::StatusText(status);
  if (!status.unreadable.empty() && !options.json)
    std::fprintf(stderr, "%s: %s", service::kProgramName, out.c_str());
  else
    std::fputs(out.c_str(), stdout);
  return service::StatusExitCode(status);
}

// --reports: the intake journal, read as --status reads the store.
int Reports(const Options& options, platform::Clock& clock) {
  std::string settings;
  const std::string store = StoreToRead(options, "reports", &settings);
  if (store.empty()) return service::kStatusUnreadable;
  platform::ConfinedFileSystem files;
  files.SetRoots({store});
  const double since = service::ReportsSince(options.since, options.days, clock.Now());
  const stores::JournalRead read = stores::ReadJournal(files, store, since);
  std::fputs((options.json ? service::ReportsJson(read, store, since)
                           : service::ReportsText(read, store, since))
                 .c_str(),
             stdout);
  return read.failures.empty() ? service::kStatusOk : service::kStatusUnreadable;
}

// The data store the settings name; empty when none.
std::string StoreInSettings(const std::string& appData) {
  const std::string settings = datafolder::SettingsFilePath(appData);
  platform::ConfinedFileSystem files;
  files.SetRoots({platform::ParentFolder(settings)});
  std::string text;
  if (!files.ReadFile(settings, &text).ok()) return "";
  return config::ReadPrefs(config::IniFile::Parse(text)).DatastoreDir;
}

// The same, said on stderr when none.
std::string StoreOfSettings(const std::string& appData) {
  std::string store = StoreInSettings(appData);
  if (store.empty())
    std::fprintf(stderr, "NetworkDataService: no data store in the settings file %s\n",
                 datafolder::SettingsFilePath(appData).c_str());
  return store;
}

// Run as root, --once, --requeue and --release work the store as the account that
// runs the service (see service_account.h): the process becomes it before
// it touches a file. False when it cannot.
bool BecomeServiceAccount(const std::string& appData) {
  if (!platform::RunningAsRoot()) return true;
  const auto account =
      service::ServiceAccountFor(datafolder::SettingsFilePath(appData), StoreInSettings(appData));
  if (!account) return true;
  const std::string name =
      account->first.name.empty() ? std::to_string(account->first.uid) : account->first.name;
  const platform::Status s = platform::BecomeAccount(account->first);
  if (!s.ok()) {
    std::fprintf(stderr, "NetworkDataService: cannot work as %s, the owner of %s: %s\n",
                 name.c_str(), account->second.c_str(), s.reason().c_str());
    return false;
  }
  std::printf("working as %s, the owner of %s, as the service does\n", name.c_str(),
              account->second.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const std::string wrong = service::ParseCommandLine({argv + 1, argv + argc}, &options);
  if (!wrong.empty()) {
    std::fputs(service::UsageError(wrong).c_str(), stderr);
    return kExitUsage;
  }
  if (options.mode == "help") {
    std::fputs(service::kUsage, stdout);
    return kExitOk;
  }
  if (options.mode == "version") {
    std::printf("NetworkDataService (Karrowin 4 Data Manager) %s\n", KARROWIN_VERSION);
    return kExitOk;
  }
  if (options.mode == "install" || options.mode == "uninstall") return Install(options.mode);

  if (options.appData.empty()) {
    const char* env = std::getenv("KARROWIN_APPDATA");
    options.appData = env && *env ? env : "/var/lib";
  }
  platform::InitTextLocale();
  platform::SystemClock clock;
  if (options.mode == "status") return Status(options, clock);
  if (options.mode == "reports") return Reports(options, clock);
  if ((options.mode == "requeue" || options.mode == "release" || options.mode == "once") &&
      !BecomeServiceAccount(options.appData))
    return kExitStartFailed;
  if (options.mode == "requeue") {
    const std::string store = StoreOfSettings(options.appData);
    return store.empty() ? kExitStartFailed
                         : service::RequeueCommand(store, options.digests, clock);
  }
  if (options.mode == "release") {
    const std::string store = StoreOfSettings(options.appData);
    return store.empty() ? kExitStartFailed
                         : service::ReleaseCommand(store, options.digests, clock);
  }
  platform::ConfinedFileSystem files;
  platform::Watchdog watchdog(clock);
  // A person at a terminal sees what long work is doing; the service's
  // own output stays as it is.
  platform::TerminalProgress progress(options.mode != "" && platform::ProgressWanted() ? stderr
                                                                                       : nullptr);
  ServiceEnvironment env;
  env.appDataDir = options.appData;
  env.clock = &clock;
  if (options.periodSeconds >= 0) env.periodMs = options.periodSeconds * 1000;
  env.files = &files;
  env.clients = net::MakeNetworkClients();
  env.progress = [&](std::string_view step, std::int64_t count) {
    watchdog.Moved();
    // Byte counts of a transfer would hide which message or file it is.
    if (step != "transfer") progress.Show(service::ProgressLine(step, count));
  };
  TKarrowinDataManager service(std::move(env));

  if (options.mode == "check-config") return service::CheckConfig(service, progress);

  WarnIfSettingsReadable(datafolder::SettingsFilePath(options.appData));

  if (options.mode == "once") {
    try {
      service.ServiceStart();
      progress.Clear();
    } catch (const StartRefused& e) {
      progress.Clear();
      std::fprintf(stderr, "NetworkDataService: not started: %s\n", e.what());
      return kExitAlreadyRunning;
    } catch (const std::exception& e) {
      progress.Clear();
      std::fprintf(stderr, "NetworkDataService: start failed: %s\n",
                   platform::PrintSafe(e.what()).c_str());
      return kExitStartFailed;
    }
    std::printf("tick: %s\n", TickLine(service.LastTick()).c_str());
    service.ServiceStop();
    return kExitOk;
  }

  platform::HostedService hosted;
  hosted.start = [&] {
    try {
      service.ServiceStart();
    } catch (const StartRefused& e) {
      std::fprintf(stderr, "NetworkDataService: not started: %s\n", e.what());
      std::exit(kExitAlreadyRunning);
    }
    std::printf("started; tick: %s\n", TickLine(service.LastTick()).c_str());
    std::fflush(stdout);
  };
  hosted.tick = [&] { RunTick(service); };
  hosted.stop = [&] { service.ServiceStop(); };
  hosted.periodMs = [&] { return service.TimerIntervalMs(); };
  hosted.status = [&] { return "last tick: " + TickLine(service.LastTick()); };
  hosted.watchdog = &watchdog;
  hosted.wakeSources = [&] { return service.WakeSources(); };
  hosted.minEarlyGapMs = [&] { return service.MinEarlyGapMs(); };
  hosted.name = service::kProgramName;
  return platform::RunService(hosted);
}
