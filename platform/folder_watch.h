// Which names were written in a few folders, through inotify: a file
// closed after it was written, or moved in. The descriptor is polled with
// the host's others; ReadChanges takes what it holds without blocking.
// Only the names are reported: whoever asked decides which of them matter.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace platform {

struct FolderChange {
  std::string folder;  // as it was given to Watch
  std::string name;    // empty: changes were lost (the kernel's queue overflowed)
};

class FolderWatch {
 public:
  FolderWatch();
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Watches `folder` too (nothing changes when it is watched already); a
  // folder that cannot be watched (missing, not a folder, a link) fails.
  Status Add(const std::string& folder);
  // Watches nothing any more.
  void Clear();
  // Whether `folder` is watched: one removed or renamed since drops out.
  bool Watching(const std::string& folder) const;
  int fd() const { return fd_; }
  // At most kMostChanges changes a call, the rest left for the next.
  std::vector<FolderChange> ReadChanges();

  static constexpr size_t kMostChanges = 4096;

 private:
  int fd_ = -1;
  std::vector<std::pair<int, std::string>> watches_;  // watch descriptor, folder
};

}  // namespace platform
