#include "dispatch/dispatch.h"

#include <algorithm>
#include <exception>

#include "dispatch/internal_message.h"
#include "dispatch/send_email.h"
#include "dispatch/sms.h"
#include "platform/convert.h"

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

const ::SPersonnel* FindPersonnel(const TPersonnel& personnel, int personnelID) {
  for (const ::SPersonnel& p : personnel)
    if (p.PersonnelID == personnelID) return &p;
  return nullptr;
}

// Throws what the route failed with.
Tally DeliverBy(Context& ctx, Route route, const SAMPLESPACE::SEvent& event,
                const ::SPersonnel& person) {
  switch (route) {
    case Route::Email:
      SendEmail(ctx, person.Email, NotificationSubject(event), NotificationBody(event));
      return {.notificationsSent = 1};
    case Route::Sms:
      return SendSms(ctx, person);
    case Route::Internal:
      return WriteInternalMessage(ctx, event, person);
    case Route::Forward:
      return ForwardSchedule(ctx, event, person);
  }
  return {};
}

// Takes each route not taken by an earlier attempt. A route that fails is
// left for a later one, and the others are still taken: a recipient whose
// mailbox refuses mail still gets the text message. `entry`: the person's
// entry in the event's Personnel text.
void DeliverTo(Context& ctx, const SAMPLESPACE::SEvent& event, const ::SPersonnel& person,
               const std::string& entry, const DeliveryMemory& before, DispatchOutcome& outcome) {
  const int id = person.PersonnelID;
  for (Route route : RoutesOf(event)) {
    if (before.Done(id, route)) continue;
    try {
      outcome.tally += DeliverBy(ctx, route, event, person);
    } catch (const net::NetError& e) {
      outcome.refusals.push_back({id, entry, route, e.kind(), e.what()});
      continue;
    } catch (const std::exception& e) {
      outcome.refusals.push_back({id, entry, route, net::FailureKind::Temporary, e.what()});
      continue;
    }
    ctx.served(id, route);
  }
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
         "\r Task: " + event.TaskName + "\r Status: " + event.Event + "\r " + event.ExtendedMsg;
}

DispatchOutcome DispatchEvent(Context& ctx, SAMPLESPACE::SEvent event, int lastEventID,
                              const DeliveryMemory& before) {
  event.EventDate = ctx.clock.Now();
  event.EventID = lastEventID + 1;
  ctx.currentEvent = event;
  // An earlier attempt at this event that wrote its record leaves none to
  // write. Whatever happens, the flag goes with the dispatch: a later mail
  // (a lab receipt, another event's forwarding) must not record this event.
  ctx.historyPending = !before.recorded;
  struct EndOfDispatch {
    bool& pending;
    ~EndOfDispatch() { pending = false; }
  } end{ctx.historyPending};

  DispatchOutcome outcome;
  for (const RecipientEntry& entry : ParsePersonnelList(event.Personnel)) {
    if (!entry.ID) {
      ctx.log.ReportProblem("error",
                            "personnel-entry:" + event.ProjectID + "/" +
                                std::to_string(event.ScheduleID) + "/" + event.Event + "/" +
                                entry.Text,
                            "Notification \"" + event.Event + "\" of task " + event.TaskName +
                                " (project " + event.ProjectID + "): personnel entry \"" +
                                entry.Text + "\" has no numeric ID and is skipped");
      continue;
    }
    const ::SPersonnel* person = FindPersonnel(ctx.personnel, *entry.ID);
    if (!person) continue;  // not in the personnel list: nobody to reach
    // `before` is what earlier attempts did: a name listed twice in this
    // one is still served twice.
    DeliverTo(ctx, event, *person, entry.Text, before, outcome);
  }
  return outcome;
}

}  // namespace dispatch
