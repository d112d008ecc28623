/*
 * Keeps a tree of files and folders as a map and a set of full paths, with no node for a folder's
 * contents: what lies in a folder is found by comparing paths. The public calls turn the caller's
 * path into one spelling through Resolve before they look anything up, so the keys compare as
 * plain strings. An open writer shares the file it writes, a reader takes a copy, and a lock
 * shares the whole state so that it can take its path out of the locked set when it goes. Failures
 * are reported with errno codes. Nothing here guards the state against use from several threads at
 * once.
 */
#include "platform/memory_file_system.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

// Keys in all three containers are resolved paths. It is held by shared_ptr because a lock may be
// destroyed after the file system that gave it.
struct MemoryFileSystem::State {
  std::map<std::string, std::shared_ptr<File>> files;
  // "/" stands from the start, so a file or folder directly beneath it finds its parent.
  std::set<std::string> folders{"/"};
  // A lock belongs to the path, not to the File now found there.
  std::set<std::string> locked;
  // Raised before use, so the first file gets 1 and no number is given twice. A rename keeps the
  // number, since the File itself moves.
  std::uint64_t inodes = 0;
  std::uint64_t temporaries = 0;
};

namespace {

using File = MemoryFileSystem::File;

// Read as it was when opened: a copy of its bytes.
class MemoryReadableFile : public ReadableFile {
 public:
  // Mode and inode are copied along with the bytes, so a later append, truncate, rename or SetMode
  // does not show through an open reader.
  MemoryReadableFile(std::string path, const File& file)
      : path_(std::move(path)), bytes_(file.bytes), mode_(file.mode), inode_(file.inode) {}
  const std::string& path() const override { return path_; }
  // The first part is the same for every file, so ids tell files apart within one file system but
  // not between two, which both count from 1.
  FileId id() const override { return {1, inode_}; }
  std::uint64_t size() const override { return bytes_.size(); }
  unsigned mode() const override { return mode_; }
  unsigned owner() const override { return ::geteuid(); }
  unsigned links() const override { return 1; }
  // Reading at or past the end succeeds with no bytes. With 6 bytes, offset 4 and n 10, min(10, 6
  // - 4) gives 2. The offset is tested first because the unsigned subtraction would wrap.
  Status Read(std::uint64_t offset, size_t n, char* buffer, size_t* got) override {
    *got = offset < bytes_.size() ? std::min<size_t>(n, bytes_.size() - offset) : 0;
    if (*got) std::memcpy(buffer, bytes_.data() + offset, *got);
    return Status();
  }

 private:
  std::string path_, bytes_;
  unsigned mode_;
  std::uint64_t inode_;
};

// Writes into the file itself, whatever name it has by then.
class MemoryWritableFile : public WritableFile {
 public:
  // size_ is read through file_, which works because file_ is declared, and so initialised, before
  // it.
  MemoryWritableFile(std::string path, std::shared_ptr<File> file)
      : path_(std::move(path)), file_(std::move(file)), size_(file_->bytes.size()) {}
  const std::string& path() const override { return path_; }
  std::uint64_t size() const override { return size_; }
  // Appends to the shared File, so the bytes are there for the next reader at once, without Sync
  // or Close. size_ is the size at opening plus what this writer added.
  Status Append(std::string_view bytes) override {
    if (closed_) return Status::FromErrno(EBADF);
    file_->bytes.append(bytes);
    size_ += bytes.size();
    return Status();
  }
  Status Sync() override { return closed_ ? Status::FromErrno(EBADF) : Status(); }
  // Closing twice succeeds; Append and Sync after it give EBADF.
  Status Close() override {
    closed_ = true;
    return Status();
  }

 private:
  std::string path_;
  std::shared_ptr<File> file_;
  std::uint64_t size_;
  bool closed_ = false;
};

class MemoryLock : public FileLock {
 public:
  MemoryLock(std::shared_ptr<MemoryFileSystem::State> state, std::string path)
      : state_(std::move(state)), path_(std::move(path)) {}
  ~MemoryLock() override;

