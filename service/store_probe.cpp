/*
 * Tries the folders the service writes by making a temporary file in each and removing it again.
 * The list from WrittenFolders feeds ProbeFolders, and its results can cross a process boundary as
 * text: ProbesText writes one line per probe with three tab-separated fields, which ParseProbes
 * splits again. Nothing is kept between calls.
 */
#include "service/store_probe.h"

#include <memory>

#include "datafolder/data_folder.h"
#include "datafolder/store_layout.h"
#include "platform/accounts.h"

namespace service {
namespace {

// "/srv/k/Service/" becomes "/srv/k/Service"; the size check keeps "/" from becoming empty.
std::string Trimmed(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// Makes and removes a file in `folder`; the reason when it cannot.
std::string Unwritable(platform::FileSystem& files, const std::string& folder) {
  std::unique_ptr<platform::WritableFile> probe;
  platform::Status s =
      files.CreateTemporary(folder + "/check-config", platform::NewFileMode::OwnerOnly, &probe);
  if (s.ok()) {
    probe->Close();
    // Removed by the path the file itself reports, since the name passed above is only what
    // CreateTemporary was asked for.
    s = files.Remove(probe->path());
    if (s.ok()) return "";
    return "a file made there cannot be removed (" + s.reason() + ")";
  }
  std::string reason = s.reason();
  // Owner and mode explain a refused permission; other errors, such as a read-only file system,
  // stay bare.
  if (s.code() == EACCES || s.code() == EPERM)
    reason += " (" + platform::OwnerAndMode(folder) + ")";
  return reason;
}

// Tabs and line ends would break the lines a child hands back.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace

std::vector<std::string> WrittenFolders(const std::string& appData, const std::string& store) {
  std::vector<std::string> folders;
  for (const std::string& folder : datafolder::WrittenStoreFolders(store))
    folders.push_back(Trimmed(folder));
  // Both paths name files, so their parents are the folders to try.
  folders.push_back(platform::ParentFolder(datafolder::SettingsFilePath(appData)));
  folders.push_back(platform::ParentFolder(datafolder::LogFilePath(appData)));
  return folders;
}

std::vector<FolderProbe> ProbeFolders(platform::FileSystem& files,
                                      const std::vector<std::string>& folders) {
  std::vector<FolderProbe> probes;
  for (const std::string& folder : folders) {
    const platform::FileKind kind = files.Kind(folder);
    if (kind == platform::FileKind::Folder) {
      probes.push_back({folder, Unwritable(files, folder), ""});
      continue;
    }
    if (kind != platform::FileKind::Missing) {
      probes.push_back({folder, "not a folder (a file or a link stands there)", ""});
      continue;
    }
    // Made at start: the nearest folder that is there must take it.
    std::string parent = folder;
    // Climbs at least once, as the folder itself is known to be missing, and past each missing
    // parent; the size check ends it at "/" or ".".
    do {
      parent = platform::ParentFolder(parent);
    } while (parent.size() > 1 && files.Kind(parent) == platform::FileKind::Missing);
    const std::string why =
        files.IsFolder(parent) ? Unwritable(files, parent) : "it is not a folder";
    // The third field is set even when the problem is empty, which tells a folder still to be made
    // from one already there.
    probes.push_back({folder,
                      why.empty() ? ""
                                  : "missing, and " + parent +
                                        ", where the service would"
                                        " make it, cannot be written: " +
                                        why,
                      parent});
  }
  return probes;
}

std::string ProbesText(const std::vector<FolderProbe>& probes) {
  std::string text;
  for (const FolderProbe& p : probes)
    text += OneLine(p.folder) + "\t" + OneLine(p.problem) + "\t" + OneLine(p.madeIn) + "\n";
  return text;
}

std::vector<FolderProbe> ParseProbes(const std::string& text) {
  std::vector<FolderProbe> probes;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    // Without a tab, tab + 1 wraps to 0 and the second search fails as well, so a line with fewer
    // than two tabs is skipped. "/a\t\t/b" gives tab 2 and second 3: an empty problem, made in
    // "/b".
    const size_t tab = line.find('\t'), second = line.find('\t', tab + 1);
    if (second != std::string::npos)
      probes.push_back(
          {line.substr(0, tab), line.substr(tab + 1, second - tab - 1), line.substr(second + 1)});
    at = end + 1;
  }
  return probes;
}

}  // namespace service
