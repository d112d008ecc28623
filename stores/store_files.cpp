#include "stores/store_files.h"

#include <cstdio>

#include "platform/datetime.h"
#include "platform/file_system.h"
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

std::string DropInBackup(const std::string& dropIn) {
  return platform::ParentFolder(dropIn) + "/Backups/" + BaseName(dropIn);
}

std::string ClaimedDropIn(const std::string& dropIn) { return DropInBackup(dropIn) + ".claimed"; }

std::string SetAsideDropIn(const std::string& dropIn, double now) {
  platform::DateTimeParts t = platform::DecodeDateTime(now);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  return DropInBackup(dropIn) + ".bad-" + stamp;
}

}  // namespace stores

// A store file that cannot be opened (another user's file the service may
// not read, a FIFO, a link, a folder) is not touched: it stays where it is,
// logged once.
bool TKarrowinDataManager::OpenStoreFile(const std::string& path,
                                         std::unique_ptr<platform::ReadableFile>* file) {
  const std::string key = "read:" + path;
  platform::Status s = Files.OpenForReading(path, file);
  if (s.ok()) {
    ClearProblem(key);
    return true;
  }
  if (s.missing()) return false;  // a missing store file is never an error
  ReportProblem("error", key,
                "Cannot read " + path + " (" + s.reason() + "); it is left where it is");
  return false;
}

// A drop-in is taken before it is read: one that cannot be moved (a folder
// the service may not change) is never read twice. What was taken must be
// the file `opened`: one its writer replaced meanwhile goes back, to be
// read next time.
bool TKarrowinDataManager::ClaimDropIn(const std::string& path,
                                       const platform::ReadableFile& opened) {
  const std::string key = "claim:" + path;
  const std::string claimed = stores::ClaimedDropIn(path);
  platform::Status s = Files.Rename(path, claimed);
  if (!s.ok()) {
    ReportProblem("error", key,
                  "Cannot move " + path + " into Backups (" + s.reason() +
                      "); it is not read and stays where it is");
    return false;
  }
  ClearProblem(key);
  std::unique_ptr<platform::ReadableFile> taken;
  if (Files.OpenForReading(claimed, &taken).ok() && taken->id() == opened.id()) return true;
  ReturnDropIn(path);
  return false;
}

void TKarrowinDataManager::CommitDropIn(const std::string& path) {
  const std::string backup = stores::DropInBackup(path);
  platform::Status s = Files.Rename(stores::ClaimedDropIn(path), backup);
  // Read and in use; without its backup the next start cannot read it again.
  if (!s.ok())
    ReportProblem("error", "backup:" + path,
                  "Cannot keep " + path + " as " + backup + " (" + s.reason() + ")");
}

// A newer delivery meanwhile wins: the claimed file then waits in Backups
// until the next claim replaces it.
void TKarrowinDataManager::ReturnDropIn(const std::string& path) {
  if (Files.Kind(path) != platform::FileKind::Missing) return;
  platform::Status s = Files.Rename(stores::ClaimedDropIn(path), path);
  if (!s.ok())
    ReportProblem("error", "return:" + path,
                  "Cannot put " + stores::ClaimedDropIn(path) + " back as " +
                      path + " (" + s.reason() + ")");
}

// A claimed drop-in left by a service that died while reading it goes back
// to where it was delivered, to be read again.
void TKarrowinDataManager::ReturnClaimedDropIns() {
  for (const std::string* path :
       {&PersonnelFile, &QueueFile, &ScheduleFile, &ScheduleNotificationsFile,
        &ScheduleEquipmentFile, &SchedulePersonnelFile, &ScheduleParametersFile,
        &ScheduleStationsFile, &ScheduleBoringsFile, &ScheduleBoringDefaultsFile}) {
    if (!path->empty() && Files.IsFile(stores::ClaimedDropIn(*path))) ReturnDropIn(*path);
  }
}

// The claimed file of `path` that could not be read is kept in Backups
// under its name, ".bad-" and the moment; the backup of the last good
// delivery stays as it was.
void TKarrowinDataManager::SetAsideBadFile(const std::string& path, const std::string& problem) {
  const std::string claimed = stores::ClaimedDropIn(path);
  const std::string first = stores::SetAsideDropIn(path, Clock.Now());
  std::string target = first;
  // Never over an earlier refused file of the same second.
  for (int n = 2; Files.Kind(target) != platform::FileKind::Missing; ++n)
    target = first + "-" + std::to_string(n);
  platform::Status s = Files.Rename(claimed, target);
  if (s.ok()) {
    ReportProblem("error", "set-aside:" + target,
                  "Cannot read " + path + ", moved to " + target + ": " + problem);
    NoteSetAside(target, "Cannot read " + path + ": " + problem);
  } else {
    ReportProblem("error", "set-aside:" + path,
                  "Cannot read " + path + " and cannot set it aside in Backups (" + s.reason() +
                      "): " + problem);
  }
}
