#include "platform/confined_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/accounts.h"
#include "platform/datetime.h"

namespace platform {
namespace {

constexpr const char* kLinkRefused = "a link, which the service does not follow";
constexpr const char* kOutside = "outside the data store and the application-data folder";
constexpr const char* kParentPart = "'..' in the path";
// Without O_NONBLOCK, opening a FIFO that has no writer would hang before CheckRegular could
// refuse it. O_NOCTTY keeps a terminal device from becoming the controlling terminal.
constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Owns one descriptor and closes it on destruction; -1 means none. It can be moved but not copied,
// so two owners cannot close the same number, which may by then belong to another file.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(-1); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    // Release empties the source before Reset closes the old descriptor, so even a move onto
    // itself keeps the descriptor open.
    Reset(other.Release());
    return *this;
  }
  int get() const { return fd_; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

Status LinkRefused() { return Status::Error(ELOOP, kLinkRefused); }

// What an open that ended in ELOOP or ENOTDIR met: a link, or something
// that is not a folder.
Status WhatStoodThere(int folder, const std::string& name, int code) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return LinkRefused();
  return Status::FromErrno(code);
}

Status CheckRegular(int fd, struct stat* st) {
  if (::fstat(fd, st) != 0) return Status::FromErrno(errno);
  if (S_ISREG(st->st_mode)) return Status();
  if (S_ISDIR(st->st_mode)) return Status::Error(EISDIR, "a folder, not a file");
  return Status::Error(EINVAL, "not a regular file (a FIFO, device or socket)");
}

// The access its POSIX access control list (the "system.posix_acl_access"
// attribute, entries of tag, permission bits and id) gives; a file without
// one has what its mode gives.
Status AccessOfFile(int fd, unsigned mode, std::vector<FileAccess>* access) {
  unsigned char acl[4 + 8 * 64];
  const ssize_t n = ::fgetxattr(fd, "system.posix_acl_access", acl, sizeof acl);
  if (n < 0) {
    if (errno != ENODATA && errno != ENOTSUP) return Status::FromErrno(errno);
    *access = AccessOfMode(mode);
    return Status();
  }
  if (n < 4 || (n - 4) % 8 != 0)
    return Status::Error(EINVAL, "an access control list not understood");
  auto u16 = [&](ssize_t at) { return unsigned(acl[at]) | unsigned(acl[at + 1]) << 8; };
  auto u32 = [&](ssize_t at) { return u16(at) | u16(at + 2) << 16; };
  enum : unsigned { kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20 };
  unsigned mask = 7;
  for (ssize_t at = 4; at < n; at += 8)
    if (u16(at) == kMask) mask = u16(at + 2) & 7;
  access->clear();
  for (ssize_t at = 4; at < n; at += 8) {
    const unsigned tag = u16(at), bits = u16(at + 2) & 7, id = u32(at + 4);
    if (tag == kUser) access->push_back({FileAccess::Who::NamedUser, id, bits & mask});
    if (tag == kGroupObj) access->push_back({FileAccess::Who::Group, 0, bits & mask});
    if (tag == kGroup) access->push_back({FileAccess::Who::NamedGroup, id, bits & mask});
    if (tag == kOther) access->push_back({FileAccess::Who::Others, 0, bits});
  }
  return Status();
}

class RealReadableFile : public ReadableFile {
 public:
  RealReadableFile(std::string path, UniqueFd fd, const struct stat& st)
      : path_(std::move(path)),
        fd_(std::move(fd)),
        size_(static_cast<std::uint64_t>(st.st_size)),
        mode_(st.st_mode & 07777),
        owner_(st.st_uid),
        links_(static_cast<unsigned>(st.st_nlink)),
        modified_(DateTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec / 1000)),
        id_{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)} {}
  const std::string& path() const override { return path_; }
  FileId id() const override { return id_; }
  std::uint64_t size() const override { return size_; }
  unsigned mode() const override { return mode_; }
  unsigned owner() const override { return owner_; }
  unsigned links() const override { return links_; }
  double modified() const override { return modified_; }
  Status OthersAccess(std::vector<FileAccess>* access) const override {
    return AccessOfFile(fd_.get(), mode_, access);
  }
  Status Read(std::uint64_t offset, size_t n, char* buffer, size_t* got) override {
    // What was added after the open is not read: the size checked holds.
    if (offset >= size_) {
      *got = 0;
      return Status();
    }
    n = static_cast<size_t>(std::min<std::uint64_t>(n, size_ - offset));
    for (;;) {
      ssize_t r = ::pread(fd_.get(), buffer, n, static_cast<off_t>(offset));
      if (r >= 0) {
        *got = static_cast<size_t>(r);
        return Status();
      }
      if (errno != EINTR) return Status::FromErrno(errno);
    }
  }

 private:
  std::string path_;
  UniqueFd fd_;
  std::uint64_t size_;
  unsigned mode_;
  unsigned owner_;
  unsigned links_;
  double modified_;
  FileId id_;
};

