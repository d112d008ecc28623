// The event queue file (Queue.xml) and its mirror in Backups.
#pragma once

#include <optional>
#include <string>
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

}  // namespace stores
