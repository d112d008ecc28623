// Where handled and refused store files go.
#pragma once

#include <string>

namespace stores {

// A file of that name in the store's Backups folder.
std::string BackupPath(const std::string& datastoreDir, const std::string& file);

// The backup of a drop-in file: the same name in the Backups folder beside
// it, so it stays in the store (and on the file system) it came from.
std::string DropInBackup(const std::string& dropIn);
// Where a drop-in waits in that Backups folder while it is read: taken from
// where it was delivered, not yet its backup.
std::string ClaimedDropIn(const std::string& dropIn);
// Where a drop-in that could not be read is kept: in that Backups folder
// under its name, ".bad-" and the moment as yyyymmdd-hhmmss.
std::string SetAsideDropIn(const std::string& dropIn, double now);

}  // namespace stores
