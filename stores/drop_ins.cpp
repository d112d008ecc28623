#include "stores/drop_ins.h"

#include <algorithm>
#include <limits>

#include "datafolder/problem_kinds.h"
#include "datafolder/store_layout.h"
#include "platform/datetime.h"
#include "stores/file_limits.h"

namespace stores {
namespace {

using datafolder::ClaimedDropIn;
using datafolder::DropInBackup;
using datafolder::SetAsideDropIn;

constexpr double kSecond = 1.0 / 86400;

std::string WhenText(double t) { return platform::DateText(t) + " " + platform::TimeText(t); }

}  // namespace

bool AheadOfClock(double modified, double now) {
  return modified > now + kAheadOfClockSeconds * kSecond;
}

bool StillBeingWritten(const Sighting& look, const Sighting* before, double now) {
  if (before && *before == look) return false;  // nobody wrote to it since
  const double since =
      AheadOfClock(look.modified, now) ? now - look.firstSeen : now - look.modified;
  // Date-times resolve about a microsecond: a millisecond's margin keeps
  // exactly ten seconds from counting as less.
  return since * 86400 < kStillWritingSeconds - 0.001;
}

struct DropIns::Claimed {
  const DropInFile* file;
  size_t index;  // in the delivery
  std::unique_ptr<platform::ReadableFile> opened;
  // The copy that is to be its backup, written as the document is read
  // (none when it was only judged), and whether it holds every byte.
  std::unique_ptr<platform::WritableFile> copy;
  bool copied = false;
};

namespace {

// The claimed file as the reader reads it, each piece appended to the copy
// that is to be its backup as well: the backup holds exactly the bytes that
// were read and taken, and the file is read once.
class CopyingReader final : public platform::ReadableFile {
 public:
  CopyingReader(platform::ReadableFile& from, platform::WritableFile& copy)
      : from_(from), copy_(copy) {}
  const std::string& path() const override { return from_.path(); }
  platform::FileId id() const override { return from_.id(); }
  std::uint64_t size() const override { return from_.size(); }
  unsigned mode() const override { return from_.mode(); }
  platform::Status Read(std::uint64_t offset, size_t n, char* buffer, size_t* got) override {
    platform::Status s = from_.Read(offset, n, buffer, got);
    if (!s.ok() || !copying_) return s;
    // The reader reads from the start to the end: anything else is not
    // copied (the backup is then copied afresh).
    copying_ = offset == at_ && copy_.Append(std::string_view(buffer, *got)).ok();
    at_ += *got;
    return s;
  }
  bool Whole() const { return copying_ && at_ == from_.size(); }

 private:
  platform::ReadableFile& from_;
  platform::WritableFile& copy_;
  std::uint64_t at_ = 0;
  bool copying_ = true;
};

// A document taken whole, as its tree.
class WholeDocument final : public DocumentTaker {
 public:
  WholeDocument(const std::function<void(size_t, const KOVAXmlParser&)>& take, size_t index)
      : take_(take), index_(index) {}
  void Read(KOVAXmlParser& doc, platform::ReadableFile& file) override { doc.Load(file); }
  void Take(const KOVAXmlParser& doc) override { take_(index_, doc); }

