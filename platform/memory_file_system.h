// A FileSystem in memory, for tests that read and write files the way the
// service does but need no folder on disk: nothing outlives the object, and
// two tests never share a file. ninja's VirtualFileSystem and LevelDB's
// memenv are the models.
//
// It keeps the rules of the real one that callers rely on: a path must lie
// beneath a root (any absolute path when no root is set) and may not step
// up with ".."; a file's folder must be there before the file; a file is
// read as it was when opened; a replace is a rename over the old file; a
// lock is exclusive. It has one owner, follows no link (there are none)
// and makes every write durable at once, so syncs only check the path.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace platform {

class MemoryFileSystem : public FileSystem {
 public:
  MemoryFileSystem();
  ~MemoryFileSystem() override;
  MemoryFileSystem(const MemoryFileSystem&) = delete;
  MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

  // The roots are folders from then on, as on a disk where they stand.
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
  Status GiveToFolderOwner(const std::string& path) override;
  bool LockHeldElsewhere(const std::string& path) override;

  // A file's bytes and permission bits.
  struct File {
    std::string bytes;
    unsigned mode = 0640;
    std::uint64_t inode = 0;
  };
  // Shared with the open files, which outlive neither.
  struct State;

 private:
  // The path without repeated or trailing slashes; an error for a path
  // beneath no root or with a ".." part.
  Status Resolve(const std::string& path, std::string* resolved) const;
  // That the folder a resolved path lies in is there.
  Status ParentThere(const std::string& resolved) const;
  Status NewFile(const std::string& resolved, unsigned mode);

  std::vector<std::string> roots_;
  std::shared_ptr<State> state_;
};

}  // namespace platform