// What a file written at length sends on to the disk at a time.
constexpr std::uint64_t kWritebackPiece = 4 << 20;

class RealWritableFile : public WritableFile {
 public:
  RealWritableFile(std::string path, UniqueFd fd, std::uint64_t size)
      : path_(std::move(path)), fd_(std::move(fd)), size_(size), sent_(size) {}
  const std::string& path() const override { return path_; }
  std::uint64_t size() const override { return size_; }
  Status Append(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return Status::FromErrno(errno);
      }
      size_ += static_cast<std::uint64_t>(n);
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    // A long file's pieces are started on their way to the disk as it
    // grows (no wait, no promise), so that its sync at the end waits for
    // the last of them only: the 20 MB copy of a schedule took 6 to 10 ms
    // to sync after it was written whole.
    if (size_ - sent_ >= kWritebackPiece) {
      ::sync_file_range(fd_.get(), static_cast<off_t>(sent_), static_cast<off_t>(size_ - sent_),
                        SYNC_FILE_RANGE_WRITE);
      sent_ = size_;
    }
    return Status();
  }
  Status Sync() override {
    return ::fdatasync(fd_.get()) == 0 ? Status() : Status::FromErrno(errno);
  }
  Status Close() override {
    if (fd_.get() < 0) return Status();
    return ::close(fd_.Release()) == 0 ? Status() : Status::FromErrno(errno);
  }

 private:
  std::string path_;
  UniqueFd fd_;
  std::uint64_t size_;
  std::uint64_t sent_;  // the bytes before it were started to the disk
};

class RealLock : public FileLock {
 public:
  explicit RealLock(UniqueFd fd, std::string replaced = "")
      : fd_(std::move(fd)), replaced_(std::move(replaced)) {}
  std::string replaced() const override { return replaced_; }

 private:
  UniqueFd fd_;
  std::string replaced_;
};

mode_t NewFileBits(NewFileMode mode) {
  switch (mode) {
    case NewFileMode::OwnerOnly:
      return 0600;
    case NewFileMode::GroupWritable:
      return 0660;
    case NewFileMode::Shared:
      break;
  }
  return 0640;
}

// A name no other temporary file beside it has, and that nobody who can
// write into the folder can guess ahead to take it first. Without random
// bytes there is no such name: a name made otherwise could be guessed and
// taken first by whoever else writes into the folder.
Status TemporaryName(const std::string& target, std::string* name) {
  unsigned char random[8] = {};
  ssize_t got;
  do {
    got = ::getrandom(random, sizeof random, 0);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof random)) {
    const int code = got < 0 ? errno : EIO;
    return Status::Error(code, std::string("no random bytes for a temporary file's name (") +
                                   std::strerror(code) + ")");
  }
  char hex[17];
  for (size_t i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", random[i]);
  // Short enough for any file system, however long the target's name.
  *name = kTemporaryPrefix + target.substr(0, 200) + "-" + hex;
  return Status();
}

}  // namespace

// A path once resolved. `folder` is an O_PATH descriptor, good for *at calls but not for reading
// or syncing; `name` is empty when the path is a root itself, which each operation has to handle.
struct ConfinedFileSystem::Place {
  UniqueFd folder;
  std::string name;
};

ConfinedFileSystem::ConfinedFileSystem(Resolution resolution)
    : useOpenat2_(resolution == Resolution::Automatic) {}

ConfinedFileSystem::~ConfinedFileSystem() { SetRoots({}); }

// Closes the descriptors of the old roots, so it also serves as the destructor's cleanup. Trailing
// slashes are cut because FindRoot expects the '/' after the root's text, but "/" itself is kept.
void ConfinedFileSystem::SetRoots(const std::vector<std::string>& roots) {
  for (Root& root : roots_)
    if (root.fd >= 0) ::close(root.fd);
  roots_.clear();
  for (std::string path : roots) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (!path.empty()) roots_.push_back({path, -1});
  }
}

