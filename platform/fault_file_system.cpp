/*
 * Keeps a model of the disk beside the real calls. A call that may fail on request asks Injected()
 * first; one that changes a file's name or content has Track() note the state before it, then goes
 * to target(), and the model changes only once that has succeeded. current_ and durable_ map names
 * to shared Content nodes: a name is durable when both maps hold the same node, its bytes when
 * `written` equals `synced`. DropUnsyncedData() compares the two and changes the disk where they
 * differ.
 */
#include "platform/fault_file_system.h"

#include <set>

namespace platform {
namespace {

// Folder keys must have one form, as they are compared with ParentFolder() and looked up in
// newFolders_; the root "/" stays as it is.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Shares its Content with the owner's maps, so that an append or sync here shows there at once,
// even after the file is renamed. It holds a plain reference to the owner, which must outlive it.
class FaultWritableFile : public WritableFile {
 public:
  FaultWritableFile(FaultFileSystem& owner, std::unique_ptr<WritableFile> inner,
                    std::shared_ptr<FaultFileSystem::Content> content)
      : owner_(owner), inner_(std::move(inner)), content_(std::move(content)) {}
  const std::string& path() const override { return inner_->path(); }
  std::uint64_t size() const override { return inner_->size(); }
  Status Append(std::string_view bytes) override {
    Status s = owner_.Injected(FaultFileSystem::Op::Write, path());
    if (s.ok()) s = inner_->Append(bytes);
    if (s.ok()) content_->written.append(bytes);
    return s;
  }
  Status Sync() override {
    Status s = owner_.Injected(FaultFileSystem::Op::Sync, path());
    if (s.ok() && !owner_.SyncsModelledOnly()) s = inner_->Sync();
    // All bytes written so far become durable, but not the name: a new file still needs its folder
    // synced.
    if (s.ok()) content_->synced = content_->written;
    return s;
  }
  Status Close() override { return inner_->Close(); }

