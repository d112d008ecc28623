// How a due event reaches its recipients: who they are, by which routes, and
// the texts of the notification e-mail.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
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

// What taking one route for one recipient did.
struct Taken {
  int personnelID = 0;
  Route route = Route::Email;
  // Empty when the route is served (delivered, or finished with an outcome
  // that is not tried again).
  std::optional<Refusal> refusal;
  Tally tally;
  // The history record the route wrote, and whether it was the dispatch's
  // own (its first e-mail or SMS outcome).
  std::optional<SAMPLESPACE::SEvent> record;
  bool ownRecord = false;
};

// One dispatch of one event: the event being delivered, whether its history
// record is still to be written, and the routes of its recipients still to
// take. The caller takes them one at a time and notes each before the next,
// so that a later attempt (after a failure or a crash) repeats none.
class EventDispatch {
 public:
  // Stamps the event with now and the EventID after `lastEventID` (the
  // newest in the history, which holds `historyRecords` records); `before`
  // is what earlier attempts at the event did.
  EventDispatch(const Context& ctx, SAMPLESPACE::SEvent event, int lastEventID,
                size_t historyRecords, DeliveryMemory before);

  // Takes the next route of a known recipient that `before` does not show
  // taken; empty once none is left. A route that fails is a refusal, and
  // the others are still taken: a recipient whose mailbox refuses mail still
  // gets the text message.
  std::optional<Taken> TakeNext();

  const Delivering& delivering() const { return d_; }

 private:
  // Moves to the next recipient found in the personnel list; false when
  // there is none.
  bool NextRecipient();

  Context ctx_;
  Delivering d_;
  DeliveryMemory before_;
  std::vector<RecipientEntry> entries_;
  size_t nextEntry_ = 0;
  // The recipient being served, its entry, and its routes still to look at.
  const ::SPersonnel* person_ = nullptr;
  std::string entry_;
  std::vector<Route> routes_;
  size_t nextRoute_ = 0;
};

// What a whole dispatch did: the routes served, in order, the refusals, the
// history records written, and the counts.
struct DispatchOutcome {
  std::vector<std::pair<int, Route>> served;
  std::vector<Refusal> refusals;
  std::vector<SAMPLESPACE::SEvent> records;
  // Whether one of them is the dispatch's own record.
  bool recorded = false;
  Tally tally;
};

// Takes every route of every known recipient that `before` does not show
// taken, as EventDispatch does one by one.
DispatchOutcome DispatchEvent(const Context& ctx, SAMPLESPACE::SEvent event, int lastEventID,
                              size_t historyRecords, const DeliveryMemory& before);

}  // namespace dispatch
