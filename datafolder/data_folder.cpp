/*
 * Builds the paths of the settings and log files from one application-data folder, and creates
 * folders level by level.
 */
#include "datafolder/data_folder.h"

#include "datafolder/log.h"

using platform::FileKind;

namespace datafolder {

std::string AppDataRoot(const std::string& appDataDir) {
  std::string root = appDataDir;
  // An empty folder gives "/KOVA"; "/var/lib" and "/var/lib/" both give "/var/lib/KOVA".
  if (root.empty() || root.back() != '/') root += '/';
  return root + "KOVA";
}

std::string KarrowinRoot(const std::string& appDataDir) {
  return AppDataRoot(appDataDir) + "/Karrowin4/";
}

std::string SettingsFilePath(const std::string& appDataDir) {
  return KarrowinRoot(appDataDir) + "Network/data_service.ini";
}

std::string LogFilePath(const std::string& appDataDir) {
  return KarrowinRoot(appDataDir) + "Logs/network_service.xml";
}

std::string EnsureFolders(platform::FileSystem& files, std::string root,
                          std::initializer_list<const char*> parts) {
  if (root.empty() || root.back() != '/') root += '/';
  for (const char* part : parts) {
    // Parts are joined without a separator, so each must bring its own slash: "/srv" with "a/" and
    // "b/" gives "/srv/a/b/".
    root += part;
    if (!files.IsFolder(root)) files.CreateFolder(root);
  }
  return root;
}

}  // namespace datafolder
