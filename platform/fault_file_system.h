// A FileSystem for tests that wraps another and breaks it on request: a
// chosen operation fails with a chosen error (a full disk, a read-only
// folder, a failed fsync), and DropUnsyncedData() puts every file back to
// what a crash of the machine would leave: the bytes last synced, and only
// the folder entries (files made, renamed, removed) whose folder was synced
// since. LevelDB's FaultInjectionTestEnv is the model.
//
// The model is that of ext4 under data=ordered: a file's bytes are on disk
// once it is synced, a name (a file made, renamed or removed, a folder
// made) once its folder is synced, and both at a sync of the whole file
// system. The model knows the files written through it; a file first
// touched here counts as durable as it stood.
//
// CutPowerAt() stands for the moment the power goes: at the nth call that
// writes, renames, removes or syncs, the seam refuses that call and every
// later one, so nothing the service does after the cut (a handler, a catch
// block) reaches the disk, until DropUnsyncedData() puts the disk back as
// the cut left it.
//
// It forwards to the file system beneath what it does not change, and puts
// the disk back through it too, so it works over any file system.
#pragma once

#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/forwarding_file_system.h"

namespace platform {

class FaultFileSystem : public ForwardingFileSystem {
 public:
  enum class Op { OpenForReading, OpenForWriting, Write, Sync, Rename, Remove, CreateFolder };

  explicit FaultFileSystem(FileSystem& inner) : ForwardingFileSystem(inner) {}

  // From now on the operations of kind `op` on a path containing `pathPart`
  // fail with `error`: every one when `nth` is 0, else only the nth such
  // operation (1-based). OpenForWriting covers every open that may write.
  void Fail(Op op, int error, const std::string& pathPart = "", int nth = 0);
  // Runs `meanwhile` once, just before the next rename of a path containing
  // `pathPart`: what another process might do at that moment.
  void BeforeRename(const std::string& pathPart, std::function<void()> meanwhile);
  // Operations work again.
  void Heal() { faults_.clear(); }
  // As after a crash of the machine; then everything on disk counts as
  // synced, and the seam works again after a power cut.
  void DropUnsyncedData();
  // At the nth call from now that writes, renames, removes or syncs, the
  // power goes: `cut` runs (a test throws what stands for the end of the
  // process there) and that call and every later one are refused (EIO)
  // until DropUnsyncedData().
  void CutPowerAt(int nth, std::function<void()> cut);
  bool PowerCut() const { return powerCut_; }
  // From now on a sync is only noted in the model, not made on the disk
  // beneath: for a test of thousands of power cuts, which the model alone
  // judges.
  void ModelSyncsOnly() { syncsModelledOnly_ = true; }
  bool SyncsModelledOnly() const { return syncsModelledOnly_; }
  // The calls that write, renames, removes or syncs made so far: the
  // moments a power cut may fall on.
  int Writes() const { return writes_; }

  Status OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) override;
  Status OpenForAppending(const std::string& path, std::unique_ptr<WritableFile>* file,
                          bool* created) override;
  Status CreateTemporary(const std::string& target, NewFileMode mode,
                         std::unique_ptr<WritableFile>* file) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status Remove(const std::string& path) override;
  Status RemoveFolder(const std::string& path) override;
  Status CreateFolder(const std::string& path) override;
  FileKind Kind(const std::string& path) override {
    return powerCut_ ? FileKind::Missing : target().Kind(path);
  }
  Status ListFolder(const std::string& path, std::vector<std::string>* names) override {
    return powerCut_ ? Status::FromErrno(EIO) : target().ListFolder(path, names);
  }
  Status SyncFolder(const std::string& path) override;
  Status SyncAll(const std::string& path) override;
  Status Truncate(const std::string& path, std::uint64_t length) override;
  Status Lock(const std::string& path, std::unique_ptr<FileLock>* lock) override;
  Status SetMode(const std::string& path, unsigned mode) override {
    return powerCut_ ? Status::FromErrno(EIO) : target().SetMode(path, mode);
  }
  bool LockHeldElsewhere(const std::string& path) override {
    return !powerCut_ && target().LockHeldElsewhere(path);
  }
  Status GiveToFolderOwner(const std::string& path) override {
    return powerCut_ ? Status::FromErrno(EIO) : target().GiveToFolderOwner(path);
  }

  // The bytes of one file as the model knows them.
  struct Content {
    std::string synced, written;
  };
  // Called by the files this hands out.
  Status Injected(Op op, const std::string& path);

 private:
  struct Fault {
    Op op;
    int error;
    std::string pathPart;
    int nth;
    int seen = 0;
  };
  using Node = std::shared_ptr<Content>;  // null: no file there

  // The faults of `faults` that hit this call; no power cut is counted.
  static Status Injected(Op op, const std::string& path, std::vector<Fault>& faults);
  // The first time a path is touched, what is on disk counts as durable.
  void Track(const std::string& path);
  // A folder and all it holds, on the file system beneath.
  void RemoveTree(const std::string& folder);

  std::vector<Fault> faults_;
  std::vector<std::pair<std::string, std::function<void()>>> beforeRename_;
  std::map<std::string, Node> current_;             // what each name holds now
  std::map<std::string, Node> durable_;             // what it holds after a crash
  std::map<std::string, std::string> renamedWith_;  // the other name of a rename
  std::map<std::string, bool> newFolders_;          // made here: whether its name is durable
  int writes_ = 0;
  int cutAt_ = 0;  // the call of writes_ the power goes at; 0: none
  std::function<void()> cut_;
  bool powerCut_ = false;
  bool syncsModelledOnly_ = false;
};

}  // namespace platform
