/*
 * Makes the text of a systemd unit that starts a given binary, and reads installed units back to
 * learn which folders they open for writing and where the application data lies. Reading goes from
 * a list of texts, the unit first and then its drop-ins, through one parser that flattens them
 * into key and value pairs, which the queries then replay. The order of that list carries meaning,
 * because later assignments can add to, replace or clear earlier ones.
 */
#include "service/unit_file.h"

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "platform/confined_file_system.h"
#include "service/unit_text.h"

namespace service {

std::string UnitFileText(const std::string& binaryPath) {
  std::string text = kPackagedUnit;
  // The line breaks at both ends tie the match to a whole line, so a command that merely starts
  // with the packaged path, or has arguments after it, is left alone.
  const std::string exec = "\nExecStart=" + std::string(kPackagedBinary) + "\n";
  const size_t at = text.find(exec);
  if (at != std::string::npos) text.replace(at, exec.size(), "\nExecStart=" + binaryPath + "\n");
  return text;
}

platform::Status WriteUnit(platform::FileSystem& files, const std::string& folder,
                           const std::string& binaryPath) {
  return files.WriteFileAtomic(folder + "/" + kUnitName, UnitFileText(binaryPath));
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
    // Starts afresh for each text, so a drop-in's assignments count only below its own [Service]
    // line, whatever section the text before it ended in.
    bool inService = false;
    while (std::getline(lines, line)) {
      line = Trim(line);
      if (line.empty() || line[0] == '#' || line[0] == ';') continue;
      if (line[0] == '[') {
        inService = line == "[Service]";
        continue;
      }
      // The first equals sign splits the line, so Environment=LANG=C gives the key Environment and
      // the value LANG=C.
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
    // An empty value has no words, so the loop below then adds nothing: /srv/karrowin, an empty
    // value and +/data/store in turn leave just /data/store.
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
      // Each ExecStart replaces what an earlier one gave, so a drop-in's new command without
      // --appdata also drops the old folder.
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
    // The character after the match must be a slash: /srv/karrowin2 starts with /srv/karrowin but
    // has a 2 at index 13, so it is outside. This compares text alone and looks up no links.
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
    // Once a unit is found, later folders are still visited for their drop-ins, but a unit there
    // is not read.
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
  // The map yields the names sorted, whatever folder they came from, so 10-a.conf from /usr/lib
  // goes before 20-b.conf from /etc.
  for (const auto& [name, text] : dropIns) texts.push_back(text);
  return texts;
}

}  // namespace service
