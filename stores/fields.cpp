/*
 * Turns a field name and its text into an assignment to a record member. Each record type has a
 * table that pairs the names with setter functions, and the public functions hand their table to
 * one shared search. The setter chosen in the table decides the conversion, so the type of a field
 * is fixed there and nowhere else. A conversion error passes through to the caller, while an
 * unknown name is only reported as false.
 */
#include "stores/fields.h"

#include "platform/convert.h"
#include "xml/text_arena.h"

namespace stores {
namespace {

using namespace SAMPLESPACE;

// One table row. The setter is a plain function pointer, so the tables hold no state and need no
// captures.
template <class Record>
struct Field {
  std::string_view name;
  void (*set)(Record&, std::string_view);
};

// The member is a template argument, and Record is deduced from the pointer type in the table row.
// A member of another record type therefore does not compile.
template <auto Member, class Record>
void Text(Record& r, std::string_view text) {
  r.*Member = text;
}
// The conversion runs before the assignment, so a text that throws leaves the member as it was.
// Float and Flag work the same way.
template <auto Member, class Record>
void Int(Record& r, std::string_view text) {
  r.*Member = platform::StrToInt(text);
}
template <auto Member, class Record>
void Float(Record& r, std::string_view text) {
  r.*Member = platform::StrToFloat(text);
}
// For a file that holds 1 or 0: the word "true" is not an integer and throws.
template <auto Member, class Record>
void Flag(Record& r, std::string_view text) {
  r.*Member = platform::StrToBool(text);
}

// Searches from the top and stops at the first match, so a name repeated in a table would never
// reach its second row. N is deduced from the table, which lets rows be added without a count to
// update.
template <class Record, size_t N>
bool Set(const Field<Record> (&table)[N], Record& r, std::string_view field,
         std::string_view text) {
  for (const Field<Record>& f : table) {
    if (xml::SameText(f.name, field)) {
      f.set(r, text);
      return true;
    }
  }
  return false;
}

// The global SPersonnel needs its leading colons: the using directive above also brings in
// SAMPLESPACE::SPersonnel, and the bare name would be ambiguous.
const Field<::SPersonnel> kPersonnel[] = {
    {"PersonnelID", Int<&::SPersonnel::PersonnelID>},
    {"Username", Text<&::SPersonnel::Username>},
    {"FirstName", Text<&::SPersonnel::FirstName>},
    {"LastName", Text<&::SPersonnel::LastName>},
    {"Email", Text<&::SPersonnel::Email>},
    {"FieldEmail", Text<&::SPersonnel::FieldEmail>},
    {"PhoneNumber", Text<&::SPersonnel::PhoneNumber>},
    {"CellNumber", Text<&::SPersonnel::CellNumber>},
    {"CountryCode", Text<&::SPersonnel::CountryCode>},
    {"Title", Text<&::SPersonnel::Title>},
    {"Department", Text<&::SPersonnel::Department>},
    {"Office", Text<&::SPersonnel::Office>},
};

// A name missing here is ignored by the stores without an error, so a new task field takes effect
// only with a row of its own.
const Field<TTaskData> kTask[] = {
    {"ProjectID", Text<&TTaskData::ProjectID>},
    {"ScheduleID", Int<&TTaskData::ScheduleID>},
    {"Task", Int<&TTaskData::Task>},
    {"TaskName", Text<&TTaskData::TaskName>},
    {"Description", Text<&TTaskData::Description>},
    {"PermitRequired", Flag<&TTaskData::PermitRequired>},
    {"Status", Text<&TTaskData::Status>},
    {"Reoccurring", Flag<&TTaskData::Reoccurring>},
    {"Reoccurrence", Text<&TTaskData::Reoccurrence>},
    {"AllDayEvent", Flag<&TTaskData::AllDayEvent>},
    {"StartDate", Float<&TTaskData::StartDate>},
    {"Priority", Text<&TTaskData::Priority>},
    {"Methodology", Text<&TTaskData::Methodology>},
    {"Variances", Text<&TTaskData::Variances>},
    {"MediaType", Text<&TTaskData::MediaType>},
    {"SubMediaType", Text<&TTaskData::SubMediaType>},
    {"CaptureMethod", Text<&TTaskData::CaptureMethod>},
    {"LabName", Text<&TTaskData::LabName>},
    {"LabID", Int<&TTaskData::LabID>},
};

const Field<STaskNotification> kNotification[] = {
    {"NotificationID", Int<&STaskNotification::NotificationID>},
    {"Type", Text<&STaskNotification::Type>},
    {"Event", Text<&STaskNotification::Event>},
    {"Timing", Text<&STaskNotification::Timing>},
    {"Personnel", Text<&STaskNotification::Personnel>},
    {"SendToField", Flag<&STaskNotification::SendToField>},
    {"FieldSendMethod", Int<&STaskNotification::FieldSendMethod>},
};

const Field<SEquipment> kEquipment[] = {
    {"Equipment", Text<&SEquipment::Equipment>},
    {"Quantity", Int<&SEquipment::Quantity>},
};

// The number is called ID here, not PersonnelID as in the personnel file.
const Field<SAMPLESPACE::SPersonnel> kSchedulePersonnel[] = {
    {"FirstName", Text<&SAMPLESPACE::SPersonnel::FirstName>},
    {"LastName", Text<&SAMPLESPACE::SPersonnel::LastName>},
    {"ID", Int<&SAMPLESPACE::SPersonnel::ID>},
};

// Sequence is text, so "007" keeps its zeros.
const Field<STaskParameter> kParameter[] = {
    {"Parameter", Text<&STaskParameter::Parameter>},
    {"Sequence", Text<&STaskParameter::Sequence>},
    {"Container", Text<&STaskParameter::Container>},
    {"ContainerVolume", Float<&STaskParameter::ContainerVolume>},
    {"ContainerVolumeUnits", Text<&STaskParameter::ContainerVolumeUnits>},
    {"Preservative", Text<&STaskParameter::Preservative>},
};

const Field<STaskStation> kStation[] = {
    {"Type", Int<&STaskStation::Type>},
    {"StationName", Text<&STaskStation::StationName>},
    {"Media", Text<&STaskStation::Media>},
    {"XCoord", Float<&STaskStation::XCoord>},
    {"YCoord", Float<&STaskStation::YCoord>},
    {"DateCollected", Float<&STaskStation::DateCollected>},
};

// ID is text here, unlike the number in kSchedulePersonnel: "B7" is a valid one.
const Field<STaskBoring> kBoring[] = {
    {"Type", Int<&STaskBoring::Type>},
    {"ID", Text<&STaskBoring::ID>},
    {"BoringName", Text<&STaskBoring::BoringName>},
    {"XCoord", Float<&STaskBoring::XCoord>},
    {"YCoord", Float<&STaskBoring::YCoord>},
    {"Depth", Float<&STaskBoring::Depth>},
    {"DateCollected", Float<&STaskBoring::DateCollected>},
};

}  // namespace

bool SetPersonnelField(::SPersonnel& p, std::string_view field, std::string_view text) {
  return Set(kPersonnel, p, field, text);
}
bool SetTaskField(TTaskData& t, std::string_view field, std::string_view text) {
  return Set(kTask, t, field, text);
}
bool SetNotificationField(STaskNotification& n, std::string_view field, std::string_view text) {
  return Set(kNotification, n, field, text);
}
bool SetEquipmentField(SEquipment& e, std::string_view field, std::string_view text) {
  return Set(kEquipment, e, field, text);
}
bool SetSchedulePersonnelField(SAMPLESPACE::SPersonnel& p, std::string_view field,
                               std::string_view text) {
  return Set(kSchedulePersonnel, p, field, text);
}
bool SetParameterField(STaskParameter& p, std::string_view field, std::string_view text) {
  return Set(kParameter, p, field, text);
}
bool SetStationField(STaskStation& s, std::string_view field, std::string_view text) {
  return Set(kStation, s, field, text);
}
bool SetBoringField(STaskBoring& b, std::string_view field, std::string_view text) {
  return Set(kBoring, b, field, text);
}

}  // namespace stores
