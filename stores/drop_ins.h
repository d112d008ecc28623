// Files other programs drop into the store for the service (the personnel
// list, the schedule set, the queue left by the last stop). A drop-in is
// claimed (moved into the Backups folder beside it under ".claimed") before
// it is read, then kept there as its backup, or put back where it was
// delivered, or set aside under ".bad-" and a timestamp with a log entry.
// A file that cannot be opened or claimed stays in place, logged once.
//
// The personnel file and the schedule set are documents, and one rule
// accepts them: a document with no root element, or one that ends inside an
// element, is not whole. Changed within the last kStillWritingSeconds, it is
// still being written: it goes back, to be judged again at the next tick.
// Older, or unchanged since the look before, it was cut off: it is set aside
// like a file that cannot be parsed, and the lists last read stay in use. So
// is a document above kDropInLimit. What the service keeps of a drop-in as
// its backup, and of a document it sets aside, is a copy it owns, written
// from the descriptor it was claimed with; the delivered file is removed,
// whoever owns it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "datafolder/service_log.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "xml/xml_parser.h"

namespace stores {

// A document that is not whole and changed less long ago than this is still
// being written.
inline constexpr double kStillWritingSeconds = 10;
// A modification time further ahead of the clock than this is not believed:
// the file is aged from when the service first saw it instead.
inline constexpr double kAheadOfClockSeconds = 60;

// One look at a drop-in document that was not whole.
struct Sighting {
  platform::FileId id;
  std::uint64_t size = 0;
  double modified = 0;   // as the file gave it
  double firstSeen = 0;  // when the service first saw this file
  // The same file as it was: when it was first seen aside.
  bool operator==(const Sighting& o) const {
    return id == o.id && size == o.size && modified == o.modified;
  }
};
// The looks at the documents put back, by path: kept from tick to tick.
using Sightings = std::map<std::string, Sighting>;

// The acceptance rule's clock for a document that is not whole: whether it
// is still being written, seen as `look` at `now` (date-times), `before` the
// look of the tick before when there was one.
bool StillBeingWritten(const Sighting& look, const Sighting* before, double now);
bool AheadOfClock(double modified, double now);

// One file of a delivery. A document is parsed and judged; a file that is
// not (the boring defaults) is only kept.
struct DropInFile {
  std::string path;
  bool document = true;
};

// How one document of a delivery is read and taken.
class DocumentTaker {
 public:
  virtual ~DocumentTaker() = default;
  // Reads the claimed file into `doc` (KOVAXmlParser::Load, or LoadEntries
  // keeping what it needs of each entry); XmlParseError passes out.
  virtual void Read(KOVAXmlParser& doc, platform::ReadableFile& file) = 0;
  // Once the document was read whole: takes it, or throws why it cannot.
  virtual void Take(const KOVAXmlParser& doc) = 0;
};

class DropIns {
 public:
  // `sightings` (may be null: every look is then the first) outlives this.
  DropIns(platform::FileSystem& files, datafolder::ServiceLog& log, platform::Clock& clock,
          Sightings* sightings = nullptr)
      : files_(files), log_(log), clock_(clock), sightings_(sightings) {}

  // Whether something was delivered at `path` (a file, or what stands there
  // in its place).
  bool Delivered(const std::string& path);
  // Opens a store file read-only; false, logged once, when it cannot be (a
  // missing file is not logged).
  bool Open(const std::string& path, std::unique_ptr<platform::ReadableFile>* file);
  // False, logged, when it cannot be moved, or when what was moved is no
  // longer the file `opened` (its writer replaced it meanwhile: it goes
  // back, to be read next time).
  bool Claim(const std::string& path, const platform::ReadableFile& opened);
  void Return(const std::string& path);
  void SetAside(const std::string& path, const std::string& problem);
  // At start: what a service that died while reading left claimed.
  void ReturnClaimed(const std::string& path);
  // At start: the backup of a document copied back to where it is
  // delivered when nothing is there, so every start reads it again; a
  // backup above kDropInLimit is not.
  void Restore(const std::string& path);

  // Opens, claims and reads one drop-in with `read`, then keeps a copy of
  // it, whole, as its backup; when `read` throws, sets it aside. True when
  // it was read. For the queue file, which is no document.
  bool Load(const std::string& path, const std::function<void(platform::ReadableFile&)>& read);

  // Takes a delivery of documents as one: all present are opened and
  // claimed before any is read, `take(i, doc)` is handed each whole
  // document in order (the i-th of `delivery`) and may throw, and only when
  // every one was whole and taken are they all kept as backups (true). One
  // still being written puts them all back; one that is not taken sets them
  // all aside, itself with its own reason. Files of `delivery` that are not
  // there are passed over.
  bool TakeDocuments(const std::vector<DropInFile>& delivery,
                     const std::function<void(size_t, const KOVAXmlParser&)>& take);
  // The same, each document read and taken by its taker (`takers[i]` for
  // the i-th of `delivery`, null for a file that is no document), so that a
  // large document can be taken entry by entry as it is read. The backups
  // are written from the bytes read, as they are read.
  bool TakeDocuments(const std::vector<DropInFile>& delivery,
                     const std::vector<DocumentTaker*>& takers);

 private:
  struct Claimed;
  // Why the claimed file cannot be taken; empty when `taker` (null: only
  // judged) read and took it whole, *later set when it is still being
  // written.
  std::string Judge(Claimed& claimed, DocumentTaker* taker, bool* later);
  // The same for a document that is not whole (`noRoot`: without any
  // element): it is cut off, or still being written.
  std::string NotWhole(const platform::ReadableFile& file, const std::string& path, bool noRoot,
                       bool* later);
  // The backup of a claimed drop-in: a copy of at most `limit` bytes of
  // what was read, the claimed file removed.
  void Keep(const std::string& path, platform::ReadableFile& file, std::uint64_t limit);
  // The same for a delivery taken whole: each file's copy made as it was
  // read becomes its backup (or a copy is made now), the Backups folder is
  // synced once for all of them, then the claimed files are removed.
  void KeepAll(std::vector<Claimed>& taken);
  void SetAsideCopy(Claimed& claimed, const std::string& problem);

  platform::FileSystem& files_;
  datafolder::ServiceLog& log_;
  platform::Clock& clock_;
  Sightings* sightings_;
};

}  // namespace stores
