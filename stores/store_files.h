// Where handled and refused store files go.
#pragma once

#include <string>

namespace stores {

// The copy of a drop-in file in the Backups folder: same name.
std::string BackupPath(const std::string& datastoreDir, const std::string& file);

// The name a file that could not be read is kept under in Backups:
// its own name, ".bad-" and the moment as yyyymmdd-hhmmss.
std::string SetAsideName(const std::string& file, double now);

}  // namespace stores
