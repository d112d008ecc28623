#include "dispatch/dispatch.h"

#include <algorithm>

#include "platform/convert.h"
#include "service/data_manager.h"

namespace dispatch {
namespace {

RecipientEntry ParseEntry(const std::string& text) {
  RecipientEntry entry;
  entry.Text = text;
  size_t comma = text.find(',');
  size_t star = text.find('*');
  if (comma != std::string::npos) {
    entry.FirstName = text.substr(0, comma);
    if (star != std::string::npos && star > comma + 2)
      entry.LastName = text.substr(comma + 2, star - comma - 2);
  }
  std::string idText = star == std::string::npos ? text : text.substr(star + 1);
  try {
    entry.ID = platform::StrToInt(idText);
  } catch (const platform::ConvertError&) {
  }
  return entry;
}

}  // namespace

std::vector<RecipientEntry> ParsePersonnelList(const std::string& text) {
  std::vector<RecipientEntry> entries;
  size_t start = 0;
  for (size_t semi; (semi = text.find(';', start)) != std::string::npos;) {
    entries.push_back(ParseEntry(text.substr(start, semi - start)));
    start = semi + 1;
    if (start < text.size() && text[start] == ' ') ++start;  // the blank of "; "
  }
  entries.push_back(ParseEntry(text.substr(start)));
  return entries;
}

Routes RoutesFor(const std::string& method) {
  Routes r;
  r.email = method == "Email" || method == "Email and SMS";
  r.sms = method == "SMS" || method == "Email and SMS";
  r.internal = method == "Internal";
  return r;
}

bool IsForwardingEvent(const std::string& event) {
  return event == "Sample Required" || event == "Sample Collected" ||
         event == "Boring or Well Required" || event == "Boring or Well Completed";
}

std::string NotificationSubject(const SAMPLESPACE::SEvent& event) {
  return std::string(kSubjectPrefix) + " " + event.Event;
}

std::string NotificationBody(const SAMPLESPACE::SEvent& event) {
  return "Message automatically generated.\r\r Project ID: " + event.ProjectID +
         "\r Task: " + event.TaskName + "\r Status: " + event.Event + "\r " +
         event.ExtendedMsg;
}

}  // namespace dispatch

void TKarrowinDataManager::DispatchEvent(SAMPLESPACE::SEvent event) {
  event.EventDate = Clock.Now();
  event.EventID = Schedule.History.empty() ? 1 : Schedule.History.back().EventID + 1;
  // Those served by an earlier, failed attempt at this event are not served
  // again; a name listed twice in this attempt still gets both. That attempt
  // already wrote the e-mail or SMS history record when it served anyone.
  const std::vector<int> servedBefore = ServedRecipients;
  CurrentEvent = event;
  HistoryPending = servedBefore.empty();
  for (const dispatch::RecipientEntry& entry : dispatch::ParsePersonnelList(event.Personnel)) {
    if (!entry.ID) {
      ReportProblem("error",
                    "personnel-entry:" + event.ProjectID + "/" +
                        std::to_string(event.ScheduleID) + "/" + event.Event + "/" + entry.Text,
                    "Notification \"" + event.Event + "\" of task " + event.TaskName +
                        " (project " + event.ProjectID + "): personnel entry \"" + entry.Text +
                        "\" has no numeric ID and is skipped");
      continue;
    }
    const ::SPersonnel* person = FindPersonnel(*entry.ID);
    if (!person) continue;  // not in the personnel list: nobody to reach
    int id = person->PersonnelID;
    if (std::find(servedBefore.begin(), servedBefore.end(), id) != servedBefore.end()) continue;
    DeliverTo(event, *person);
    if (std::find(ServedRecipients.begin(), ServedRecipients.end(), id) == ServedRecipients.end())
      ServedRecipients.push_back(id);
    RecordServed(id);
  }
}

const ::SPersonnel* TKarrowinDataManager::FindPersonnel(int personnelID) const {
  for (const ::SPersonnel& p : Personnel)
    if (p.PersonnelID == personnelID) return &p;
  return nullptr;
}

void TKarrowinDataManager::DeliverTo(const SAMPLESPACE::SEvent& event,
                                     const ::SPersonnel& person) {
  dispatch::Routes routes = dispatch::RoutesFor(event.Method);
  if (routes.email) {
    SendEmail(person.Email, dispatch::NotificationSubject(event),
              dispatch::NotificationBody(event));
    ++lastTick.notificationsSent;
  }
  if (routes.sms) SendSms(person);
  if (routes.internal) WriteInternalMessage(event, person);
  if (dispatch::IsForwardingEvent(event.Event) && event.SendToField)
    ForwardSchedule(event, person);
}
