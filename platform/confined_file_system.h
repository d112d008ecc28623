// The real file system, confined: the service's store is a folder tree that
// other people write into, so nothing in it may redirect a read or a write.
// Every path must lie beneath one of the roots (the data store, the
// application-data folder). It is resolved from the root's descriptor one
// component at a time and no link is followed: openat2 with RESOLVE_BENEATH
// and RESOLVE_NO_SYMLINKS where the kernel lets the process use it (a
// systemd unit with RestrictSUIDSGID makes it fail with EPERM), otherwise a
// walk that opens each folder with O_NOFOLLOW. A root itself may be a link;
// what lies beneath it may not. Files are opened with O_NOFOLLOW and
// O_NONBLOCK and checked to be regular files before a byte moves, so a FIFO
// never blocks the service and a folder is never taken for a file.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace platform {

class ConfinedFileSystem : public FileSystem {
 public:
  // Walk forces the walk, so tests cover both ways of resolving.
  enum class Resolution { Automatic, Walk };
  explicit ConfinedFileSystem(Resolution resolution = Resolution::Automatic);
  ~ConfinedFileSystem() override;
  ConfinedFileSystem(const ConfinedFileSystem&) = delete;
  ConfinedFileSystem& operator=(const ConfinedFileSystem&) = delete;

  void SetRoots(const std::vector<std::string>& roots) override;
  Status OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) override;
  Status OpenForAppending(const std::string& path, std::unique_ptr<WritableFile>* file,
                          bool* created) override;
  Status CreateTemporary(const std::string& target, NewFileMode mode,
                         std::unique_ptr<WritableFile>* file) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status Remove(const std::string& path) override;
  Status RemoveFolder(const std::string& path) override;
  Status CreateFolder(const std::string& path) override;
  FileKind Kind(const std::string& path) override;
  Status ListFolder(const std::string& path, std::vector<std::string>* names) override;
  Status SyncFolder(const std::string& path) override;
  Status SyncAll(const std::string& path) override;
  Status Truncate(const std::string& path, std::uint64_t length) override;
  Status Lock(const std::string& path, std::unique_ptr<FileLock>* lock) override;
  Status SetMode(const std::string& path, unsigned mode) override;
  bool LockHeldElsewhere(const std::string& path) override;
  Status GiveToFolderOwner(const std::string& path) override;

  // Whether paths are resolved with openat2 (false once the kernel refused it).
  bool usesOpenat2() const { return useOpenat2_; }

 private:
  struct Root {
    std::string path;  // without a trailing '/', except "/" itself
    int fd = -1;       // opened on first use
  };
  // A path split into the folder that holds it, opened beneath its root, and
  // its last component; an empty name stands for the root itself.
  struct Place;

  // The root a path lies beneath and the parts of the path below it.
  Status FindRoot(const std::string& path, size_t* root, std::vector<std::string>* parts) const;
  Status Locate(const std::string& path, Place* place);
  Status OpenRoot(Root& root);
  Status OpenFolder(int rootFd, const std::vector<std::string>& parts, int* fd);
  Status WalkFolder(int rootFd, const std::vector<std::string>& parts, int* fd);
  // Opens a regular file at the place with `flags` (O_NOFOLLOW and the rest
  // added); `mode` is used when flags create it.
  // A regular file of the place; *st (may be null) is what fstat said of it.
  Status OpenFile(const Place& place, int flags, int mode, int* fd, struct stat* st = nullptr);
  // The folder named by `path` itself, opened for listing or syncing.
  Status OpenWholeFolder(const std::string& path, int* fd);

  // Probe: a moment's lock that replaces nothing and writes nothing.
  enum class LockUse { Hold, Probe };
  Status TakeLock(const std::string& path, LockUse use, std::unique_ptr<FileLock>* lock);

  std::vector<Root> roots_;
  bool useOpenat2_;
};

}  // namespace platform
