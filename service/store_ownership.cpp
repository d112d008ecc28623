// At start: the store's own files and the folders above them, as sshd's
// StrictModes looks at a user's keys. What the service keeps must be its
// alone: a file of another account, or one its group may write, could have
// been changed by someone else, and a folder others may rename takes every
// file in it away at once.
#include <cstdio>

#include "datafolder/problem_kinds.h"
#include "datafolder/store_layout.h"
#include "dispatch/sms_text.h"
#include "intake/intake_ledger.h"
#include "platform/accounts.h"
#include "service/data_manager.h"
#include "service/service_state.h"
#include "stores/delivery_ledger.h"
#include "stores/file_limits.h"

namespace {

// Who another account may be: neither root nor the service.
bool Foreign(unsigned owner, unsigned service) { return owner != 0 && owner != service; }

std::string Octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

}  // namespace

std::vector<std::string> TKarrowinDataManager::OwnFiles() {
  const std::string& store = Paths.StartStoreDir;
  // Queue.xml is left out: another program may drop one, which the first
  // poll cycle reads and moves to its mirror.
  std::vector<std::string> files = datafolder::RecordFiles(Paths);
  files.push_back(datafolder::DeliveryLedgerFile(store));
  files.push_back(datafolder::IntakeLedgerFile(store));
  files.push_back(datafolder::StateFile(store));
  files.push_back(datafolder::SmsResultFile(store));
  std::vector<std::string> names;
  if (Files.ListFolder(store + datafolder::kBackupsFolder, &names).ok())
    for (const std::string& name : names) files.push_back(datafolder::BackupPath(store, name));
  return files;
}

// Service/Backups holds only the service's files: another account's
// folder there could have them renamed or replaced, and one its group may
// write (an earlier version's UMask=0007) is made the service's alone.
void TKarrowinDataManager::CheckBackupsFolder() {
  const std::string folder = Paths.StartStoreDir + datafolder::kBackupsFolder;
  unsigned owner = 0, mode = 0;
  if (!platform::OwnerAndModeOf(folder, &owner, &mode)) return;
  const std::string key = datafolder::problem::kForeignFolder.Key(folder);
  const unsigned service = platform::ThisAccount();
  if (Foreign(owner, service)) {
    ReportProblem("error", key,
                  "Folder " + folder + " (" + platform::OwnerAndMode(folder) +
                      ") is not the service's: its owner may rename or replace the backups, "
                      "the queue mirror and the dead letters kept there");
    return;
  }
  ClearProblem(key);
  if (owner != service || (mode & 0022) == 0) return;
  const platform::Status s = Files.SetMode(folder, mode & 0755);
  if (s.ok())
    WriteLog("Service", " " + folder + " (mode " + Octal(mode) +
                            ") made writable by the service alone," + DateTimeSuffix());
}

// A file of its own another account made, or one its group or others may
// write, is replaced by the service's own copy of what it holds now; where
// the service may not (the folder is not its to write), it is named once.
void TKarrowinDataManager::CheckOwnFiles() {
  const unsigned service = platform::ThisAccount();
  for (const std::string& path : OwnFiles()) {
    if (!Files.IsFile(path)) continue;
    std::unique_ptr<platform::ReadableFile> file;
    if (!Files.OpenForReading(path, &file).ok()) continue;  // its reader says why
    // The product's programs clear the internal messages: its group writes it.
    const bool groupWrites = path == Paths.UserNotificationsFile;
    const unsigned tooOpen = groupWrites ? 0002 : 0022;
    if (file->owner() == service && (file->mode() & tooOpen) == 0) {
      ClearProblem(datafolder::problem::kForeignFile.Key(path));
      continue;
    }
    // A state file above what it may hold is not read, and the tick's end
    // writes the service's own in its place: copying it first would cost
    // the start as long as another account's file is large.
    if (path == datafolder::StateFile(Paths.StartStoreDir) &&
        file->size() > stores::kStateFileLimit)
      continue;
    const std::string was =
        "owner " + platform::AccountName(file->owner()) + ", mode " + Octal(file->mode());
    const platform::Status s = Files.CopyFileAtomic(
        *file, path, file->size(),
        groupWrites ? platform::NewFileMode::GroupWritable : platform::NewFileMode::Shared);
    if (s.ok()) {
      ClearProblem(datafolder::problem::kForeignFile.Key(path));
      WriteLog("Service", " " + path + " (" + was + ") replaced by the service's own copy," +
                              DateTimeSuffix());
      continue;
    }
    ReportProblem("error", datafolder::problem::kForeignFile.Key(path),
                  path + " (" + was + ") is not the service's alone and cannot be replaced by " +
                      "its own copy (" + s.reason() + "): others may change what it holds");
  }
}

// Service/ and every folder above it: one that an account other than root
// and the service may rename (its parent is that account's, or the group's
// or everyone's to write without the sticky bit, or sticky and the folder
// is that account's) could be swapped for a folder of theirs. The folders
// above the store lie outside the file system's roots: they are looked at
// by path, never opened. A store root that is a link is judged where it
// stands; its parent as the folder it names.
void TKarrowinDataManager::CheckFoldersAbove() {
  const unsigned service = platform::ThisAccount();
  std::string folder = datafolder::ServiceFolder(Paths.StartStoreDir);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  for (int depth = 0; depth < 64 && folder != "/" && folder != "."; ++depth) {
    const std::string parent = platform::ParentFolder(folder);
    unsigned owner = 0, mode = 0, parentOwner = 0, parentMode = 0;
    if (!platform::OwnerAndModeOf(folder, &owner, &mode) ||
        !platform::OwnerAndModeOf(parent, &parentOwner, &parentMode, true))
      return;
    const bool shared = (parentMode & 0022) != 0;
    const bool sticky = (parentMode & 01000) != 0;
    const bool renamable =
        Foreign(parentOwner, service) || (shared && (!sticky || Foreign(owner, service)));
    const std::string key = datafolder::problem::kRenamableFolder.Key(folder);
    if (!renamable) {
      ClearProblem(key);
    } else {
      ReportProblem("Service", key,
                    "Folder " + folder + " can be renamed by others than root and the service (" +
                        platform::OwnerAndMode(parent) +
                        " holds it): they could put a folder "
                        "of their own in its place; see the README's shared store");
    }
    folder = parent;
  }
}