 private:
  std::shared_ptr<MemoryFileSystem::State> state_;
  std::string path_;
};

// Frees the path for the next taker. The lock file stays, with the process id in it.
MemoryLock::~MemoryLock() { state_->locked.erase(path_); }

// A folder counts as beneath itself. The character after the prefix must be a slash, or
// "/store2/a" would pass as beneath "/store". "/" is handled first because it ends in the slash
// that this test looks for after it.
bool Beneath(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
          path[folder.size()] == '/');
}

std::string NameOf(const std::string& resolved) {
  return resolved.substr(resolved.find_last_of('/') + 1);
}

// An absolute path without repeated or trailing slashes and "." parts.
Status Normalise(const std::string& path, std::string* out) {
  if (path.empty() || path[0] != '/') return Status::Error(EACCES, "not an absolute path");
  out->clear();
  for (size_t at = 0; at < path.size();) {
    // find gives npos when no slash is left; min turns that into the end of the path, and the next
    // at then ends the loop. "/store//a.txt/" yields the parts "", "store", "" and "a.txt", and so
    // becomes "/store/a.txt".
    const size_t end = std::min(path.find('/', at), path.size());
    const std::string part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    // Refused even where the path would stay beneath a root, so "/store/a/../b" is an error and
    // not "/store/b".
    if (part == "..") return Status::Error(EACCES, "a path that steps up with \"..\"");
    *out += "/" + part;
  }
  // "/" and "/./" have no parts left, and the root must still have a name.
  if (out->empty()) *out = "/";
  return Status();
}

}  // namespace

MemoryFileSystem::MemoryFileSystem() : state_(std::make_shared<State>()) {}
MemoryFileSystem::~MemoryFileSystem() = default;

void MemoryFileSystem::SetRoots(const std::vector<std::string>& roots) {
  roots_.clear();
  // Folders made for earlier roots stay when the roots are replaced.
  for (const std::string& root : roots) {
    std::string resolved;
    if (!Normalise(root, &resolved).ok()) continue;
    roots_.push_back(resolved);
    // The root and the folders above it stand.
    for (std::string folder = resolved; folder != "/"; folder = ParentFolder(folder))
      state_->folders.insert(folder);
  }
}

// Works on the text alone, so a path with nothing there resolves too. The output is written only
// on success.
Status MemoryFileSystem::Resolve(const std::string& path, std::string* resolved) const {
  std::string out;
  Status s = Normalise(path, &out);
  if (!s.ok()) return s;
  if (!roots_.empty() && std::none_of(roots_.begin(), roots_.end(),
                                      [&](const std::string& root) { return Beneath(out, root); }))
    return Status::Error(EACCES, "outside the data store and the application-data folder");
  *resolved = out;
  return Status();
}

// A missing parent gives ENOENT, and a file in the parent's place ENOTDIR.
Status MemoryFileSystem::ParentThere(const std::string& resolved) const {
  const std::string parent = ParentFolder(resolved);
  if (state_->folders.count(parent)) return Status();
  return Status::FromErrno(state_->files.count(parent) ? ENOTDIR : ENOENT);
}

// Puts a new, empty File under the path, in place of whatever file was there. Callers that must
// keep an existing file check for it first.
Status MemoryFileSystem::NewFile(const std::string& resolved, unsigned mode) {
  Status s = ParentThere(resolved);
  if (!s.ok()) return s;
  auto file = std::make_shared<File>();
  file->mode = mode;
  file->inode = ++state_->inodes;
  state_->files[resolved] = std::move(file);
  return Status();
}

// The reader gets the path as the caller spelled it, not the resolved one, so path() gives back
// what was asked for.
Status MemoryFileSystem::OpenForReading(const std::string& path,
                                        std::unique_ptr<ReadableFile>* file) {
  std::string at;
  Status s = Resolve(path, &at);
  if (!s.ok()) return s;
  if (state_->folders.count(at)) return Status::Error(EISDIR, "a folder, not a file");
  auto found = state_->files.find(at);
  if (found == state_->files.end()) return Status::FromErrno(ENOENT);
  *file = std::make_unique<MemoryReadableFile>(path, *found->second);
  return Status();
}

