/*
 * Builds the larger file operations out of the virtual primitives: whole-file reads, appends,
 * atomic replacement and nested folder creation. Reads go in 64 KiB pieces until one returns zero
 * bytes. A replacement goes to a temporary file first, which is closed and then renamed over the
 * target, so a failure before the rename leaves the old file as it was. Each write path carries
 * one Status from step to step: the first failure is what the caller gets, and the file is closed
 * all the same.
 */
#include "platform/file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

Status Status::Error(int code, std::string reason) {
  Status s;
  // Code 0 is what ok() tests for, so an error built from a zero errno becomes EIO and still
  // counts as a failure.
  s.code_ = code ? code : EIO;
  s.reason_ = std::move(reason);
  return s;
}

Status Status::FromErrno(int code) { return Error(code, std::strerror(code)); }

bool Status::missing() const { return code_ == ENOENT; }

std::string ParentFolder(const std::string& path) {
  size_t end = path.find_last_not_of('/');  // "a/b/" names the folder b
  if (end == std::string::npos) return "/";
  size_t slash = path.find_last_of('/', end);
  if (slash == std::string::npos) return ".";
  // Skips a run of slashes, so "/a//b" gives "/a". With nothing but slashes before the name, as in
  // "/a", the parent is the root.
  slash = path.find_last_not_of('/', slash);
  return slash == std::string::npos ? "/" : path.substr(0, slash + 1);
}

Status FileSystem::ReadFile(const std::string& path, std::string* bytes) {
  return ReadFileFrom(path, 0, bytes);
}

Status FileSystem::ReadFile(const std::string& path, std::string* bytes, std::uint64_t limit) {
  std::unique_ptr<ReadableFile> file;
  Status s = OpenForReading(path, &file);
  if (!s.ok()) return s;
  // A file of exactly `limit` bytes is still read; a refused one leaves *bytes as it was.
  if (file->size() > limit) return TooLarge(file->size(), limit);
  return ReadAllOf(*file, bytes);
}

Status ReadAllOf(ReadableFile& file, std::string* bytes) {
  bytes->clear();
  bytes->reserve(file.size());
  char buffer[65536];
  for (std::uint64_t at = 0;;) {
    size_t got = 0;
    Status s = file.Read(at, sizeof buffer, buffer, &got);
    // At the end of the file s is ok here, so one return serves both cases. After a failed read,
    // *bytes keeps the pieces that came before it.
    if (!s.ok() || got == 0) return s;
    bytes->append(buffer, got);
    at += got;
  }
}

std::vector<FileAccess> AccessOfMode(unsigned mode) {
  // Mode 0640 gives the group 4 and others 0; both entries are present even when their bits are 0.
  return {{FileAccess::Who::Group, 0, (mode >> 3) & 7}, {FileAccess::Who::Others, 0, mode & 7}};
}

Status TooLarge(std::uint64_t size, std::uint64_t limit) {
  return Status::Error(EFBIG, std::to_string(size) + " bytes, more than the " +
                                  std::to_string(limit) + " such a file may hold");
}

Status FileSystem::ReadFileFrom(const std::string& path, std::uint64_t offset, std::string* bytes) {
  std::unique_ptr<ReadableFile> file;
  Status s = OpenForReading(path, &file);
  if (!s.ok()) return s;
  bytes->clear();
  char buffer[65536];
  for (std::uint64_t at = offset;;) {
    size_t got = 0;
    s = file->Read(at, sizeof buffer, buffer, &got);
    if (!s.ok()) return s;
    if (got == 0) return Status();
    bytes->append(buffer, got);
    at += got;
  }
}

Status FileSystem::FileSize(const std::string& path, std::uint64_t* size) {
  std::unique_ptr<ReadableFile> file;
  Status s = OpenForReading(path, &file);
  // The size comes from an opened file, so a file that cannot be opened for reading gives an error
  // and leaves *size alone.
  if (s.ok()) *size = file->size();
  return s;
}

Status FileSystem::AppendToFile(const std::string& path, std::string_view bytes, bool* created) {
  std::unique_ptr<WritableFile> file;
  Status s = OpenForAppending(path, &file, created);
  if (!s.ok()) return s;
  s = file->Append(bytes);
  // Closed even after a failed append, whose error then wins over the one from closing.
  Status closed = file->Close();
  return s.ok() ? closed : s;
}

