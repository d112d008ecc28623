// How a due event reaches its recipients: who they are, by which routes, and
// the texts of the notification e-mail.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dispatch/context.h"
#include "dispatch/delivery.h"
#include "records/records.h"

namespace dispatch {

inline constexpr const char* kSubjectPrefix = "Karrowin Message";

// One entry of a notification rule's personnel text, "first, last*ID".
struct RecipientEntry {
  std::string Text;  // the entry as it stood in the list
  std::string FirstName;
  std::string LastName;
  std::optional<int> ID;  // empty when the ID part is not an integer
};

// Entries are separated by ";" and the one blank that usually follows it (a
// blank that is not there is not taken from the next entry); an entry
// without "," and "*" is an ID alone.
// The text after the last separator is always one more entry, so an empty
// text gives one entry without an ID.
std::vector<RecipientEntry> ParsePersonnelList(const std::string& text);

struct Routes {
  bool email = false;
  bool sms = false;
  bool internal = false;
};
// The routes of an event's Method; an unknown method has none.
Routes RoutesFor(const std::string& method);

// Events about sampling and drilling work, whose schedule file can go along.
bool IsForwardingEvent(const std::string& event);

// The routes each recipient of the event is served by, in order: those of
// its Method, then the schedule forwarding when the event asks for it.
std::vector<Route> RoutesOf(const SAMPLESPACE::SEvent& event);

std::string NotificationSubject(const SAMPLESPACE::SEvent& event);
std::string NotificationBody(const SAMPLESPACE::SEvent& event);

// Stamps the event with now and the EventID after `lastEventID` (the
// newest in the history), makes it the current event, and takes every
// route of every known recipient that `before` (what earlier attempts at
// the event did) does not show taken. Returns the refusals.
DispatchOutcome DispatchEvent(Context& ctx, SAMPLESPACE::SEvent event, int lastEventID,
                              const DeliveryMemory& before);

}  // namespace dispatch