Status MemoryFileSystem::OpenForAppending(const std::string& path,
                                          std::unique_ptr<WritableFile>* file, bool* created) {
  std::string at;
  Status s = Resolve(path, &at);
  if (!s.ok()) return s;
  if (state_->folders.count(at)) return Status::Error(EISDIR, "a folder, not a file");
  // Asked before NewFile, after which the file would be there in either case. An existing file
  // keeps its mode and bytes; a new one is there, empty, even if nothing is ever appended.
  const bool made = !state_->files.count(at);
  if (made && !(s = NewFile(at, 0640)).ok()) return s;
  if (created) *created = made;
  *file = std::make_unique<MemoryWritableFile>(path, state_->files[at]);
  return Status();
}

// Named and given its mode as the real one names it and gives it.
Status MemoryFileSystem::CreateTemporary(const std::string& target, NewFileMode mode,
                                         std::unique_ptr<WritableFile>* file) {
  // The target need not exist; the folder it lies in must, which NewFile checks.
  std::string at;
  Status s = Resolve(target, &at);
  if (!s.ok()) return s;
  if (at == "/" || state_->folders.count(at)) return Status::Error(EISDIR, "a folder, not a file");
  // Sixteen hex digits and the terminating zero.
  char number[17];
  std::snprintf(number, sizeof number, "%016llx",
                static_cast<unsigned long long>(++state_->temporaries));
  // The target's name is cut to 200 bytes, so a long one still leaves room for the prefix and the
  // number. Names with the same beginning stay distinct by the counter.
  const std::string name = kTemporaryPrefix + NameOf(at).substr(0, 200) + "-" + number;
  unsigned bits = mode == NewFileMode::OwnerOnly       ? 0600
                  : mode == NewFileMode::GroupWritable ? 0660
                                                       : 0640;
  // When a file will be replaced, its group and other read bits carry over, except for OwnerOnly.
  // Shared over a 0644 file gives 0600 | 0044 = 0644, and over a 0600 file 0600, where a new file
  // would get 0640. GroupWritable over 0644 gives 0664.
  auto old = state_->files.find(at);
  if (mode != NewFileMode::OwnerOnly && old != state_->files.end())
    bits = (mode == NewFileMode::GroupWritable ? 0660 : 0600) | (old->second->mode & 0044);
  const std::string folder = ParentFolder(at);
  // The root already is the slash, so it is left out to avoid "//name", which no lookup would
  // match.
  const std::string made = (folder == "/" ? "" : folder) + "/" + name;
  if (!(s = NewFile(made, bits)).ok()) return s;
  // The file is stored under the resolved path, but the writer reports the folder as the caller
  // spelled it, so its path can go straight into Rename.
  const size_t slash = target.find_last_of('/');
  *file =
      std::make_unique<MemoryWritableFile>(target.substr(0, slash + 1) + name, state_->files[made]);
  return Status();
}