 private:
  const std::function<void(size_t, const KOVAXmlParser&)>& take_;
  size_t index_;
};

void DropCopy(platform::FileSystem& files, std::unique_ptr<platform::WritableFile>& copy) {
  if (!copy) return;
  copy->Close();
  files.Remove(copy->path());
  copy.reset();
}

}  // namespace

bool DropIns::Delivered(const std::string& path) {
  return !path.empty() && files_.Kind(path) != platform::FileKind::Missing;
}

// A store file that cannot be opened (another user's file the service may
// not read, a FIFO, a link, a folder) is not touched: it stays where it is.
bool DropIns::Open(const std::string& path, std::unique_ptr<platform::ReadableFile>* file) {
  const std::string key = datafolder::problem::kRead.Key(path);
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
  const std::string key = datafolder::problem::kClaim.Key(path);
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

// A newer delivery meanwhile wins: the claimed file then waits in Backups
// until the next claim replaces it.
void DropIns::Return(const std::string& path) {
  if (files_.Kind(path) != platform::FileKind::Missing) return;
  platform::Status s = files_.Rename(ClaimedDropIn(path), path);
  if (!s.ok())
    log_.ReportProblem(
        "error", datafolder::problem::kReturn.Key(path),
        "Cannot put " + ClaimedDropIn(path) + " back as " + path + " (" + s.reason() + ")");
}

void DropIns::ReturnClaimed(const std::string& path) {
  if (!path.empty() && files_.IsFile(ClaimedDropIn(path))) Return(path);
}

namespace {

// A name for it that no earlier refused file of the same second has.
std::string SetAsideTarget(platform::FileSystem& files, const std::string& path, double now) {
  const std::string first = SetAsideDropIn(path, now);
  std::string target = first;
  for (int n = 2; files.Kind(target) != platform::FileKind::Missing; ++n)
    target = first + "-" + std::to_string(n);
  return target;
}

void NoteSetAside(datafolder::ServiceLog& log, const std::string& path, const std::string& target,
                  const std::string& problem) {
  log.ReportProblem("error", datafolder::problem::kSetAside.Key(target),
                    "Cannot read " + path + ", moved to " + target + ": " + problem);
  log.NoteSetAside(target, "Cannot read " + path + ": " + problem);
}

}  // namespace

// The claimed file of `path` that could not be read is kept in Backups
// under its name, ".bad-" and the moment; the backup of the last good
// delivery stays as it was.
void DropIns::SetAside(const std::string& path, const std::string& problem) {
  const std::string target = SetAsideTarget(files_, path, clock_.Now());
  platform::Status s = files_.Rename(ClaimedDropIn(path), target);
  if (s.ok()) {
    NoteSetAside(log_, path, target, problem);
  } else {
    log_.ReportProblem("error", datafolder::problem::kSetAside.Key(path),
                       "Cannot read " + path + " and cannot set it aside in Backups (" +
                           s.reason() + "): " + problem);
  }
}

// A copy the service owns, of what was read (at most the limit, and only
// the beginning of a file above it): whoever
// delivered the file can neither change nor grow what is kept.
void DropIns::SetAsideCopy(Claimed& claimed, const std::string& problem) {
  const std::string& path = claimed.file->path;
  const std::string target = SetAsideTarget(files_, path, clock_.Now());
  const std::uint64_t kept = claimed.opened->size() > kDropInLimit ? kOversizeKept : kDropInLimit;
  if (!files_.CopyFileAtomic(*claimed.opened, target, kept).ok()) {
    SetAside(path, problem);  // kept as it is rather than read again
    return;
  }
  platform::Status s = files_.Remove(ClaimedDropIn(path));
  if (!s.ok())
    log_.ReportProblem("error", datafolder::problem::kClaimed.Key(path),
                       "Cannot remove " + ClaimedDropIn(path) + " (" + s.reason() + ")");
  NoteSetAside(log_, path, target, problem);
}

void DropIns::Keep(const std::string& path, platform::ReadableFile& file, std::uint64_t limit) {
  const std::string backup = DropInBackup(path);
  platform::Status s = files_.CopyFileAtomic(file, backup, limit);
  if (s.ok()) s = files_.Remove(ClaimedDropIn(path));
  // Read and in use; without its backup the next start cannot read it again.
  if (!s.ok())
    log_.ReportProblem("error", datafolder::problem::kBackup.Key(path),
                       "Cannot keep " + path + " as " + backup + " (" + s.reason() + ")");
}

// Each copy is synced before it replaces the backup, as a copy made now
// is; the folder's entries once for all.
void DropIns::KeepAll(std::vector<Claimed>& taken) {
  std::vector<platform::Status> kept(taken.size());
  std::vector<std::string> folders;
  for (size_t i = 0; i < taken.size(); ++i) {
    Claimed& c = taken[i];
    const std::string backup = DropInBackup(c.file->path);
    platform::Status& s = kept[i];
    if (c.copy && c.copied) {
      s = c.copy->Sync();
      platform::Status closed = c.copy->Close();
      if (s.ok()) s = closed;
      if (s.ok()) s = files_.Rename(c.copy->path(), backup);
      if (!s.ok()) files_.Remove(c.copy->path());
      c.copy.reset();
      const std::string folder = platform::ParentFolder(backup);
      if (s.ok() && std::find(folders.begin(), folders.end(), folder) == folders.end())
        folders.push_back(folder);
    } else {
      DropCopy(files_, c.copy);
      s = files_.CopyFileAtomic(*c.opened, backup, kDropInLimit);  // its folder synced
    }
  }
  for (const std::string& folder : folders) {
    platform::Status synced = files_.SyncFolder(folder);
    if (synced.ok()) continue;
    for (size_t i = 0; i < taken.size(); ++i)
      if (kept[i].ok() && platform::ParentFolder(DropInBackup(taken[i].file->path)) == folder)
        kept[i] = synced;
  }
  for (size_t i = 0; i < taken.size(); ++i) {
    const std::string& path = taken[i].file->path;
    platform::Status s = kept[i];
    if (s.ok()) s = files_.Remove(ClaimedDropIn(path));
    // Read and in use; without its backup the next start cannot read it again.
    if (!s.ok())
      log_.ReportProblem(
          "error", datafolder::problem::kBackup.Key(path),
          "Cannot keep " + path + " as " + DropInBackup(path) + " (" + s.reason() + ")");
  }
}

void DropIns::Restore(const std::string& path) {
  if (path.empty() || files_.Kind(path) != platform::FileKind::Missing) return;
  const std::string backup = DropInBackup(path);
  std::unique_ptr<platform::ReadableFile> file;
  platform::Status s = files_.OpenForReading(backup, &file);
  if (s.missing()) return;
  if (s.ok() && file->size() > kDropInLimit) s = platform::TooLarge(file->size(), kDropInLimit);
  if (s.ok()) s = files_.CopyFileAtomic(*file, path, kDropInLimit);
  if (!s.ok())
    log_.ReportProblem("error", datafolder::problem::kRestore.Key(path),
                       "Cannot restore " + path + " from " + backup + " (" + s.reason() + ")");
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
  // The queue is the service's own record: kept whole, however long.
  Keep(path, *file, std::numeric_limits<std::uint64_t>::max());
  return true;
}

std::string DropIns::Judge(Claimed& claimed, DocumentTaker* taker, bool* later) {
  platform::ReadableFile& file = *claimed.opened;
  const std::string& path = claimed.file->path;
  if (file.size() > kDropInLimit)
    return "larger than its limit (" + platform::TooLarge(file.size(), kDropInLimit).reason() +
           "); its first " + std::to_string(kOversizeKept) + " bytes are kept";
  if (!claimed.file->document) return "";
  KOVAXmlParser doc;
  bool cutInMarkup = false;
  try {
    if (!taker) {
      // Only judged: no tree, no copy.
      doc.LoadEntries(file, [](const KOVAXmlParser::Element&) {});
    } else if (files_
                   .CreateTemporary(DropInBackup(path), platform::NewFileMode::Shared,
                                    &claimed.copy)
                   .ok()) {
      CopyingReader copying(file, *claimed.copy);
      taker->Read(doc, copying);
      claimed.copied = copying.Whole();
    } else {
      taker->Read(doc, file);  // the backup is copied once it is taken
    }
  } catch (const XmlParseError& e) {
    if (!doc.EndedInside()) return e.what();
    cutInMarkup = true;  // what would have followed might have closed it
  } catch (const std::exception& e) {
    return e.what();
  }
  const bool noRoot = doc.GetRootCount() == 0 && !cutInMarkup && !doc.EndedInside();
  if (noRoot || cutInMarkup || doc.EndedInside()) return NotWhole(file, path, noRoot, later);
  if (sightings_) sightings_->erase(path);
  log_.ClearProblem(datafolder::problem::kAheadOfClock.Key(path));
  try {
    if (taker) taker->Take(doc);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

std::string DropIns::NotWhole(const platform::ReadableFile& file, const std::string& path,
                              bool noRoot, bool* later) {
  const double now = clock_.Now();
  const std::string aheadKey = datafolder::problem::kAheadOfClock.Key(path);
  Sighting look{file.id(), file.size(), file.modified(), now};
  const Sighting* before = nullptr;
  if (sightings_) {
    auto it = sightings_->find(path);
    if (it != sightings_->end() && it->second.id == look.id) before = &it->second;
  }
  if (before) look.firstSeen = before->firstSeen;
  if (AheadOfClock(look.modified, now))
    log_.ReportProblem("error", aheadKey,
                       path +
                           " was last changed more than a minute ahead of this machine's "
                           "clock; it is aged from when the service first saw it, " +
                           WhenText(look.firstSeen));
  if (StillBeingWritten(look, before, now)) {
    if (sightings_) (*sightings_)[path] = look;
    *later = true;
    return "";
  }
  if (sightings_) sightings_->erase(path);
  log_.ClearProblem(aheadKey);
  const std::string size = std::to_string(file.size()) + " bytes";
  if (noRoot) return "it ends early: no element in its " + size;
  return "it ends early, inside an element, after " + size + " (last changed " +
         WhenText(look.modified) + "): cut off when it was written or copied";
}

bool DropIns::TakeDocuments(const std::vector<DropInFile>& delivery,
                            const std::function<void(size_t, const KOVAXmlParser&)>& take) {
  std::vector<WholeDocument> whole;
  whole.reserve(delivery.size());
  std::vector<DocumentTaker*> takers;
  for (size_t i = 0; i < delivery.size(); ++i) {
    whole.emplace_back(take, i);
    takers.push_back(&whole.back());
  }
  return TakeDocuments(delivery, takers);
}

bool DropIns::TakeDocuments(const std::vector<DropInFile>& delivery,
                            const std::vector<DocumentTaker*>& takers) {
  std::vector<Claimed> present;
  for (size_t i = 0; i < delivery.size(); ++i)
    if (Delivered(delivery[i].path)) present.push_back({&delivery[i], i, nullptr, nullptr, false});
  if (present.empty()) return false;
  for (Claimed& c : present)
    if (!Open(c.file->path, &c.opened)) return false;
  for (size_t claimed = 0; claimed < present.size(); ++claimed) {
    if (Claim(present[claimed].file->path, *present[claimed].opened)) continue;
    while (claimed > 0) Return(present[--claimed].file->path);
    return false;
  }

  // Every file is judged, so that one still being written is never set
  // aside for another's fault.
  bool later = false;
  size_t failed = present.size();
  std::string failure;
  for (size_t i = 0; i < present.size(); ++i) {
    std::string problem =
        Judge(present[i], failed == present.size() ? takers[present[i].index] : nullptr, &later);
    if (!problem.empty() && failed == present.size()) {
      failed = i;
      failure = std::move(problem);
    }
  }
  if (later || failed != present.size())
    for (Claimed& c : present) DropCopy(files_, c.copy);
  if (later) {
    for (Claimed& c : present) Return(c.file->path);
    return false;
  }
  if (failed != present.size()) {
    for (size_t i = 0; i < present.size(); ++i)
      SetAsideCopy(present[i], i == failed ? failure
                                           : "not taken, as it came with " +
                                                 present[failed].file->path + ", which cannot be");
    return false;
  }
  KeepAll(present);
  return true;
}

}  // namespace stores
