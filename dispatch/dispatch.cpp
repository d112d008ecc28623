/*
 * Turns one due event into separate deliveries, recipient by recipient in the order of the
 * personnel text and route by route within each. The constructor stamps the event and parses its
 * entries; TakeNext then walks two cursors, with NextRecipient moving the outer one and refilling
 * the routes for the inner one. Delivery code reports a failure by throwing, and TakeNext turns
 * that into a refusal, so one bad route does not end the walk. DispatchEvent runs the walk to its
 * end and adds up the results.
 */
#include "dispatch/dispatch.h"

#include <algorithm>
#include <exception>

#include "datafolder/problem_kinds.h"
#include "dispatch/internal_message.h"
#include "dispatch/notification_history.h"
#include "dispatch/send_email.h"
#include "dispatch/sms.h"
#include "platform/convert.h"

namespace dispatch {
namespace {

// For "Jane, Doe*12" the comma is at 4 and the star at 9, so the last name is the 3 characters
// from 6 and the ID text is "12".
RecipientEntry ParseEntry(const std::string& text) {
  RecipientEntry entry;
  entry.Text = text;
  size_t comma = text.find(',');
  size_t star = text.find('*');
  if (comma != std::string::npos) {
    entry.FirstName = text.substr(0, comma);
    // The lengths are unsigned: in "A,*5" the star is at 2 and the comma at 1, and 2 - 1 - 2 would
    // wrap to a huge count. Such an entry keeps an empty last name.
    if (star != std::string::npos && star > comma + 2)
      entry.LastName = text.substr(comma + 2, star - comma - 2);
  }
  std::string idText = star == std::string::npos ? text : text.substr(star + 1);
  try {
    // A text that does not convert leaves the ID empty instead of throwing; NextRecipient reports
    // the entry and goes on with the rest.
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
Tally DeliverBy(const Context& ctx, Delivering& d, Route route, const ::SPersonnel& person) {
  switch (route) {
    case Route::Email:
      // Sending comes first: if it throws, no "Email sent" outcome is recorded.
      SendEmail(ctx, person.Email, NotificationSubject(d.event), NotificationBody(d.event));
      RecordOutcome(ctx, d, "Email sent");
      return {.notificationsSent = 1};
    case Route::Sms:
      return SendSms(ctx, d, person);
    case Route::Internal:
      return WriteInternalMessage(ctx, d, person);
    case Route::Forward:
      return ForwardSchedule(ctx, d, person);
  }
  return {};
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
  // In "12;" start equals the text's size here, which substr accepts and answers with an empty
  // string.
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
  // E-mail goes before SMS, so when both are asked for and the mail succeeds, the mail's outcome
  // becomes the event's own record.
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

EventDispatch::EventDispatch(const Context& ctx, SAMPLESPACE::SEvent event, int lastEventID,
                             size_t historyRecords, DeliveryMemory before)
    : ctx_(ctx), before_(std::move(before)) {
  event.EventDate = ctx.clock.Now();
  event.EventID = lastEventID + 1;
  d_.event = std::move(event);
  // An earlier attempt at this event that wrote its record leaves none to
  // write. The flag goes with this dispatch: a later mail (a lab receipt,
  // another event's forwarding) never records this event.
  d_.historyPending = !before_.recorded;
  d_.historyRecords = historyRecords;
  // The parameter has been moved from by now, so the personnel text has to come from d_.
  entries_ = ParsePersonnelList(d_.event.Personnel);
}

bool EventDispatch::NextRecipient() {
  const SAMPLESPACE::SEvent& event = d_.event;
  while (nextEntry_ < entries_.size()) {
    const RecipientEntry& entry = entries_[nextEntry_++];
    // This tests whether an ID is present, not its value; an entry with ID 0 is looked up like the
    // others.
    if (!entry.ID) {
      ctx_.log.ReportProblem("error",
                             datafolder::problem::kPersonnelEntry.Key(
                                 event.ProjectID + "/" + std::to_string(event.ScheduleID) + "/" +
                                 event.Event + "/" + entry.Text),
                             "Notification \"" + event.Event + "\" of task " + event.TaskName +
                                 " (project " + event.ProjectID + "): personnel entry \"" +
                                 entry.Text + "\" has no numeric ID and is skipped");
      continue;
    }
    person_ = FindPersonnel(ctx_.personnel, *entry.ID);
    if (!person_) continue;  // not in the personnel list: nobody to reach
    entry_ = entry.Text;
    routes_ = RoutesOf(event);
    nextRoute_ = 0;
    return true;
  }
  // With no person set, a further TakeNext comes back here and ends again.
  person_ = nullptr;
  return false;
}

std::optional<Taken> EventDispatch::TakeNext() {
  for (;;) {
    // A recipient without routes has 0 == 0 here and is passed over.
    while (!person_ || nextRoute_ == routes_.size())
      if (!NextRecipient()) return std::nullopt;
    // The cursor moves before the delivery, so a route that throws is not taken again by this
    // dispatch.
    const Route route = routes_[nextRoute_++];
    const int id = person_->PersonnelID;
    // `before` is what earlier attempts did: a name listed twice in this
    // one is still served twice.
    if (before_.Done(id, route)) continue;
    Taken taken;
    taken.personnelID = id;
    taken.route = route;
    // Both are cleared for each route, or a route that writes nothing would hand back the previous
    // one's record.
    d_.record.reset();
    d_.ownRecord = false;
    try {
      taken.tally = DeliverBy(ctx_, d_, route, *person_);
    } catch (const net::NetError& e) {
      taken.refusal = Refusal{id, entry_, route, e.kind(), e.what()};
    } catch (const std::exception& e) {
      taken.refusal = Refusal{id, entry_, route, net::FailureKind::Temporary, e.what()};
    }
    // This runs after a failure too, so a record written before the throw still reaches the
    // caller.
    taken.record = std::move(d_.record);
    taken.ownRecord = d_.ownRecord;
    return taken;
  }
}

DispatchOutcome DispatchEvent(const Context& ctx, SAMPLESPACE::SEvent event, int lastEventID,
                              size_t historyRecords, const DeliveryMemory& before) {
  EventDispatch one(ctx, std::move(event), lastEventID, historyRecords, before);
  DispatchOutcome outcome;
  while (std::optional<Taken> taken = one.TakeNext()) {
    if (taken->record) outcome.records.push_back(*taken->record);
    outcome.recorded |= taken->ownRecord;
    outcome.tally += taken->tally;
    if (taken->refusal)
      outcome.refusals.push_back(*taken->refusal);
    else
      outcome.served.emplace_back(taken->personnelID, taken->route);
  }
  return outcome;
}

}  // namespace dispatch
