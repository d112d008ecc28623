// The one way the service reaches its files. Every file and folder of the
// data store and of the application-data folder is opened, written, renamed
// and removed through a FileSystem; nothing else opens a store path. The
// real one (ConfinedFileSystem) keeps every path beneath its root and
// follows no link; tests put a FaultFileSystem in between to fail single
// operations or to lose what was not synced, as a crash of the machine would.
//
// A few primitives are virtual; the helpers below them are built from them
// only, so a wrapper that sees the primitives sees everything.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// How a file operation ended: ok, or the reason in words a log entry can
// carry ("Permission denied", "a link, which the service does not follow").
class Status {
 public:
  Status() = default;
  static Status Error(int code, std::string reason);
  // The system's text for errno `code`.
  static Status FromErrno(int code);
  bool ok() const { return code_ == 0; }
  bool missing() const;  // nothing at that path
  int code() const { return code_; }
  const std::string& reason() const { return reason_; }

 private:
  int code_ = 0;
  std::string reason_;
};

enum class FileKind { Missing, File, Folder, Other };  // Other: a link, FIFO, device...

// Who may read and write a file the service creates, whatever the umask:
// Shared is 0640 (the store's group reads it), GroupWritable 0660 (the
// product's programs change it too), OwnerOnly 0600. A file that replaces
// another keeps that one's group and read bits, and is never writable by
// more than its mode allows: a group write once granted is not granted again.
enum class NewFileMode { Shared, GroupWritable, OwnerOnly };

// When a replaced file is on disk: at once (its data synced before the
// rename, its folder after), or Later, when the caller syncs a whole batch
// of writes with SyncAll before anything depends on them.
enum class Durability { Now, Later };

// The prefix of the service's temporary files; a start removes what a crash
// left of them.
inline constexpr const char* kTemporaryPrefix = ".karrowin-tmp-";

// Which file it is, whatever name it has now.
struct FileId {
  std::uint64_t device = 0, inode = 0;
  bool operator==(const FileId&) const = default;
};

// Who besides its owner may read or write a file, from its mode and its
// access control list: its group, a user or a group the list names, or
// everyone else; `bits` as in a mode (4 read, 2 write, 1 execute).
struct FileAccess {
  enum class Who { Group, NamedUser, NamedGroup, Others };
  Who who = Who::Others;
  unsigned id = 0;  // of a named user or group
  unsigned bits = 0;
  bool operator==(const FileAccess&) const = default;
};

// The access a mode alone gives its group and everyone else.
std::vector<FileAccess> AccessOfMode(unsigned mode);

// A file is read as it was when opened: to the size it had then, so what
// its writer adds meanwhile is never read, and a size checked before
// reading holds while reading.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  virtual const std::string& path() const = 0;
  virtual FileId id() const = 0;
  // Size and permission bits when it was opened.
  virtual std::uint64_t size() const = 0;
  virtual unsigned mode() const = 0;
  // Its owner's user id, its number of links and when it was last changed
  // (a local date-time as the Clock gives), as they were when it was
  // opened; 0 for bytes that are not on disk.
  virtual unsigned owner() const { return 0; }
  virtual unsigned links() const { return 0; }
  virtual double modified() const { return 0; }
  // Who else may read or write it now, access control list included.
  virtual Status OthersAccess(std::vector<FileAccess>* access) const {
    *access = AccessOfMode(mode());
    return Status();
  }
  // Up to `n` bytes from `offset` into `buffer`; *got is 0 at the end, which
  // is never beyond size().
  virtual Status Read(std::uint64_t offset, size_t n, char* buffer, size_t* got) = 0;
};

// Bytes already in memory, read as a file named `path` (both must outlive
// it): a part of a file, or a file's text, handed to a reader of files.
class BytesFile : public ReadableFile {
 public:
  BytesFile(const std::string& path, std::string_view bytes) : path_(path), bytes_(bytes) {}
  const std::string& path() const override { return path_; }
  FileId id() const override { return {}; }
  std::uint64_t size() const override { return bytes_.size(); }
  unsigned mode() const override { return 0; }
  Status Read(std::uint64_t offset, size_t n, char* buffer, size_t* got) override;

 private:
  const std::string& path_;
  std::string_view bytes_;
};

class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual const std::string& path() const = 0;
  // Its size when opened, and what was appended through it since.
  virtual std::uint64_t size() const = 0;
  virtual Status Append(std::string_view bytes) = 0;
  // Puts what was appended on disk.
  virtual Status Sync() = 0;
  // A destructor closes too, losing the result.
  virtual Status Close() = 0;
};

// An exclusive lock on a file, held until it is destroyed.
class FileLock {
 public:
  virtual ~FileLock() = default;
  // What stood at the path and was replaced ("karrowin-neighbour's file"):
  // a lock file that was not this account's alone. Empty when none was.
  virtual std::string replaced() const { return ""; }
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The folders every path must lie beneath; a path under none is refused.
  virtual void SetRoots(const std::vector<std::string>& roots) = 0;

