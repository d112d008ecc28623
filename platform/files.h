// File and folder operations on plain paths. None of them throws; each
// reports success the way its caller needs it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

bool FileExists(const std::string& path);       // a regular file
bool DirectoryExists(const std::string& path);
bool CanReadWrite(const std::string& path);     // access(R_OK | W_OK)
// Creates one folder level; true when it exists afterwards.
bool CreateDirectory(const std::string& path);
// Creates the folder and any missing parents; true when it exists afterwards.
bool CreateDirectories(const std::string& path);
bool DeleteFile(const std::string& path);
// Copies src over dst (replacing it); false if either side fails.
bool CopyFile(const std::string& src, const std::string& dst);
bool MoveFile(const std::string& src, const std::string& dst);

std::optional<std::string> ReadFile(const std::string& path);
// Appends with one write call, creating the file when missing.
bool AppendToFile(const std::string& path, const std::string& bytes);
// The same, and on disk before it returns (a new file's folder entry too):
// for records that must outlive a crash of the machine.
bool AppendToFileSynced(const std::string& path, const std::string& bytes);
// Puts what was written to the file, and its folder entry, on disk.
bool SyncFile(const std::string& path);
// Creates or truncates the file and writes the bytes.
bool WriteFile(const std::string& path, const std::string& bytes);
// Replaces the file atomically: a temporary file beside it is written,
// flushed to disk and renamed over it, so readers see old or new, never half.
// The new file gets `mode` (less the umask) from its first byte on.
bool WriteFileAtomic(const std::string& path, const std::string& bytes, int mode = 0644);

// Size in bytes of a regular file.
std::optional<std::uint64_t> FileSize(const std::string& path);
// The bytes from `offset` to the end of the file.
std::optional<std::string> ReadFileFrom(const std::string& path, std::uint64_t offset);
// Cuts the file to `length` bytes in place and syncs it.
bool TruncateFile(const std::string& path, std::uint64_t length);

// Permission bits of a file, or -1 when it cannot be read.
int FileMode(const std::string& path);
bool SetFileMode(const std::string& path, int mode);
// Run as root (--check-config, say), gives the file to the owner of its
// folder, so that the service's own user can still read and replace what
// root wrote for it. Otherwise, and when the owners match, does nothing.
bool GiveToFolderOwner(const std::string& path);

}  // namespace platform
