#include "service/unit_file.h"

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "platform/confined_file_system.h"

namespace service {

std::string UnitFileText(const std::string& binaryPath) {
  return "[Unit]\n"
         "Description=Karrowin 4 Data Manager\n"
         "Documentation=man:NetworkDataService(8)\n"
         "Documentation=file:/usr/share/doc/karrowin-data-manager/README.md\n"
         "After=network-online.target\n"
         "Wants=network-online.target\n"
         "\n"
         "[Service]\n"
         "Type=notify\n"
         "ExecStart=" + binaryPath + "\n"
         "Restart=on-failure\n"
         "RestartSec=30s\n"
         "# The first tick drains the mailbox before the service reports ready, and\n"
         "# each message, file and event of it extends the start by WatchdogSec; a\n"
         "# stop waits for a tick in progress.\n"
         "TimeoutStartSec=5min\n"
         "TimeoutStopSec=30min\n"
         "# The work pings the watchdog (per message, file, event and batch of\n"
         "# history records); a hung poll cycle is restarted. At least 3x\n"
         "# [Other] NetTimeout: raising NetTimeout needs a drop-in raising this.\n"
         "WatchdogSec=5min\n"
         "# History in memory + 4x [Other] MaxReportMB + 200 MB (see the README).\n"
         "MemoryMax=1G\n"
         "# Date texts are compared across runs: keep the locale fixed.\n"
         "Environment=LANG=C.UTF-8\n"
         "# A user of its own; --install creates it (useradd --system).\n"
         "User=" + std::string(kServiceUser) + "\n"
         "Group=" + std::string(kServiceUser) + "\n"
         "# The store's group (its other writers) can read what the service\n"
         "# makes there, and write only the files the README lists; nobody\n"
         "# else can.\n"
         "UMask=0027\n"
         "# Settings and log: /var/lib/KOVA, made and owned for the service user.\n"
         "StateDirectory=KOVA\n"
         "StateDirectoryMode=0750\n"
         "# The whole file system is read-only but for the state folder and the\n"
         "# data store. A store elsewhere: add its folder with\n"
         "# 'systemctl edit KarrowinDataManager' ([Service] ReadWritePaths=DIR).\n"
         "ProtectSystem=strict\n"
         "ReadWritePaths=-" + std::string(kDefaultStoreDir) + "\n"
         "PrivateMounts=yes\n"
         "ProtectHome=yes\n"
         "PrivateTmp=yes\n"
         "PrivateDevices=yes\n"
         "NoNewPrivileges=yes\n"
         "CapabilityBoundingSet=\n"
         "RestrictSUIDSGID=yes\n"
         "ProtectKernelTunables=yes\n"
         "ProtectKernelModules=yes\n"
         "ProtectKernelLogs=yes\n"
         "ProtectControlGroups=yes\n"
         "ProtectClock=yes\n"
         "ProtectHostname=yes\n"
         "ProtectProc=invisible\n"
         "ProcSubset=pid\n"
         "RestrictNamespaces=yes\n"
         "RestrictRealtime=yes\n"
         "LockPersonality=yes\n"
         "MemoryDenyWriteExecute=yes\n"
         "RemoveIPC=yes\n"
         "# POP3, FTP, SMTP and HTTPS, and the notify socket.\n"
         "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX\n"
         "SystemCallArchitectures=native\n"
         "SystemCallFilter=@system-service\n"
         "SystemCallFilter=~@privileged @resources\n"
         "SystemCallErrorNumber=EPERM\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

std::vector<std::string> UnitSearchPath() {
  return {"/etc/systemd/system", "/run/systemd/system", "/usr/lib/systemd/system",
          "/lib/systemd/system"};
}

namespace {

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// The [Service] assignments of the texts, in order.
std::vector<std::pair<std::string, std::string>> ServiceSettings(
    const std::vector<std::string>& texts) {
  std::vector<std::pair<std::string, std::string>> settings;
  for (const std::string& text : texts) {
    std::istringstream lines(text);
    std::string line;
    bool inService = false;
    while (std::getline(lines, line)) {
      line = Trim(line);
      if (line.empty() || line[0] == '#' || line[0] == ';') continue;
      if (line[0] == '[') {
        inService = line == "[Service]";
        continue;
      }
      const size_t equals = line.find('=');
      if (inService && equals != std::string::npos)
        settings.emplace_back(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
    }
  }
  return settings;
}

std::vector<std::string> Words(const std::string& value) {
  std::vector<std::string> words;
  std::istringstream in(value);
  for (std::string word; in >> word;) {
    if (word.size() >= 2 && word.front() == '"' && word.back() == '"')
      word = word.substr(1, word.size() - 2);
    words.push_back(word);
  }
  return words;
}

}  // namespace

std::vector<std::string> UnitReadWritePaths(const std::vector<std::string>& unitTexts) {
  std::vector<std::string> paths;
  for (const auto& [key, value] : ServiceSettings(unitTexts)) {
    if (key != "ReadWritePaths") continue;
    if (value.empty()) paths.clear();
    for (std::string word : Words(value)) {
      while (!word.empty() && (word[0] == '-' || word[0] == '+')) word.erase(0, 1);
      if (!word.empty()) paths.push_back(word);
    }
  }
  return paths;
}

std::string UnitAppData(const std::vector<std::string>& unitTexts) {
  std::string fromCommand, fromEnvironment;
  for (const auto& [key, value] : ServiceSettings(unitTexts)) {
    const std::vector<std::string> words = Words(value);
    if (key == "ExecStart") {
      fromCommand.clear();
      for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "--appdata" && i + 1 < words.size()) fromCommand = words[i + 1];
        if (words[i].rfind("--appdata=", 0) == 0) fromCommand = words[i].substr(10);
      }
    } else if (key == "Environment") {
      for (const std::string& word : words)
        if (word.rfind("KARROWIN_APPDATA=", 0) == 0) fromEnvironment = word.substr(17);
    }
  }
  if (!fromCommand.empty()) return fromCommand;
  return fromEnvironment.empty() ? "/var/lib" : fromEnvironment;
}

bool PathWithin(const std::string& path, const std::vector<std::string>& folders) {
  for (std::string folder : folders) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder == "/" || path == folder ||
        (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/'))
      return true;
  }
  return false;
}

std::string Resolved(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string resolved = real;
  ::free(real);
  return resolved;
}

// The installed unit and its drop-ins, in the order systemd reads them;
// empty when none is installed. `*where` names the unit file.
std::vector<std::string> InstalledUnit(std::string* where) {
  platform::ConfinedFileSystem files;
  files.SetRoots(UnitSearchPath());
  std::vector<std::string> texts;
  std::map<std::string, std::string> dropIns;  // by name: the first folder's wins
  for (const std::string& folder : UnitSearchPath()) {
    std::string text;
    if (texts.empty() && files.ReadFile(folder + "/" + kUnitName, &text).ok()) {
      texts.push_back(text);
      *where = folder + "/" + kUnitName;
    }
    std::vector<std::string> names;
    const std::string d = folder + "/" + kUnitName + ".d";
    if (!files.ListFolder(d, &names).ok()) continue;
    for (const std::string& name : names)
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".conf") == 0 &&
          !dropIns.count(name) && files.ReadFile(d + "/" + name, &text).ok())
        dropIns[name] = text;
  }
  if (texts.empty()) return {};
  for (const auto& [name, text] : dropIns) texts.push_back(text);
  return texts;
}

}  // namespace service
