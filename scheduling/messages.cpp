/*
 * Builds the short and long texts of required-sample and non-compliance events, the event record
 * that carries them, and the XML notice for a finding. RequiredTexts and NonComplianceTexts both
 * start from Heading, then branch into a message with the media lines and an extended text with
 * locations, parameters and personnel. RuleEvent joins such a pair with a task and one of its
 * rules. Nothing is shared between calls, so only the order of the appends matters.
 */
#include "scheduling/messages.h"

#include "platform/datetime.h"
#include "scheduling/event_names.h"
#include "xml/escape.h"

using platform::DateText;
using platform::FloatText;

namespace scheduling {
namespace {

// Date (and time) line, priority and permit, shared by both texts.
std::string Heading(const SAMPLESPACE::TTaskData& task, const std::string& dateLine) {
  // The caller's date line already starts with its own carriage return, so none is added in front
  // of it.
  std::string text = dateLine + "\r Priority: " + task.Priority;
  if (task.PermitRequired) text += " Required for Permit";
  return text;
}

std::string PersonnelLines(const SAMPLESPACE::TTaskData& task) {
  // No personnel means no heading either, so the section vanishes instead of standing empty.
  if (task.SchedulePersonnel.empty()) return "";
  std::string text = "\r\r Sampling Personnel";
  for (const SAMPLESPACE::SPersonnel& person : task.SchedulePersonnel)
    text += "\r    " + person.FirstName + " " + person.LastName;
  return text;
}

}  // namespace

std::string MediaLines(const SAMPLESPACE::TTaskData& task) {
  std::string text = "\r Media Type: " + task.MediaType;
  const std::string& media = task.MediaType;
  // The match is exact and case-sensitive: "fluid" gets no sub-media line, even when the task has
  // a sub-media type.
  if (media == "Fluid" || media == "Solid" || media == "Other")
    text += "\r Sub-media Type: " + task.SubMediaType;
  return text;
}

std::string LocationLines(const SAMPLESPACE::TTaskData& task) {
  // This tests for stations of any type. A task whose stations are all of other types passes it
  // and ends up with the bare "Locations" heading, not the media lines.
  if (task.Stations.empty()) return MediaLines(task);
  std::string text = "\r\r Locations";
  for (const SAMPLESPACE::STaskStation& station : task.Stations) {
    if (station.Type != 0) continue;
    text += "\r    Station: " + station.StationName;
    text += "\r       X-Coordinate: " + FloatText(station.XCoord);
    text += "\r       Y-Coordinate: " + FloatText(station.YCoord);
    text += "\r       Media Type: " + station.Media;
  }
  return text;
}

EventTexts RequiredTexts(const SAMPLESPACE::TTaskData& task, double required) {
  // NotificationHistory finds the date of a recorded message by this same prefix, so a change to
  // the prefix or the date format makes events already raised look new.
  std::string dateLine = std::string("\r ") + kDateRequired + DateText(required);
  if (!task.AllDayEvent) dateLine += "\r Time Required: " + platform::TimeText(required);
  EventTexts texts;
  texts.extended = Heading(task, dateLine);
  // The short message is copied off here, before the locations go into the extended text;
  // appending those first would put them in both.
  texts.message = texts.extended + MediaLines(task);
  texts.extended += LocationLines(task);
  if (!task.Parameters.empty()) {
    texts.extended += "\r\r Parameters to be Analysed";
    for (const SAMPLESPACE::STaskParameter& p : task.Parameters) {
      texts.extended += "\r    " + p.Parameter;
      texts.extended += "\r       Seq #: " + p.Sequence;
      texts.extended += "\r       Container: " + FloatText(p.ContainerVolume) + " " +
                        p.ContainerVolumeUnits + " " + p.Container;
      texts.extended += "\r       Preservative: " + p.Preservative;
    }
  }
  texts.extended += PersonnelLines(task);
  if (!task.Equipment.empty()) {
    texts.extended += "\r\r Equipment";
    for (const SAMPLESPACE::SEquipment& item : task.Equipment)
      texts.extended += "\r    " + std::to_string(item.Quantity) + " " + item.Equipment;
  }
  // These three lines are written even when their values are empty, unlike the sections above,
  // which drop out with their lists.
  texts.extended += "\r\r Method of Capture: " + task.CaptureMethod;
  texts.extended += "\r Methodlogy: " + task.Methodology;
  texts.extended += "\r Variances: " + task.Variances;
  return texts;
}

EventTexts NonComplianceTexts(const SAMPLESPACE::TTaskData& task, const std::string& finding,
                              double due) {
  // Any finding other than kNotCollected takes the second wording; NonComplianceNotice splits the
  // same way, so the two must change together.
  std::string dateLine =
      finding == kNotCollected ? "\r Date Sample to be Collected: " : "\r Date Sample Collected: ";
  EventTexts texts;
  texts.extended = Heading(task, dateLine + DateText(due));
  texts.message = texts.extended + MediaLines(task);
  texts.extended += LocationLines(task);
  if (!task.Parameters.empty()) {
    texts.extended += "\r\r Parameters to be Analyzed";
    for (const SAMPLESPACE::STaskParameter& p : task.Parameters)
      texts.extended += "\r    " + p.Parameter;
  }
  texts.extended += PersonnelLines(task);
  return texts;
}

std::string NonComplianceNotice(const SAMPLESPACE::TTaskData& task, const std::string& finding) {
  const char* element =
      finding == kNotCollected ? "NonCompliantNotCollected" : "NonCompliantNotAnalyzed";
  std::string text =
      "ScheduleID: " + std::to_string(task.ScheduleID) + " ProjectID: " + task.ProjectID;
  // Only the text is escaped, since the element name is one of the two literals above: project
  // "P&<1>" becomes "P&amp;&lt;1&gt;". The line opens with CR LF but closes with LF alone.
  return std::string("\r\n<") + element + ">" + xml::EscapeText(text) + "</" + element + ">\n";
}

SAMPLESPACE::SEvent RuleEvent(const SAMPLESPACE::TTaskData& task,
                              const SAMPLESPACE::STaskNotification& rule, int eventID,
                              double eventDate, double notifyDate, EventTexts texts) {
  SAMPLESPACE::SEvent event;
  event.ProjectID = task.ProjectID;
  event.ScheduleID = task.ScheduleID;
  event.TaskName = task.TaskName;
  event.EventID = eventID;
  // The event's name comes from the rule, not from the texts, and NotificationHistory sorts
  // records by this name. The caller must therefore pass texts that fit the rule.
  event.Event = rule.Event;
  event.EventDate = eventDate;
  event.NotifyDate = notifyDate;
  event.Method = rule.Type;
  event.Personnel = rule.Personnel;
  // The texts were taken by value, so they can be moved out here without touching the caller's
  // copy.
  event.Message = std::move(texts.message);
  event.ExtendedMsg = std::move(texts.extended);
  event.SendToField = rule.SendToField;
  event.FieldSendMethod = rule.FieldSendMethod;
  return event;
}

}  // namespace scheduling
