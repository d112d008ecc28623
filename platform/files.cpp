/*
 * Works on plain paths through POSIX calls, reporting failure by return value and closing each
 * descriptor before returning. The writing functions share one loop that finishes partial writes,
 * and they count a failed close as a failed write, since an error may first show up there. Where
 * data must survive a crash, the file is flushed before its folder entry. Replacing a file builds
 * the new content under a second name and renames it last.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform {
namespace {

// write may take fewer bytes than offered: if 4 of 10 go out, the next call starts at byte 4 with
// 6 left. An interrupted call is retried; on another error, what was already written stays in the
// file.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The caller's flag decides what happens to existing content: O_APPEND keeps it, O_TRUNC drops it.
// The mode 0644 is cut by the umask and matters only when the file is created.
bool WriteWithFlags(const std::string& path, const std::string& bytes, int flags) {
  if (path.empty()) return false;
  int fd = ::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes);
  if (::close(fd) != 0) ok = false;
  return ok;
}

// "name" gives ".", "/name" gives "/", and "/a/name" gives "/a"; the root needs its own case
// because the part before its slash is empty.
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Makes a new folder entry durable: the folder itself is synced.
bool SyncFolderOf(const std::string& path) {
  // fsync needs a descriptor, and a folder can be opened only for reading; O_DIRECTORY refuses
  // anything else at that path.
  int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

bool FileExists(const std::string& path) {
  struct stat st{};
  // stat follows links, so a link to a regular file counts as one.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st{};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CanReadWrite(const std::string& path) {
  return !path.empty() && ::access(path.c_str(), R_OK | W_OK) == 0;
}

bool CreateDirectory(const std::string& path) {
  if (path.empty()) return false;
  if (::mkdir(path.c_str(), 0755) == 0) return true;
  // EEXIST is also reported when a regular file has the name, so the kind is checked before
  // calling it success.
  return errno == EEXIST && DirectoryExists(path);
}

bool CreateDirectories(const std::string& path) {
  if (DirectoryExists(path)) return true;
  size_t slash = path.find_last_of('/');
  // For "a/b/" the slash moves from 3 to 1, so the parent is "a" and not the folder itself.
  while (slash != std::string::npos && slash + 1 == path.size()) {
    // A trailing '/' names the same folder.
    slash = path.find_last_of('/', slash - 1);
    if (slash == std::string::npos) break;
  }
  if (slash != std::string::npos && slash > 0 &&
      !CreateDirectories(path.substr(0, slash)))
    return false;
  return CreateDirectory(path);
}

bool DeleteFile(const std::string& path) {
  return !path.empty() && ::unlink(path.c_str()) == 0;
}

bool CopyFile(const std::string& src, const std::string& dst) {
  std::optional<std::string> bytes = ReadFile(src);
  if (!bytes) return false;
  return WriteFile(dst, *bytes);
}

bool MoveFile(const std::string& src, const std::string& dst) {
  if (::rename(src.c_str(), dst.c_str()) == 0) return true;
  // rename cannot cross file systems, so a copy is tried instead; the source is deleted only after
  // the copy succeeded.
  return CopyFile(src, dst) && DeleteFile(src);
}

std::optional<std::string> ReadFile(const std::string& path) { return ReadFileFrom(path, 0); }

bool AppendToFile(const std::string& path, const std::string& bytes) {
  return WriteWithFlags(path, bytes, O_APPEND);
}

bool AppendToFileSynced(const std::string& path, const std::string& bytes) {
  if (path.empty()) return false;
  // Must be asked before open, because O_CREAT would make the file exist and the new folder entry
  // would go unsynced.
  const bool existed = FileExists(path);
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes) && ::fdatasync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  return ok && (existed || SyncFolderOf(path));
}

bool SyncFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fdatasync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  return ok && SyncFolderOf(path);
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  return WriteWithFlags(path, bytes, O_TRUNC);
}

bool WriteFileAtomic(const std::string& path, const std::string& bytes, int mode) {
  if (path.empty()) return false;
  std::string temp = path + ".tmp";
  // A temporary file left by a crash would keep its own mode: start afresh.
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  // The flush comes before the rename, so that the final name does not point at data still waiting
  // to be written.
  bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  // Up to this rename the target is untouched; on failure the temporary file is removed and the
  // old content remains.
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

std::optional<std::uint64_t> FileSize(const std::string& path) {
  struct stat st{};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::string> ReadFileFrom(const std::string& path, std::uint64_t offset) {
  if (path.empty()) return std::nullopt;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  // pread takes its position from at, and a count of 0 marks the end. From offset 5 of a 12-byte
  // file it gets 7 bytes, then 0. An offset at or past the end gives an empty string, not nullopt.
  for (off_t at = static_cast<off_t>(offset);;) {
    ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  ::close(fd);
  return bytes;
}

bool TruncateFile(const std::string& path, std::uint64_t length) {
  if (path.empty()) return false;
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A length beyond the current size extends the file with zero bytes.
  bool ok = ::ftruncate(fd, static_cast<off_t>(length)) == 0 && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  return ok;
}

int FileMode(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return -1;
  // The mask drops the file type and keeps the permission, set-ID and sticky bits: 0100644 becomes
  // 0644.
  return static_cast<int>(st.st_mode & 07777);
}

bool SetFileMode(const std::string& path, int mode) {
  return ::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool GiveToFolderOwner(const std::string& path) {
  if (::geteuid() != 0) return true;
  struct stat folder{}, file{};
  if (::stat(FolderOf(path).c_str(), &folder) != 0 || ::stat(path.c_str(), &file) != 0)
    return false;
  if (file.st_uid == folder.st_uid && file.st_gid == folder.st_gid) return true;
  return ::chown(path.c_str(), folder.st_uid, folder.st_gid) == 0;
}

}  // namespace platform