Status FileSystem::AppendToFileSynced(const std::string& path, std::string_view bytes) {
  std::unique_ptr<WritableFile> file;
  bool created = false;
  Status s = OpenForAppending(path, &file, &created);
  if (!s.ok()) return s;
  s = file->Append(bytes);
  if (s.ok()) s = file->Sync();
  Status closed = file->Close();
  if (s.ok()) s = closed;
  // Syncing the file covers its contents, while the name of a new file lives in the folder. A file
  // that was there before needs no folder sync.
  if (s.ok() && created) s = SyncFolder(ParentFolder(path));
  return s;
}

Status FileSystem::WriteFileAtomic(const std::string& path, std::string_view bytes,
                                   NewFileMode mode, Durability durability) {
  std::unique_ptr<WritableFile> file;
  Status s = CreateTemporary(path, mode, &file);
  if (!s.ok()) return s;
  s = file->Append(bytes);
  if (s.ok() && durability == Durability::Now) s = file->Sync();
  // Closing comes before the rename because it can still report a write error, and the old file
  // must then stay.
  Status closed = file->Close();
  if (s.ok()) s = closed;
  if (s.ok()) s = Rename(file->path(), path);
  if (!s.ok()) {
    // The result is dropped on purpose: the caller needs the error that stopped the replacement,
    // not the one from tidying up.
    Remove(file->path());
    return s;
  }
  // From here the new bytes are in place. An error from the folder sync means they may not survive
  // a crash, not that the old file is back.
  if (durability == Durability::Later) return s;
  // The rename itself must outlive a crash, or the old bytes come back.
  return SyncFolder(ParentFolder(path));
}

Status FileSystem::CopyFileAtomic(const std::string& from, const std::string& to,
                                  NewFileMode mode) {
  std::string bytes;
  // Holds the whole source in memory; the overload for an open file copies in pieces.
  Status s = ReadFile(from, &bytes);
  return s.ok() ? WriteFileAtomic(to, bytes, mode) : s;
}

Status FileSystem::CopyFileAtomic(ReadableFile& from, const std::string& to, std::uint64_t limit,
                                  NewFileMode mode) {
  std::unique_ptr<WritableFile> file;
  Status s = CreateTemporary(to, mode, &file);
  if (!s.ok()) return s;
  char buffer[65536];
  for (std::uint64_t at = 0; s.ok() && at < limit;) {
    size_t got = 0;
    // With a limit of 70000 the first read asks for 65536 bytes and the second for 4464. The
    // minimum is taken in 64 bits, before the cast to size_t can cut a large remainder.
    s = from.Read(at, static_cast<size_t>(std::min<std::uint64_t>(sizeof buffer, limit - at)),
                  buffer, &got);
    if (!s.ok() || got == 0) break;
    s = file->Append(std::string_view(buffer, got));
    at += got;
  }
  if (s.ok()) s = file->Sync();
  Status closed = file->Close();
  if (s.ok()) s = closed;
  if (s.ok()) s = Rename(file->path(), to);
  if (!s.ok()) {
    Remove(file->path());
    return s;
  }
  return SyncFolder(ParentFolder(to));
}

Status BytesFile::Read(std::uint64_t offset, size_t n, char* buffer, size_t* got) {
  *got = offset < bytes_.size() ? std::min<size_t>(n, bytes_.size() - offset) : 0;
  // An empty view may have a null data(), which memcpy must not be given even for zero bytes.
  if (*got) std::memcpy(buffer, bytes_.data() + offset, *got);
  return Status();
}

Status FileSystem::CreateFolders(const std::string& path) {
  if (IsFolder(path)) return Status();
  const std::string parent = ParentFolder(path);
  // Climbs until a folder exists, then creates on the way back: for "/a/b/c" with only "/a" there,
  // "/a/b" is made first, then "/a/b/c". The root and "." end the climb.
  if (parent != path && parent != "/" && parent != ".") {
    Status s = CreateFolders(parent);
    if (!s.ok()) return s;
  }
  return CreateFolder(path);
}

// Goes by the name's prefix alone and cannot tell a leftover from a temporary file still being
// written, so it must run before writes to the folder begin. Failures are ignored.
void FileSystem::RemoveTemporaryFiles(const std::string& folder) {
  std::vector<std::string> names;
  if (!ListFolder(folder, &names).ok()) return;
  for (const std::string& name : names)
    if (name.rfind(kTemporaryPrefix, 0) == 0) Remove(folder + "/" + name);
}

// Probes with a moment's lock of its own, only on a file that is there.
bool FileSystem::LockHeldElsewhere(const std::string& path) {
  if (!IsFile(path)) return false;
  std::unique_ptr<FileLock> lock;
  return !Lock(path, &lock).ok();
}

}  // namespace platform
