#include "stores/store_files.h"

#include <cstdio>

#include "platform/datetime.h"
#include "platform/files.h"
#include "service/data_manager.h"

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

std::string SetAsideName(const std::string& file, double now) {
  platform::DateTimeParts t = platform::DecodeDateTime(now);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  return BaseName(file) + ".bad-" + stamp;
}

}  // namespace stores

void TKarrowinDataManager::MoveToBackups(const std::string& path) {
  const std::string backup = stores::BackupPath(Prefs.DatastoreDir, path);
  if (platform::MoveFile(path, backup)) return;
  // The drop-in is done with either way; without its copy the next start
  // cannot read it again, which someone must know.
  ReportProblem("error", "backup:" + path, "Cannot copy " + path + " to " + backup);
  platform::DeleteFile(path);
}

void TKarrowinDataManager::SetAsideBadFile(const std::string& path, const std::string& problem) {
  std::string target = stores::BackupPath(
      Prefs.DatastoreDir, stores::SetAsideName(path, Clock.Now()));
  // Never over an earlier refused file of the same second.
  for (int n = 2; platform::FileExists(target); ++n)
    target = stores::BackupPath(Prefs.DatastoreDir,
                                stores::SetAsideName(path, Clock.Now()) + "-" + std::to_string(n));
  if (platform::MoveFile(path, target)) {
    ReportProblem("error", "set-aside:" + target,
                  "Cannot read " + path + ", moved to " + target + ": " + problem);
  } else {
    // It stays where it is and is refused again at every reading; say so once.
    ReportProblem("error", "set-aside:" + path,
                  "Cannot read " + path + " and cannot set it aside in Backups: " + problem);
  }
}
