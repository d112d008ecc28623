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

std::vector<Route> RoutesOf(const SAMPLESPACE::SEvent& event) {
  const Routes routes = RoutesFor(event.Method);
  std::vector<Route> out;
  if (routes.email) out.push_back(Route::Email);
  if (routes.sms) out.push_back(Route::Sms);
  if (routes.internal) out.push_back(Route::Internal);
  if (IsForwardingEvent(event.Event) && event.SendToField) out.push_back(Route::Forward);
  return out;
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

dispatch::DispatchOutcome TKarrowinDataManager::DispatchEvent(
    SAMPLESPACE::SEvent event, const dispatch::DeliveryMemory& before) {
  event.EventDate = Clock.Now();
  event.EventID = History.LastEventID() + 1;
  CurrentEvent = event;
  // An earlier attempt at this event that wrote its record leaves none to
  // write. Whatever happens, the flag goes with the dispatch: a later mail
  // (a lab receipt, another event's forwarding) must not record this event.
  HistoryPending = !before.recorded;
  struct EndOfDispatch {
    bool& pending;
    ~EndOfDispatch() { pending = false; }
  } end{HistoryPending};

  dispatch::DispatchOutcome outcome;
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
    // `before` is what earlier attempts did: a name listed twice in this
    // one is still served twice.
    for (dispatch::Refusal& refusal : DeliverTo(event, *person, entry.Text, before))
      outcome.refusals.push_back(std::move(refusal));
  }
  return outcome;
}

const ::SPersonnel* TKarrowinDataManager::FindPersonnel(int personnelID) const {
  for (const ::SPersonnel& p : Personnel)
    if (p.PersonnelID == personnelID) return &p;
  return nullptr;
}

// Takes each route not taken by an earlier attempt. A route that fails is
// left for a later one, and the others are still taken: a recipient whose
// mailbox refuses mail still gets the text message.
std::vector<dispatch::Refusal> TKarrowinDataManager::DeliverTo(
    const SAMPLESPACE::SEvent& event, const ::SPersonnel& person, const std::string& entry,
    const dispatch::DeliveryMemory& before) {
  std::vector<dispatch::Refusal> refusals;
  const int id = person.PersonnelID;
  for (dispatch::Route route : dispatch::RoutesOf(event)) {
    if (before.Done(id, route)) continue;
    try {
      DeliverBy(route, event, person);
    } catch (const net::NetError& e) {
      refusals.push_back({id, entry, route, e.kind(), e.what()});
      continue;
    } catch (const std::exception& e) {
      refusals.push_back({id, entry, route, net::FailureKind::Temporary, e.what()});
      continue;
    }
    RecordServed(id, route);
  }
  return refusals;
}

void TKarrowinDataManager::DeliverBy(dispatch::Route route, const SAMPLESPACE::SEvent& event,
                                     const ::SPersonnel& person) {
  switch (route) {
    case dispatch::Route::Email:
      SendEmail(person.Email, dispatch::NotificationSubject(event),
                dispatch::NotificationBody(event));
      ++lastTick.notificationsSent;
      break;
    case dispatch::Route::Sms: SendSms(person); break;
    case dispatch::Route::Internal: WriteInternalMessage(event, person); break;
    case dispatch::Route::Forward: ForwardSchedule(event, person); break;
  }
}
