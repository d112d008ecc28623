/*
 * Works out where a store file goes from strings alone: nothing here looks at the disk or creates
 * a folder. The claimed and set-aside names are built on the backup's name, so they all lie in one
 * folder beside the delivered file.
 */
#include "stores/store_files.h"

#include <cstdio>

#include "platform/datetime.h"
#include "platform/file_system.h"

namespace stores {
namespace {

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string BackupPath(const std::string& datastoreDir, const std::string& file) {
  return datastoreDir + "/Service/Backups/" + BaseName(file);
}

std::string DropInBackup(const std::string& dropIn) {
  return platform::ParentFolder(dropIn) + "/Backups/" + BaseName(dropIn);
}

std::string ClaimedDropIn(const std::string& dropIn) { return DropInBackup(dropIn) + ".claimed"; }

std::string SetAsideDropIn(const std::string& dropIn, double now) {
  platform::DateTimeParts t = platform::DecodeDateTime(now);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  // A Personnel.xml refused at 46152.5 becomes Personnel.xml.bad-20260510-120000.
  return DropInBackup(dropIn) + ".bad-" + stamp;
}

}  // namespace stores
