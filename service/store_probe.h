// --check-config's look at the folders the service writes: a file made and
// removed in each, as the account that runs the service.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace service {

// The folders the service writes files in: the store's, the certificates
// folder, and the settings and log folders of the application-data folder.
std::vector<std::string> WrittenFolders(const std::string& appData, const std::string& store);

struct FolderProbe {
  std::string folder;
  std::string problem;  // empty: a file can be made and removed there
  std::string madeIn;   // a missing folder: the folder it would be made in
  bool operator==(const FolderProbe&) const = default;
};

// A missing folder is judged by the folder the service would make it in.
std::vector<FolderProbe> ProbeFolders(platform::FileSystem& files,
                                      const std::vector<std::string>& folders);

// The probes as lines, to hand them out of a child process, and back.
std::string ProbesText(const std::vector<FolderProbe>& probes);
std::vector<FolderProbe> ParseProbes(const std::string& text);

}  // namespace service