Status ConfinedFileSystem::OpenRoot(Root& root) {
  if (root.fd >= 0) return Status();
  // The root is taken as configured: it may be a link to another volume.
  int fd = ::open(root.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(errno);
  // Kept until SetRoots closes it: if the configured path is later pointed at another folder,
  // calls go on using the one opened here.
  root.fd = fd;
  return Status();
}

Status ConfinedFileSystem::FindRoot(const std::string& path, size_t* root,
                                    std::vector<std::string>* parts) const {
  size_t best = std::string::npos;
  size_t bestLength = 0;
  for (size_t i = 0; i < roots_.size(); ++i) {
    const std::string& candidate = roots_[i].path;
    const bool under = candidate == "/"
                           ? !path.empty() && path[0] == '/'
                           : path.compare(0, candidate.size(), candidate) == 0 &&
                                 (path.size() == candidate.size() || path[candidate.size()] == '/');
    if (under && (best == std::string::npos || candidate.size() > bestLength)) {
      best = i;
      bestLength = candidate.size();
    }
  }
  if (best == std::string::npos) return Status::Error(EACCES, kOutside);
  *root = best;
  parts->clear();
  for (size_t start = bestLength; start < path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..") return Status::Error(EACCES, kParentPart);
    if (!part.empty() && part != ".") parts->push_back(std::move(part));
    start = end + 1;
  }
  return Status();
}

// Opens everything but the last part, which need not exist, so that the same lookup serves for
// creating files. A missing parent folder is an error here.
Status ConfinedFileSystem::Locate(const std::string& path, Place* place) {
  size_t index = 0;
  std::vector<std::string> parts;
  Status s = FindRoot(path, &index, &parts);
  if (!s.ok()) return s;
  Root& root = roots_[index];
  s = OpenRoot(root);
  if (!s.ok()) return s;
  place->name.clear();
  if (!parts.empty()) {
    place->name = parts.back();
    parts.pop_back();
  }
  int fd = -1;
  s = OpenFolder(root.fd, parts, &fd);
  place->folder.Reset(fd);
  return s;
}

// Hands the caller a descriptor of its own in `fd`, even for the root, which is duplicated so that
// closing the result leaves the shared one open.
Status ConfinedFileSystem::OpenFolder(int rootFd, const std::vector<std::string>& parts, int* fd) {
  if (parts.empty()) {
    *fd = ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
    return *fd >= 0 ? Status() : Status::FromErrno(errno);
  }
  if (useOpenat2_) {
    std::string relative;
    for (const std::string& part : parts) relative += (relative.empty() ? "" : "/") + part;
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    // The kernel checks the whole path in one call: it may not leave rootFd and may not pass
    // through a symbolic link at any part.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0; attempt < 3; ++attempt) {
      long r = ::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how);
      if (r >= 0) {
        *fd = static_cast<int>(r);
        return Status();
      }
      if (errno == ELOOP) return LinkRefused();
      if (errno == ENOSYS || errno == EPERM) {
        // An old kernel, or a sandbox whose system call filter cannot look
        // into openat2's arguments: the walk does the same with openat.
        useOpenat2_ = false;
        break;
      }
      if (errno != EAGAIN) return Status::FromErrno(errno);
      // EAGAIN: something was renamed meanwhile; try again, then walk.
    }
  }
  return WalkFolder(rootFd, parts, fd);
}

