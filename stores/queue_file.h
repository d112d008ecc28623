// The event queue file (Queue.xml) and its mirror in Backups.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "datafolder/service_log.h"
#include "platform/file_system.h"
#include "records/records.h"
#include "stores/drop_ins.h"
#include "xml/xml_parser.h"

namespace stores {

// The bytes of a queue file: the declaration line, then one top-level Event
// element per event with its thirteen fields (Result is not kept), every
// element line framed by CR LF before and LF after.
std::string QueueFileText(const std::vector<SAMPLESPACE::SEvent>& events);
// One event of a queue file.
std::string QueueEventText(const SAMPLESPACE::SEvent& event);
// What a dead-letter record adds to its event: why it was given up on, the
// one recipient it is for, and the routes already taken for them (route
// names, blank-separated), so that a requeue takes only the others.
struct DeadLetterNote {
  std::string reason;
  int personnelID = 0;  // 0: not known
  std::string served;
};
// One record of the dead-letter file: the event as in a queue file, then
// its note in elements the queue reader passes over.
std::string DeadLetterText(const SAMPLESPACE::SEvent& event, const DeadLetterNote& note);
// The note of one Event element of the dead-letter file.
DeadLetterNote DeadLetterNoteOf(const KOVAXmlParser::Element& record);

// The events of a loaded queue file: each top-level Event element, in file
// order; other top-level elements are passed over. Between elements the
// texts are emptied but the numbers carry over. Throws
// platform::ConvertError for a number that does not convert.
std::vector<SAMPLESPACE::SEvent> EventsFromDocument(const KOVAXmlParser& doc);
// One Event element of a queue file into `working`, the event before it.
void ReadQueueEvent(const KOVAXmlParser::Element& element, SAMPLESPACE::SEvent& working);

// Whether the bytes of a queue file hold at least one event.
bool HoldsEvents(const std::string& queueFileText);

// Replaces the queue file at `path` whole, so that a crash leaves the old
// queue or the new one, never half of one. False, logged once, when it
// cannot.
bool SaveQueueFile(platform::FileSystem& files, datafolder::ServiceLog& log,
                   const std::string& path, const std::vector<SAMPLESPACE::SEvent>& events,
                   platform::Durability durability);
// The events of a queue file. Throws when it cannot be read.
std::vector<SAMPLESPACE::SEvent> ReadQueueFile(platform::ReadableFile& file);
// The events of the queue file delivered at `path`, taken into Backups
// before it is read, so that one that cannot be moved is never queued
// twice; none when it was not taken.
std::optional<std::vector<SAMPLESPACE::SEvent>> TakeQueueFile(DropIns& dropIns,
                                                              const std::string& path);
// A service that was killed left its pending events only in the mirror;
// handing them to the first tick as a queue file keeps them. Only when no
// queue file is there.
void RestoreQueueFromMirror(platform::FileSystem& files, datafolder::ServiceLog& log,
                            const std::string& queueFile, const std::string& mirror);

// The event queue on disk: the queue file a stop leaves for the next start
// (the start store's Queue.xml, which the first tick that finds it takes
// like a drop-in) and its mirror in Backups, rewritten after every change
// while the service runs. The mirror follows the settings' DatastoreDir: a
// take-over of another store moves it there.
class QueueFiles {
 public:
  QueueFiles(platform::FileSystem& files, datafolder::ServiceLog& log, std::string file,
             std::string mirror)
      : files_(files), log_(log), file_(std::move(file)), mirror_(std::move(mirror)) {}

  // Where a reader beside the service (--status, --requeue) finds the queue
  // of `store`, in the order it looks: the queue file a stopped service
  // left, then the mirror a killed one left.
  static std::vector<std::string> Places(const std::string& store);

  const std::string& file() const { return file_; }
  const std::string& mirror() const { return mirror_; }

  // `events` replaces the mirror, or (at stop) the queue file; false,
  // logged once, when it cannot.
  bool SaveMirror(const std::vector<SAMPLESPACE::SEvent>& events,
                  platform::Durability durability = platform::Durability::Now) const;
  bool SaveFile(const std::vector<SAMPLESPACE::SEvent>& events,
                platform::Durability durability = platform::Durability::Now) const;
  // Takes a delivered queue file (see TakeQueueFile) and appends its events
  // to `queue`; true when there was one. Its backup is the mirror, unless a
  // take-over moved the mirror to another store: then the mirror is
  // written.
  bool Take(DropIns& dropIns, std::vector<SAMPLESPACE::SEvent>* queue) const;
  // At start: RestoreQueueFromMirror.
  void RestoreFromMirror() const;

 private:
  platform::FileSystem& files_;
  datafolder::ServiceLog& log_;
  std::string file_, mirror_;
};

}  // namespace stores
