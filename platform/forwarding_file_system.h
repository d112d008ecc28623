// A FileSystem that hands every call to another: the base of a file system
// that changes a few calls of the one beneath (injects faults, models a
// crash) and overrides only those. LevelDB's EnvWrapper is the model.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace platform {

// Passes each call's arguments, out-pointers and Status through unchanged, so a subclass that
// overrides one call leaves the others as the target gives them. Calls that FileSystem offers and
// this class does not override, such as WriteFileAtomic, run on this object, so the steps they
// take through the virtual calls do reach a subclass's overrides. A call the target makes on
// itself stays in the target and passes by those overrides.
class ForwardingFileSystem : public FileSystem {
 public:
  // Keeps a reference and takes no ownership: the target must outlive this object.
  explicit ForwardingFileSystem(FileSystem& target) : target_(target) {}

  // The file system beneath.
  FileSystem& target() const { return target_; }

  // The roots are set in the target itself, so other users of the same target get them too.
  void SetRoots(const std::vector<std::string>& roots) override { target_.SetRoots(roots); }
  Status OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    return target_.OpenForReading(path, file);
  }
  Status OpenForAppending(const std::string& path, std::unique_ptr<WritableFile>* file,
                          bool* created) override {
    return target_.OpenForAppending(path, file, created);
  }
  Status CreateTemporary(const std::string& target, NewFileMode mode,
                         std::unique_ptr<WritableFile>* file) override {
    return target_.CreateTemporary(target, mode, file);
  }
  Status Rename(const std::string& from, const std::string& to) override {
    return target_.Rename(from, to);
  }
  Status Remove(const std::string& path) override { return target_.Remove(path); }
  Status RemoveFolder(const std::string& path) override { return target_.RemoveFolder(path); }
  Status CreateFolder(const std::string& path) override { return target_.CreateFolder(path); }
  FileKind Kind(const std::string& path) override { return target_.Kind(path); }
  Status ListFolder(const std::string& path, std::vector<std::string>* names) override {
    return target_.ListFolder(path, names);
  }
  Status SyncFolder(const std::string& path) override { return target_.SyncFolder(path); }
  Status SyncAll(const std::string& path) override { return target_.SyncAll(path); }
  Status Truncate(const std::string& path, std::uint64_t length) override {
    return target_.Truncate(path, length);
  }
  Status Lock(const std::string& path, std::unique_ptr<FileLock>* lock) override {
    return target_.Lock(path, lock);
  }
  Status SetMode(const std::string& path, unsigned mode) override {
    return target_.SetMode(path, mode);
  }
  Status GiveToFolderOwner(const std::string& path) override {
    return target_.GiveToFolderOwner(path);
  }
  bool LockHeldElsewhere(const std::string& path) override {
    return target_.LockHeldElsewhere(path);
  }

 private:
  // A reference cannot be reseated, so the file system beneath stays the same for the object's
  // life.
  FileSystem& target_;
};

}  // namespace platform