 private:
  FaultFileSystem& owner_;
  std::unique_ptr<WritableFile> inner_;
  std::shared_ptr<FaultFileSystem::Content> content_;
};

}  // namespace

void FaultFileSystem::Fail(Op op, int error, const std::string& pathPart, int nth) {
  faults_.push_back({op, error, pathPart, nth});
}

void FaultFileSystem::CutPowerAt(int nth, std::function<void()> cut) {
  // Relative to the calls already counted: after 2 of them, nth = 3 makes the fifth the one
  // refused.
  cutAt_ = writes_ + nth;
  cut_ = std::move(cut);
}

Status FaultFileSystem::Injected(Op op, const std::string& path) {
  if (powerCut_) return Status::FromErrno(EIO);
  if (op != Op::OpenForReading && ++writes_ == cutAt_) {
    // Set before `cut` runs, since `cut` may throw and calls made while unwinding must already be
    // refused. Moving cut_ out first lets it run only once.
    powerCut_ = true;
    std::function<void()> cut = std::move(cut_);
    if (cut) cut();
    return Status::FromErrno(EIO);
  }
  return Injected(op, path, faults_);
}

Status FaultFileSystem::Injected(Op op, const std::string& path, std::vector<Fault>& faults) {
  for (Fault& fault : faults) {
    // An empty pathPart is found in every path, so it matches all calls of the kind. With nth = 2,
    // `seen` goes 1, 2, 3 and only the second call fails.
    if (fault.op != op || path.find(fault.pathPart) == std::string::npos) continue;
    ++fault.seen;
    if (fault.nth == 0 || fault.seen == fault.nth) return Status::FromErrno(fault.error);
  }
  return Status();
}

void FaultFileSystem::Track(const std::string& path) {
  // Only the first touch counts; reading the disk again later would take unsynced changes for
  // durable ones. Both maps get the same node, null when no file could be read.
  if (current_.count(path)) return;
  std::string bytes;
  Node node;
  if (target().ReadFile(path, &bytes).ok()) node = std::make_shared<Content>(Content{bytes, bytes});
  current_[path] = node;
  durable_[path] = node;
}

Status FaultFileSystem::OpenForReading(const std::string& path,
                                       std::unique_ptr<ReadableFile>* file) {
  Status s = Injected(Op::OpenForReading, path);
  return s.ok() ? target().OpenForReading(path, file) : s;
}

Status FaultFileSystem::OpenForAppending(const std::string& path,
                                         std::unique_ptr<WritableFile>* file, bool* created) {
  Status s = Injected(Op::OpenForWriting, path);
  if (!s.ok()) return s;
  Track(path);
  std::unique_ptr<WritableFile> inner;
  bool made = false;
  s = target().OpenForAppending(path, &inner, &made);
  if (!s.ok()) return s;
  if (created) *created = made;
  // This reference ends with the erase below, so the content given to the new file is looked up
  // again.
  Node& node = current_[path];
  if (made) {
    // Only current_ gets the new node; durable_ keeps what the name held before until a folder
    // sync.
    node = std::make_shared<Content>();
  } else if (!node) {
    // Made by someone else since it was tracked: as it stands, durable.
    current_.erase(path);
    durable_.erase(path);
    Track(path);
  }
  *file = std::make_unique<FaultWritableFile>(*this, std::move(inner), current_[path]);
  return Status();
}

Status FaultFileSystem::CreateTemporary(const std::string& replaced, NewFileMode mode,
                                        std::unique_ptr<WritableFile>* file) {
  // The temporary's name is not known yet, so faults are matched against the file it is to
  // replace.
  Status s = Injected(Op::OpenForWriting, replaced);
  std::unique_ptr<WritableFile> inner;
  if (s.ok()) s = target().CreateTemporary(replaced, mode, &inner);
  if (!s.ok()) return s;
  const std::string path = inner->path();
  Node node = std::make_shared<Content>();
  current_[path] = node;
  durable_[path] = nullptr;
  *file = std::make_unique<FaultWritableFile>(*this, std::move(inner), node);
  return Status();
}

void FaultFileSystem::BeforeRename(const std::string& pathPart, std::function<void()> meanwhile) {
  beforeRename_.emplace_back(pathPart, std::move(meanwhile));
}

Status FaultFileSystem::Rename(const std::string& from, const std::string& to) {
  for (auto it = beforeRename_.begin(); it != beforeRename_.end(); ++it) {
    if (from.find(it->first) == std::string::npos) continue;
    // Taken out of the list before it runs, so that a rename made inside `meanwhile` does not
    // trigger it again.
    std::function<void()> meanwhile = std::move(it->second);
    beforeRename_.erase(it);
    meanwhile();
    break;
  }
  Status s = Injected(Op::Rename, from);
  // The second name is checked against the faults alone, so one rename counts as one write towards
  // a power cut.
  if (s.ok()) s = Injected(Op::Rename, to, faults_);
  if (!s.ok()) return s;
  Track(from);
  Track(to);
  s = target().Rename(from, to);
  if (!s.ok()) return s;
  current_[to] = current_[from];
  current_[from] = nullptr;
  // Both names change in one journal transaction: either folder's sync
  // makes both durable.
  renamedWith_[to] = from;
  renamedWith_[from] = to;
  return s;
}

Status FaultFileSystem::Remove(const std::string& path) {
  Status s = Injected(Op::Remove, path);
  if (!s.ok()) return s;
  Track(path);
  s = target().Remove(path);
  if (s.ok()) current_[path] = nullptr;
  return s;
}

Status FaultFileSystem::RemoveFolder(const std::string& path) {
  Status s = Injected(Op::Remove, path);
  if (!s.ok()) return s;
  const std::string folder = WithoutTrailingSlash(path);
  s = target().RemoveFolder(folder);
  if (s.ok()) newFolders_.erase(folder);
  return s;
}

Status FaultFileSystem::CreateFolder(const std::string& path) {
  Status s = Injected(Op::CreateFolder, path);
  if (!s.ok()) return s;
  const std::string folder = WithoutTrailingSlash(path);
  // Asked before the call, as afterwards a new folder looks like an old one; a folder that was
  // there must not be removed by DropUnsyncedData().
  const bool made = target().Kind(folder) == FileKind::Missing;
  s = target().CreateFolder(folder);
  if (s.ok() && made) newFolders_[folder] = false;
  return s;
}

Status FaultFileSystem::SyncFolder(const std::string& path) {
  Status s = Injected(Op::Sync, path);
  if (s.ok() && !syncsModelledOnly_) s = target().SyncFolder(path);
  if (!s.ok()) return s;
  const std::string folder = WithoutTrailingSlash(path);
  for (const auto& [name, node] : current_) {
    if (ParentFolder(name) != folder) continue;
    durable_[name] = node;
    // After a rename from a/f to b/f, syncing b makes b/f durable and also a/f's absence, though a
    // was not synced.
    auto partner = renamedWith_.find(name);
    if (partner != renamedWith_.end()) durable_[partner->second] = current_[partner->second];
  }
  for (auto& [name, durable] : newFolders_)
    if (ParentFolder(name) == folder) durable = true;
  return s;
}

Status FaultFileSystem::SyncAll(const std::string& path) {
  Status s = Injected(Op::Sync, path);
  if (s.ok() && !syncsModelledOnly_) s = target().SyncAll(path);
  if (!s.ok()) return s;
  // The model knows one file system.
  for (auto& [name, node] : current_) {
    if (node) node->synced = node->written;
    durable_[name] = node;
  }
  for (auto& entry : newFolders_) entry.second = true;
  return s;
}

Status FaultFileSystem::Truncate(const std::string& path, std::uint64_t length) {
  Status s = Injected(Op::OpenForWriting, path);
  if (!s.ok()) return s;
  Track(path);
  s = target().Truncate(path, length);
  if (!s.ok()) return s;
  if (Node& node = current_[path]) {
    node->written.resize(length);
    node->synced = node->written;  // the truncation is synced
  }
  return s;
}

Status FaultFileSystem::Lock(const std::string& path, std::unique_ptr<FileLock>* lock) {
  Status s = Injected(Op::OpenForWriting, path);
  return s.ok() ? target().Lock(path, lock) : s;
}

void FaultFileSystem::RemoveTree(const std::string& folder) {
  std::vector<std::string> names;
  // A folder already removed along with its parent ends here: newFolders_ is sorted, so New comes
  // before New/Deeper. The calls go to target(), past the faults and the power cut.
  if (!target().ListFolder(folder, &names).ok()) return;
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    if (target().Kind(path) == FileKind::Folder)
      RemoveTree(path);
    else
      target().Remove(path);
  }
  target().RemoveFolder(folder);
}

void FaultFileSystem::DropUnsyncedData() {
  std::set<std::string> names;
  for (const auto& entry : current_) names.insert(entry.first);
  for (const std::string& name : names) {
    const Node& now = current_[name];
    const Node& after = durable_[name];
    if (!after) {
      // What stands there now and was not made here is another's.
      if (now) target().Remove(name);
    } else if (now != after || after->written != after->synced) {
      // Reached when the name held another file, or the bytes differ: "old+one+two" with "old+one"
      // synced is put back to "old+one". A durable name whose bytes were never synced becomes an
      // empty file.
      target().WriteFileAtomic(name, after->synced);
    }
  }
  // A folder whose name was never synced is gone, and what it held with it.
  for (const auto& [folder, durable] : newFolders_)
    if (!durable) RemoveTree(folder);
  // With the maps empty, the next touch of a name reads the disk afresh and takes it as durable.
  // Faults set by Fail() stay until Heal(), and writes_ counts on.
  current_.clear();
  durable_.clear();
  newFolders_.clear();
  renamedWith_.clear();
  powerCut_ = false;
  cutAt_ = 0;
  cut_ = nullptr;
}

}  // namespace platform
