// The members of an event by their element names in the store files. Each
// file that holds events (the queue and its mirror, the dead letters, the
// notification history) writes and reads its own list of these fields in its
// own order, through the one text form per field given here.
#pragma once

#include <array>
#include <span>
#include <string>

#include "records/records.h"
#include "xml/xml_parser.h"

namespace stores {

enum class EventField {
  ProjectID,
  ScheduleID,
  TaskName,
  EventID,
  Event,
  EventDate,
  NotifyDate,
  Method,
  Personnel,
  Message,
  ExtendedMsg,
  Result,
  SendToField,
  FieldSendMethod,
};

using EventFields = std::span<const EventField>;

// A queued event: every field but Result, which only a delivery sets. The
// dead letters and the delivery ledger's event digest use the same list.
inline constexpr std::array<EventField, 13> kQueueFields = {
    EventField::ProjectID,       EventField::ScheduleID,  EventField::TaskName,
    EventField::EventID,         EventField::Event,       EventField::EventDate,
    EventField::NotifyDate,      EventField::Method,      EventField::Personnel,
    EventField::Message,         EventField::ExtendedMsg, EventField::SendToField,
    EventField::FieldSendMethod,
};

// A notification history record, after its HistoryID.
inline constexpr std::array<EventField, 10> kHistoryFields = {
    EventField::ProjectID, EventField::ScheduleID, EventField::TaskName, EventField::EventID,
    EventField::Event,     EventField::EventDate,  EventField::Method,   EventField::Personnel,
    EventField::Message,   EventField::Result,
};

const char* EventFieldName(EventField field);
// The field's text as the files hold it: numbers as platform::IntText and
// FloatText write them, flags as "1" or "0".
std::string EventFieldText(const SAMPLESPACE::SEvent& event, EventField field);
// Sets the field from its text. Throws platform::ConvertError for a number
// that does not convert; a flag is true for any integer but 0.
void SetEventField(SAMPLESPACE::SEvent& event, EventField field, const std::string& text);

// One element line per field (see xml::ElementLine), tab-indented, in order.
std::string EventElements(const SAMPLESPACE::SEvent& event, EventFields fields);
// Sets each of `fields` that `element` has a child for; the others keep
// their values.
void ReadEventElements(const KOVAXmlParser::Element& element, EventFields fields,
                       SAMPLESPACE::SEvent& event);

}  // namespace stores