// A file moves by changing its key; a folder moves by rewriting the path of everything beneath it.
// The checks come before the first change, so a failed rename leaves the state as it was.
Status MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  std::string source, dest;
  Status s = Resolve(from, &source);
  if (s.ok()) s = Resolve(to, &dest);
  if (!s.ok()) return s;
  if (source == "/" || dest == "/") return Status::FromErrno(EBUSY);
  // Renaming a path to itself changes nothing. A folder must be caught here, since it counts as
  // beneath itself and would get EINVAL below.
  if (source == dest) return Kind(from) == FileKind::Missing ? Status::FromErrno(ENOENT) : s;
  if (!(s = ParentThere(dest)).ok()) return s;
  auto file = state_->files.find(source);
  if (file != state_->files.end()) {
    if (state_->folders.count(dest)) return Status::FromErrno(EISDIR);
    // Holds the File while its old entry is erased. A replaced file leaves the map, but writers
    // that opened it keep it alive and still write to it.
    std::shared_ptr<File> moved = file->second;
    state_->files.erase(file);
    state_->files[dest] = std::move(moved);
    return s;
  }
  if (!state_->folders.count(source)) return Status::FromErrno(ENOENT);
  if (state_->files.count(dest)) return Status::FromErrno(ENOTDIR);
  // A folder cannot move into itself, as "/a" to "/a/b" would.
  if (Beneath(dest, source)) return Status::FromErrno(EINVAL);
  std::vector<std::string> entries;
  // An empty folder at the destination may be replaced, one with entries not. The folder was just
  // found, so the listing's Status is not looked at.
  if (state_->folders.count(dest) && (ListFolder(to, &entries), !entries.empty()))
    return Status::FromErrno(ENOTEMPTY);
  // With source "/s/Drop" and dest "/s/Moved", "/s/Drop/Inner" keeps its tail "/Inner" and becomes
  // "/s/Moved/Inner". The source itself has an empty tail and becomes dest.
  auto moved = [&](const std::string& path) { return dest + path.substr(source.size()); };
  // Map and set keys cannot be changed in place, so both containers are built anew and swapped in
  // when complete. The Files are shared, not copied, so open writers still reach theirs.
  std::map<std::string, std::shared_ptr<File>> files;
  for (auto& [path, f] : state_->files) files[Beneath(path, source) ? moved(path) : path] = f;
  std::set<std::string> folders;
  for (const std::string& path : state_->folders)
    folders.insert(Beneath(path, source) ? moved(path) : path);
  state_->files = std::move(files);
  state_->folders = std::move(folders);
  return s;
}

Status MemoryFileSystem::Remove(const std::string& path) {
  std::string at;
  Status s = Resolve(path, &at);
  if (!s.ok()) return s;
  // Comes before the folder test, so a root gives EBUSY and any other folder EISDIR.
  if (std::find(roots_.begin(), roots_.end(), at) != roots_.end() || at == "/")
    return Status::Error(EBUSY, "a root folder cannot be removed");
  if (state_->folders.count(at)) return Status::FromErrno(EISDIR);
  // Only the name goes: a writer that has the file open can still append to it.
  if (!state_->files.erase(at)) return Status::FromErrno(ENOENT);
  return s;
}

Status MemoryFileSystem::RemoveFolder(const std::string& path) {
  std::string at;
  Status s = Resolve(path, &at);
  if (!s.ok()) return s;
  if (std::find(roots_.begin(), roots_.end(), at) != roots_.end() || at == "/")
    return Status::Error(EBUSY, "a root folder cannot be removed");
  if (!state_->folders.count(at))
    return Status::FromErrno(state_->files.count(at) ? ENOTDIR : ENOENT);
  std::vector<std::string> names;
  // Files and subfolders both count, so a folder must be emptied before it can go; nothing is
  // removed recursively.
  if (!(s = ListFolder(path, &names)).ok()) return s;
  if (!names.empty()) return Status::FromErrno(ENOTEMPTY);
  state_->folders.erase(at);
  return s;
}

// Makes one level; the parent must be there. A folder that already stands is a success, while a
// file of that name gives EEXIST.
Status MemoryFileSystem::CreateFolder(const std::string& path) {
  std::string at;
  Status s = Resolve(path, &at);
  if (!s.ok()) return s;
  if (state_->folders.count(at)) return s;
  if (state_->files.count(at)) return Status::FromErrno(EEXIST);
  if (!(s = ParentThere(at)).ok()) return s;
  state_->folders.insert(at);
  return s;
}

FileKind MemoryFileSystem::Kind(const std::string& path) {
  std::string at;
  if (!Resolve(path, &at).ok()) return FileKind::Other;  // as the real one: not to be touched
  if (state_->folders.count(at)) return FileKind::Folder;
  return state_->files.count(at) ? FileKind::File : FileKind::Missing;
}

