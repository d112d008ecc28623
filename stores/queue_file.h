// The event queue file (Queue.xml) and its mirror in Backups.
#pragma once

#include <string>
#include <vector>

#include "records/records.h"
#include "xml/xml_parser.h"

namespace stores {

// The bytes of a queue file: the declaration line, then one top-level Event
// element per event with its thirteen fields (Result is not kept), every
// element line framed by CR LF before and LF after.
std::string QueueFileText(const std::vector<SAMPLESPACE::SEvent>& events);
// One event of a queue file.
std::string QueueEventText(const SAMPLESPACE::SEvent& event);
// One record of the dead-letter file: the event as in a queue file, with
// why it was given up on in a Reason element, which the queue reader
// passes over.
std::string DeadLetterText(const SAMPLESPACE::SEvent& event, const std::string& reason);

// The events of a loaded queue file: each top-level Event element, in file
// order; other top-level elements are passed over. Between elements the
// texts are emptied but the numbers carry over. Throws
// platform::ConvertError for a number that does not convert.
std::vector<SAMPLESPACE::SEvent> EventsFromDocument(const KOVAXmlParser& doc);

// Whether the bytes of a queue file hold at least one event.
bool HoldsEvents(const std::string& queueFileText);

}  // namespace stores