  // A regular file, opened read-only.
  virtual Status OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) = 0;
  // A regular file opened for appending, created when missing (`*created`
  // says so; may be null) with the mode of NewFileMode::Shared.
  virtual Status OpenForAppending(const std::string& path, std::unique_ptr<WritableFile>* file,
                                  bool* created) = 0;
  // A new file of a unique name beside `target`, to be renamed over it,
  // with the mode `mode` gives (see NewFileMode). The name is random, so
  // that nobody else who writes into the folder can take it first: without
  // a random source this fails.
  virtual Status CreateTemporary(const std::string& target, NewFileMode mode,
                                 std::unique_ptr<WritableFile>* file) = 0;
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  virtual Status Remove(const std::string& path) = 0;
  // An empty folder; one that holds anything stays (ENOTEMPTY).
  virtual Status RemoveFolder(const std::string& path) = 0;
  // One level; ok when a folder is there already.
  virtual Status CreateFolder(const std::string& path) = 0;
  virtual FileKind Kind(const std::string& path) = 0;
  virtual Status ListFolder(const std::string& path, std::vector<std::string>* names) = 0;
  // Makes the folder's entries (files made, renamed, removed) durable.
  virtual Status SyncFolder(const std::string& path) = 0;
  // Puts everything written to the file system that holds `path` on disk,
  // file contents and folder entries alike: one call for a batch of writes
  // that must outlive a crash of the machine.
  virtual Status SyncAll(const std::string& path) = 0;
  // Cuts a regular file to `length` bytes and syncs it.
  virtual Status Truncate(const std::string& path, std::uint64_t length) = 0;
  // Locks the file without waiting and writes this process's id into it;
  // the code is EWOULDBLOCK when another process holds it, and the reason
  // names that process and the file's owner. Made (0600) when missing; a
  // file that is not this account's alone (another owner, another link) is
  // replaced by one of its own once its lock is taken. A folder or a link
  // at the path is refused.
  virtual Status Lock(const std::string& path, std::unique_ptr<FileLock>* lock) = 0;
  // Sets the permission bits (0777) of a file or folder; its setgid and
  // sticky bits stay as they are.
  virtual Status SetMode(const std::string& path, unsigned mode) = 0;
  // Run as root (--check-config, say), gives a file to the owner and group
  // of its folder, so that the service's own user can still read and
  // replace what root wrote for it. Otherwise does nothing.
  virtual Status GiveToFolderOwner(const std::string& path) = 0;

  // --- helpers, built from the primitives ---
  bool IsFile(const std::string& path) { return Kind(path) == FileKind::File; }
  bool IsFolder(const std::string& path) { return Kind(path) == FileKind::Folder; }
  Status ReadFile(const std::string& path, std::string* bytes);
  // The same for a file others can write: one larger than `limit` is not
  // read (EFBIG, with a reason that names both sizes).
  Status ReadFile(const std::string& path, std::string* bytes, std::uint64_t limit);
  // The bytes from `offset` to the end.
  Status ReadFileFrom(const std::string& path, std::uint64_t offset, std::string* bytes);
  Status FileSize(const std::string& path, std::uint64_t* size);
  // One write call, the file created when missing.
  Status AppendToFile(const std::string& path, std::string_view bytes, bool* created = nullptr);
  // The same, on disk before it returns (a new file's folder entry too).
  Status AppendToFileSynced(const std::string& path, std::string_view bytes);
  // Replaces the file at once: readers see the old bytes or the new, never
  // a part, and so does a crash once the new bytes are on disk (at once,
  // or when the caller syncs them).
  Status WriteFileAtomic(const std::string& path, std::string_view bytes,
                         NewFileMode mode = NewFileMode::Shared,
                         Durability durability = Durability::Now);
  Status CopyFileAtomic(const std::string& from, const std::string& to,
                        NewFileMode mode = NewFileMode::Shared);
  // Replaces `to` with at most the first `limit` bytes of an open file, a
  // piece at a time; a copy this user owns, whoever owns `from`.
  Status CopyFileAtomic(ReadableFile& from, const std::string& to, std::uint64_t limit,
                        NewFileMode mode = NewFileMode::Shared);
  // The folder and any missing parents beneath its root.
  Status CreateFolders(const std::string& path);
  // Removes the temporary files a crash left in the folder.
  void RemoveTemporaryFiles(const std::string& folder);
  // Whether another process may hold the lock on `path` now: true when it
  // does, and when the file is there but this user may not lock it. Creates,
  // replaces and writes no file.
  virtual bool LockHeldElsewhere(const std::string& path);
};

// The bytes of an open file, to the size it had when opened.
Status ReadAllOf(ReadableFile& file, std::string* bytes);

// The reason a file of `size` bytes is not read under a limit of `limit`.
Status TooLarge(std::uint64_t size, std::uint64_t limit);

// The folder part of a path ("/a/b" for "/a/b/c").
std::string ParentFolder(const std::string& path);

}  // namespace platform
