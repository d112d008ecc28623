#include "stores/drop_ins.h"

#include "stores/store_files.h"

namespace stores {

bool DropIns::Delivered(const std::string& path) {
  return !path.empty() && files_.Kind(path) != platform::FileKind::Missing;
}

// A store file that cannot be opened (another user's file the service may
// not read, a FIFO, a link, a folder) is not touched: it stays where it is.
bool DropIns::Open(const std::string& path, std::unique_ptr<platform::ReadableFile>* file) {
  const std::string key = "read:" + path;
  platform::Status s = files_.OpenForReading(path, file);
  if (s.ok()) {
    log_.ClearProblem(key);
    return true;
  }
  if (s.missing()) return false;  // a missing store file is never an error
  log_.ReportProblem("error", key,
                     "Cannot read " + path + " (" + s.reason() + "); it is left where it is");
  return false;
}

// A drop-in is taken before it is read: one that cannot be moved (a folder
// the service may not change) is never read twice.
bool DropIns::Claim(const std::string& path, const platform::ReadableFile& opened) {
  const std::string key = "claim:" + path;
  const std::string claimed = ClaimedDropIn(path);
  platform::Status s = files_.Rename(path, claimed);
  if (!s.ok()) {
    log_.ReportProblem("error", key,
                       "Cannot move " + path + " into Backups (" + s.reason() +
                           "); it is not read and stays where it is");
    return false;
  }
  log_.ClearProblem(key);
  std::unique_ptr<platform::ReadableFile> taken;
  if (files_.OpenForReading(claimed, &taken).ok() && taken->id() == opened.id()) return true;
  Return(path);
  return false;
}

void DropIns::Commit(const std::string& path) {
  const std::string backup = DropInBackup(path);
  platform::Status s = files_.Rename(ClaimedDropIn(path), backup);
  // Read and in use; without its backup the next start cannot read it again.
  if (!s.ok())
    log_.ReportProblem("error", "backup:" + path,
                       "Cannot keep " + path + " as " + backup + " (" + s.reason() + ")");
}

// A newer delivery meanwhile wins: the claimed file then waits in Backups
// until the next claim replaces it.
void DropIns::Return(const std::string& path) {
  if (files_.Kind(path) != platform::FileKind::Missing) return;
  platform::Status s = files_.Rename(ClaimedDropIn(path), path);
  if (!s.ok())
    log_.ReportProblem("error", "return:" + path,
                       "Cannot put " + ClaimedDropIn(path) + " back as " + path + " (" +
                           s.reason() + ")");
}

void DropIns::ReturnClaimed(const std::string& path) {
  if (!path.empty() && files_.IsFile(ClaimedDropIn(path)))
    Return(path);
}

// The claimed file of `path` that could not be read is kept in Backups
// under its name, ".bad-" and the moment; the backup of the last good
// delivery stays as it was.
void DropIns::SetAside(const std::string& path, const std::string& problem) {
  const std::string claimed = ClaimedDropIn(path);
  const std::string first = SetAsideDropIn(path, clock_.Now());
  std::string target = first;
  // Never over an earlier refused file of the same second.
  for (int n = 2; files_.Kind(target) != platform::FileKind::Missing; ++n)
    target = first + "-" + std::to_string(n);
  platform::Status s = files_.Rename(claimed, target);
  if (s.ok()) {
    log_.ReportProblem("error", "set-aside:" + target,
                       "Cannot read " + path + ", moved to " + target + ": " + problem);
    log_.NoteSetAside(target, "Cannot read " + path + ": " + problem);
  } else {
    log_.ReportProblem("error", "set-aside:" + path,
                       "Cannot read " + path + " and cannot set it aside in Backups (" +
                           s.reason() + "): " + problem);
  }
}

bool DropIns::Load(const std::string& path,
                   const std::function<void(platform::ReadableFile&)>& read) {
  std::unique_ptr<platform::ReadableFile> file;
  if (!Open(path, &file) || !Claim(path, *file)) return false;
  try {
    read(*file);
  } catch (const std::exception& e) {
    SetAside(path, e.what());
    return false;
  }
  Commit(path);
  return true;
}

}  // namespace stores