Status MemoryFileSystem::ListFolder(const std::string& path, std::vector<std::string>* names) {
  std::string at;
  Status s = Resolve(path, &at);
  if (!s.ok()) return s;
  if (!state_->folders.count(at))
    return Status::FromErrno(state_->files.count(at) ? ENOTDIR : ENOENT);
  names->clear();
  // Takes entries one level down. For "/s", "/s/a" is direct and "/s/a/b" is not.
  auto direct = [&](const std::string& entry) { return entry != at && ParentFolder(entry) == at; };
  for (const auto& entry : state_->files)
    if (direct(entry.first)) names->push_back(NameOf(entry.first));
  for (const std::string& folder : state_->folders)
    if (direct(folder)) names->push_back(NameOf(folder));
  // Files were collected before folders, so the two runs need sorting into one order.
  std::sort(names->begin(), names->end());
  return s;
}

Status MemoryFileSystem::SyncFolder(const std::string& path) {
  std::string at;
  Status s = Resolve(path, &at);
  if (!s.ok()) return s;
  if (state_->folders.count(at)) return s;
  return Status::FromErrno(state_->files.count(at) ? ENOTDIR : ENOENT);
}

Status MemoryFileSystem::SyncAll(const std::string& path) {
  std::string at;
  Status s = Resolve(path, &at);
  // A file or a folder will do here, where SyncFolder takes a folder only.
  if (s.ok() && Kind(path) == FileKind::Missing) s = Status::FromErrno(ENOENT);
  return s;
}

Status MemoryFileSystem::Truncate(const std::string& path, std::uint64_t length) {
  std::string at;
  Status s = Resolve(path, &at);
  if (!s.ok()) return s;
  if (state_->folders.count(at)) return Status::Error(EISDIR, "a folder, not a file");
  auto found = state_->files.find(at);
  if (found == state_->files.end()) return Status::FromErrno(ENOENT);
  // A greater length extends the file with zero bytes.
  found->second->bytes.resize(length);
  return s;
}

Status MemoryFileSystem::Lock(const std::string& path, std::unique_ptr<FileLock>* lock) {
  std::string at;
  Status s = Resolve(path, &at);
  if (!s.ok()) return s;
  if (state_->folders.count(at)) return Status::Error(EISDIR, "a folder, not a file");
  // Tested before the file is touched, so a refused taker does not rewrite it.
  if (state_->locked.count(at))
    return Status::Error(EWOULDBLOCK, "held by this process (" + std::to_string(::getpid()) + ")");
  // A lock file left from before is used again and keeps its mode; a new one gets 0600.
  if (!state_->files.count(at) && !(s = NewFile(at, 0600)).ok()) return s;
  // Replaces the old content, so the file names the present holder only.
  state_->files[at]->bytes = std::to_string(::getpid()) + "\n";
  state_->locked.insert(at);
  *lock = std::make_unique<MemoryLock>(state_, at);
  return s;
}

Status MemoryFileSystem::SetMode(const std::string& path, unsigned mode) {
  std::string at;
  Status s = Resolve(path, &at);
  if (!s.ok()) return s;
  auto found = state_->files.find(at);
  if (found != state_->files.end()) {
    // Bits above the nine permission bits are dropped.
    found->second->mode = mode & 0777;
    return s;
  }
  // A folder has no mode stored, so for one the call succeeds without effect.
  return state_->folders.count(at) ? s : Status::FromErrno(ENOENT);
}

// A File records no owner, so nothing changes; a missing path gives ENOENT.
Status MemoryFileSystem::GiveToFolderOwner(const std::string& path) {
  return Kind(path) == FileKind::Missing ? Status::FromErrno(ENOENT) : Status();
}

// A lock taken through this same object counts as well. A path that does not resolve gives false.
bool MemoryFileSystem::LockHeldElsewhere(const std::string& path) {
  std::string at;
  return Resolve(path, &at).ok() && state_->locked.count(at);
}

}  // namespace platform