// Opens one part at a time with O_NOFOLLOW, each relative to the folder before it. This relies on
// FindRoot having removed "..", which openat would follow upwards.
Status ConfinedFileSystem::WalkFolder(int rootFd, const std::vector<std::string>& parts, int* fd) {
  UniqueFd current(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
  if (current.get() < 0) return Status::FromErrno(errno);
  for (const std::string& part : parts) {
    int next = ::openat(current.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      const int code = errno;
      if (code == ENOTDIR || code == ELOOP) return WhatStoodThere(current.get(), part, code);
      return Status::FromErrno(code);
    }
    current.Reset(next);
  }
  *fd = current.Release();
  return Status();
}

Status ConfinedFileSystem::OpenFile(const Place& place, int flags, int mode, int* fd,
                                    struct stat* st) {
  if (place.name.empty()) return Status::Error(EISDIR, "a folder, not a file");
  UniqueFd opened(::openat(place.folder.get(), place.name.c_str(), flags | kOpenFlags, mode));
  if (opened.get() < 0) {
    const int code = errno;
    if (code == ELOOP) return LinkRefused();
    return Status::FromErrno(code);
  }
  struct stat ignored {};
  Status s = CheckRegular(opened.get(), st ? st : &ignored);
  if (!s.ok()) return s;
  *fd = opened.Release();
  return Status();
}

Status ConfinedFileSystem::OpenForReading(const std::string& path,
                                          std::unique_ptr<ReadableFile>* file) {
  Place place;
  Status s = Locate(path, &place);
  int fd = -1;
  struct stat st {};
  if (s.ok()) s = OpenFile(place, O_RDONLY, 0, &fd, &st);
  if (!s.ok()) return s;
  *file = std::make_unique<RealReadableFile>(path, UniqueFd(fd), st);
  return Status();
}

Status ConfinedFileSystem::OpenForAppending(const std::string& path,
                                            std::unique_ptr<WritableFile>* file, bool* created) {
  Place place;
  Status s = Locate(path, &place);
  if (!s.ok()) return s;
  int fd = -1;
  struct stat st {};
  bool made = false;
  for (int attempt = 0; attempt < 3; ++attempt) {
    s = OpenFile(place, O_WRONLY | O_APPEND, 0, &fd, &st);
    if (!s.missing()) break;
    // Missing: made here, so the caller knows the file is new.
    s = OpenFile(place, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, 0640, &fd, &st);
    made = s.ok();
    if (s.code() != EEXIST) break;
  }
  if (!s.ok()) return s;
  // Its group reads a new file, whatever the umask; nobody else writes it.
  if (made) (void)::fchmod(fd, 0640);
  if (created) *created = made;
  *file = std::make_unique<RealWritableFile>(path, UniqueFd(fd),
                                             static_cast<std::uint64_t>(st.st_size));
  return Status();
}

Status ConfinedFileSystem::CreateTemporary(const std::string& target, NewFileMode mode,
                                           std::unique_ptr<WritableFile>* file) {
  Place place;
  Status s = Locate(target, &place);
  if (!s.ok()) return s;
  if (place.name.empty()) return Status::Error(EISDIR, "a folder, not a file");
  const std::string base = place.name;
  const mode_t bits = NewFileBits(mode);
  int fd = -1;
  std::string name;
  for (int attempt = 0; attempt < 5; ++attempt) {
    s = TemporaryName(base, &name);
    if (!s.ok()) return s;
    fd = ::openat(place.folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | kOpenFlags, bits);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) return Status::FromErrno(errno);
  UniqueFd owned(fd);
  mode_t final = bits;
  struct stat old {};
  if (mode != NewFileMode::OwnerOnly &&
      ::fstatat(place.folder.get(), base.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(old.st_mode)) {
    // The file it replaces keeps its group and who may read it, so the
    // people who read it still can; write goes no further than `mode`
    // gives. A group the service is not in cannot be kept.
    (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    final = (mode == NewFileMode::GroupWritable ? 0660 : 0600) | (old.st_mode & 0044);
  }
  // Explicit, whatever the umask.
  (void)::fchmod(fd, final);
  const size_t slash = target.find_last_of('/');
  const std::string path = (slash == std::string::npos ? "" : target.substr(0, slash + 1)) + name;
  *file = std::make_unique<RealWritableFile>(path, std::move(owned), 0);
  return Status();
}

namespace {

// A file renamed within its folder (a temporary file over its target) needs
// the folder opened once.
bool InSameFolder(const std::string& from, const std::string& to) {
  const size_t slash = to.find_last_of('/');
  if (slash == std::string::npos || from.size() <= slash + 1 ||
      from.compare(0, slash + 1, to, 0, slash + 1) != 0 ||
      from.find('/', slash + 1) != std::string::npos)
    return false;
  const std::string_view name = std::string_view(to).substr(slash + 1);
  return !name.empty() && name != "." && name != "..";
}

}  // namespace

Status ConfinedFileSystem::Rename(const std::string& from, const std::string& to) {
  Place source, target;
  Status s = Locate(from, &source);
  const bool sameFolder = s.ok() && InSameFolder(from, to);
  if (s.ok() && !sameFolder) s = Locate(to, &target);
  if (!s.ok()) return s;
  if (sameFolder) target.name = to.substr(to.find_last_of('/') + 1);
  if (source.name.empty() || target.name.empty())
    return Status::Error(EBUSY, "a root folder cannot be renamed");
  const int targetFolder = sameFolder ? source.folder.get() : target.folder.get();
  if (::renameat(source.folder.get(), source.name.c_str(), targetFolder, target.name.c_str()) != 0)
    return Status::FromErrno(errno);
  return Status();
}

Status ConfinedFileSystem::Remove(const std::string& path) {
  Place place;
  Status s = Locate(path, &place);
  if (!s.ok()) return s;
  if (place.name.empty()) return Status::Error(EBUSY, "a root folder cannot be removed");
  // Without AT_REMOVEDIR this does not remove folders, and for a link it removes the link, not
  // what it points to.
  if (::unlinkat(place.folder.get(), place.name.c_str(), 0) != 0) return Status::FromErrno(errno);
  return Status();
}

Status ConfinedFileSystem::RemoveFolder(const std::string& path) {
  Place place;
  Status s = Locate(path, &place);
  if (!s.ok()) return s;
  if (place.name.empty()) return Status::Error(EBUSY, "a root folder cannot be removed");
  if (::unlinkat(place.folder.get(), place.name.c_str(), AT_REMOVEDIR) != 0)
    return Status::FromErrno(errno);
  return Status();
}

Status ConfinedFileSystem::CreateFolder(const std::string& path) {
  size_t index = 0;
  std::vector<std::string> parts;
  Status s = FindRoot(path, &index, &parts);
  if (!s.ok()) return s;
  if (parts.empty()) {
    // The root itself: made where it is configured, its parent outside.
    const std::string& root = roots_[index].path;
    if (::mkdir(root.c_str(), 0777) == 0) return Status();
    struct stat st {};
    if (errno == EEXIST && ::stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Status();
    return Status::FromErrno(errno);
  }
  Place place;
  s = Locate(path, &place);
  if (!s.ok()) return s;
  if (::mkdirat(place.folder.get(), place.name.c_str(), 0777) == 0) return Status();
  const int code = errno;
  struct stat st {};
  if (::fstatat(place.folder.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) return Status();
    if (S_ISLNK(st.st_mode)) return LinkRefused();
  }
  return Status::FromErrno(code);
}

FileKind ConfinedFileSystem::Kind(const std::string& path) {
  Place place;
  Status s = Locate(path, &place);
  if (!s.ok()) return s.missing() ? FileKind::Missing : FileKind::Other;
  if (place.name.empty()) return FileKind::Folder;
  struct stat st {};
  if (::fstatat(place.folder.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? FileKind::Missing : FileKind::Other;
  if (S_ISREG(st.st_mode)) return FileKind::File;
  if (S_ISDIR(st.st_mode)) return FileKind::Folder;
  return FileKind::Other;
}

Status ConfinedFileSystem::OpenWholeFolder(const std::string& path, int* fd) {
  Place place;
  Status s = Locate(path, &place);
  if (!s.ok()) return s;
  int opened =
      place.name.empty()
          ? ::openat(place.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
          : ::openat(place.folder.get(), place.name.c_str(), O_RDONLY | O_DIRECTORY | kOpenFlags);
  if (opened < 0) {
    const int code = errno;
    if (code == ENOTDIR || code == ELOOP)
      return WhatStoodThere(place.folder.get(), place.name, code);
    return Status::FromErrno(code);
  }
  *fd = opened;
  return Status();
}

Status ConfinedFileSystem::ListFolder(const std::string& path, std::vector<std::string>* names) {
  int fd = -1;
  Status s = OpenWholeFolder(path, &fd);
  if (!s.ok()) return s;
  // On success the stream owns the descriptor and closedir closes it; if fdopendir fails, it is
  // still ours to close.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int code = errno;
    ::close(fd);
    return Status::FromErrno(code);
  }
  names->clear();
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  ::closedir(dir);
  return Status();
}

// Makes changes to the folder's entries durable, such as a file just created or renamed in it;
// syncing the file alone does not promise that.
Status ConfinedFileSystem::SyncFolder(const std::string& path) {
  int fd = -1;
  Status s = OpenWholeFolder(path, &fd);
  if (!s.ok()) return s;
  UniqueFd owned(fd);
  return ::fsync(fd) == 0 ? Status() : Status::FromErrno(errno);
}

Status ConfinedFileSystem::SyncAll(const std::string& path) {
  int fd = -1;
  Status s = OpenWholeFolder(path, &fd);
  if (!s.ok()) return s;
  UniqueFd owned(fd);
  // Flushes the whole file system that holds the folder, including files written by other
  // processes, so it can take much longer than SyncFolder.
  return ::syncfs(fd) == 0 ? Status() : Status::FromErrno(errno);
}

Status ConfinedFileSystem::Truncate(const std::string& path, std::uint64_t length) {
  Place place;
  Status s = Locate(path, &place);
  int fd = -1;
  if (s.ok()) s = OpenFile(place, O_WRONLY, 0, &fd);
  if (!s.ok()) return s;
  UniqueFd owned(fd);
  // A length beyond the present end extends the file with zero bytes. Success is reported only
  // after the new size has been synced.
  if (::ftruncate(fd, static_cast<off_t>(length)) != 0 || ::fsync(fd) != 0)
    return Status::FromErrno(errno);
  return Status();
}

namespace {

// Who holds the lock of the open file: the process id its holder wrote into
// it and the file's owner.
std::string HolderOf(int fd, const struct stat& st) {
  char buffer[24] = {};
  const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
  std::string pid;
  for (ssize_t i = 0; i < n && buffer[i] >= '0' && buffer[i] <= '9'; ++i) pid += buffer[i];
  return "held by " + (pid.empty() ? std::string("a process") : "process " + pid) +
         " (the lock file belongs to " + AccountName(st.st_uid) + ")";
}

// The lock file at `name`, opened without O_CREAT, made only when missing;
// another account's read-only, which still takes a lock. A negative
// descriptor with the reason when it cannot be opened at all.
Status OpenLockFile(int folder, const char* name, UniqueFd* fd, bool* writable) {
  fd->Reset(::openat(folder, name, O_RDWR | kOpenFlags));
  *writable = true;
  if (fd->get() < 0 && errno == ENOENT) {
    fd->Reset(::openat(folder, name, O_RDWR | O_CREAT | O_EXCL | kOpenFlags, 0600));
    // Missing, and a folder this account may not write: no lock can be
    // made there, which the caller must hear as such, not as a file that
    // comes and goes.
    if (fd->get() < 0 && (errno == EACCES || errno == EROFS))
      return Status::Error(errno, "cannot be made (" + Status::FromErrno(errno).reason() + ")");
  }
  if (fd->get() < 0 && errno == EACCES) {
    fd->Reset(::openat(folder, name, O_RDONLY | kOpenFlags));
    *writable = false;
  }
  if (fd->get() >= 0) return Status();
  const int code = errno;
  if (code == EEXIST || code == ENOENT) return Status::Error(EAGAIN, "made or removed meanwhile");
  struct stat there {};
  const bool seen = ::fstatat(folder, name, &there, AT_SYMLINK_NOFOLLOW) == 0;
  if (code == ELOOP || (seen && S_ISLNK(there.st_mode))) return LinkRefused();
  if (code == EISDIR) return Status::Error(EISDIR, "a folder, not a file");
  std::string reason = "cannot be opened (" + Status::FromErrno(code).reason() + ")";
  if (seen) reason += "; it belongs to " + AccountName(there.st_uid);
  return Status::Error(code, reason);
}

// A lock file of this account's own, locked, renamed over `name`, whose
// lock the caller holds; `old` is what stood there.
Status ReplaceLockFile(int folder, const char* name, const struct stat& old, UniqueFd* fd) {
  std::string temporary;
  Status s = TemporaryName(name, &temporary);
  if (!s.ok()) return s;
  UniqueFd fresh(::openat(folder, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, 0600));
  if (fresh.get() >= 0 && ::flock(fresh.get(), LOCK_EX | LOCK_NB) == 0 &&
      ::renameat(folder, temporary.c_str(), folder, name) == 0) {
    *fd = std::move(fresh);
    return Status();
  }
  const int code = errno;
  if (fresh.get() >= 0) ::unlinkat(folder, temporary.c_str(), 0);
  return Status::Error(code, "belongs to " + AccountName(old.st_uid) +
                                 (old.st_nlink != 1 ? " and has more than one link" : "") +
                                 " and cannot be replaced (" + Status::FromErrno(code).reason() +
                                 ")");
}

}  // namespace

// Opened without O_CREAT (fs.protected_regular refuses a creating open of
// another account's file in a sticky folder) and made with O_EXCL only when
// missing. A file that is not this account's alone (another owner, a second
// link someone else may hold open) is replaced, but only once its lock is
// taken: nobody works the store while it is swapped. The path must still
// name the file locked, or a holder that replaced it meanwhile is missed.
Status ConfinedFileSystem::Lock(const std::string& path, std::unique_ptr<FileLock>* lock) {
  return TakeLock(path, LockUse::Hold, lock);
}

bool ConfinedFileSystem::LockHeldElsewhere(const std::string& path) {
  if (!IsFile(path)) return false;
  std::unique_ptr<FileLock> lock;
  return !TakeLock(path, LockUse::Probe, &lock).ok();
}

Status ConfinedFileSystem::TakeLock(const std::string& path, LockUse use,
                                    std::unique_ptr<FileLock>* lock) {
  Place place;
  Status s = Locate(path, &place);
  if (!s.ok()) return s;
  if (place.name.empty()) return Status::Error(EISDIR, "a folder, not a file");
  const int folder = place.folder.get();
  const char* name = place.name.c_str();
  for (int attempt = 0; attempt < 5; ++attempt) {
    UniqueFd fd;
    bool writable = false;
    s = OpenLockFile(folder, name, &fd, &writable);
    if (s.code() == EAGAIN) continue;
    if (!s.ok()) return s;
    struct stat st {};
    s = CheckRegular(fd.get(), &st);
    if (!s.ok()) return s;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return Status::Error(EWOULDBLOCK, HolderOf(fd.get(), st));
      return Status::FromErrno(errno);
    }
    struct stat now {};
    if (::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_ino != st.st_ino ||
        now.st_dev != st.st_dev)
      continue;
    if (use == LockUse::Probe) {
      *lock = std::make_unique<RealLock>(std::move(fd));
      return Status();
    }
    // Root may open any lock file: it holds the one there, whoever owns it,
    // and replaces none, so that it never leaves one the service cannot open.
    const uid_t self = ::geteuid();
    std::string replaced;
    if (self != 0 && (!writable || st.st_uid != self || st.st_nlink != 1)) {
      s = ReplaceLockFile(folder, name, st, &fd);
      if (!s.ok()) return s;
      writable = true;
      replaced = AccountName(st.st_uid) + "'s file" +
                 (st.st_nlink != 1 ? " with " + std::to_string(st.st_nlink) + " links" : "");
    } else if (st.st_uid == self && (st.st_mode & 07777) != 0600) {
      (void)::fchmod(fd.get(), 0600);
    }
    // Who holds it, for the one who is refused.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (writable &&
        (::ftruncate(fd.get(), 0) != 0 || ::pwrite(fd.get(), pid.data(), pid.size(), 0) < 0))
      return Status::FromErrno(errno);
    *lock = std::make_unique<RealLock>(std::move(fd), std::move(replaced));
    return Status();
  }
  return Status::Error(EAGAIN, "replaced again and again while being locked");
}

Status ConfinedFileSystem::SetMode(const std::string& path, unsigned mode) {
  Place place;
  Status s = Locate(path, &place);
  if (!s.ok()) return s;
  UniqueFd fd(place.name.empty()
                  ? ::openat(place.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                  : ::openat(place.folder.get(), place.name.c_str(), O_RDONLY | kOpenFlags));
  if (fd.get() < 0) {
    const int code = errno;
    if (code == ELOOP) return LinkRefused();
    return Status::FromErrno(code);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Status::FromErrno(errno);
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    return Status::Error(EINVAL, "neither a file nor a folder");
  if (::fchmod(fd.get(), (st.st_mode & 07000) | (mode & 0777)) != 0)
    return Status::FromErrno(errno);
  return Status();
}

Status ConfinedFileSystem::GiveToFolderOwner(const std::string& path) {
  if (::geteuid() != 0) return Status();
  Place place;
  Status s = Locate(path, &place);
  if (!s.ok()) return s;
  struct stat folder {
  }, file{};
  if (::fstat(place.folder.get(), &folder) != 0 ||
      ::fstatat(place.folder.get(), place.name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0)
    return Status::FromErrno(errno);
  if (!S_ISREG(file.st_mode)) return Status::Error(EINVAL, "not a regular file");
  if (file.st_uid == folder.st_uid && file.st_gid == folder.st_gid) return Status();
  if (::fchownat(place.folder.get(), place.name.c_str(), folder.st_uid, folder.st_gid,
                 AT_SYMLINK_NOFOLLOW) != 0)
    return Status::FromErrno(errno);
  return Status();
}

}  // namespace platform
