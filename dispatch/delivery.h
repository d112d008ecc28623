// What the delivery of one due event did, route by route, and what earlier
// attempts at the same event had done. A dispatch takes the memory and
// returns its refusals; queue processing decides from them whether the
// event waits, and which recipient is set aside.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/clients.h"

namespace dispatch {

// The ways a notification reaches a recipient, in the order they are taken.
enum class Route { Email, Sms, Internal, Forward };

// "email", "sms", "internal", "forward": the route's name in the delivery
// ledger.
const char* RouteName(Route route);
std::optional<Route> RouteNamed(std::string_view name);

// What earlier attempts at one event did for its recipients (PersonnelID).
struct DeliveryMemory {
  // Routes taken: delivered, or finished with an outcome that is not tried
  // again (an SMS the gateway refused).
  std::set<std::pair<int, Route>> done;
  // Recipients with every route taken (as an earlier version noted them).
  std::set<int> finished;
  // Recipients set aside as dead letters: refused for good, or for a day.
  std::set<int> setAside;
  // Recipients refused for now, with the moment of their first refusal.
  std::map<int, double> failingSince;
  // The dispatch's e-mail or SMS history record is written.
  bool recorded = false;

  bool Done(int personnelID, Route route) const {
    return finished.count(personnelID) > 0 || setAside.count(personnelID) > 0 ||
           done.count({personnelID, route}) > 0;
  }
};

// A route that could not be taken for a recipient. Route failures leave the
// route for the next tick; Temporary and Permanent ones are this
// recipient's alone.
struct Refusal {
  int personnelID = 0;
  std::string entry;  // the recipient's entry in the event's Personnel text
  Route route = Route::Email;
  net::FailureKind kind = net::FailureKind::Route;
  std::string reason;
};

// What a dispatch step did, for the tick's summary.
struct Tally {
  int notificationsSent = 0;
  // Messages that did not go out: a refused text, a missed schedule upload.
  int failures = 0;

  Tally& operator+=(const Tally& other) {
    notificationsSent += other.notificationsSent;
    failures += other.failures;
    return *this;
  }
};

}  // namespace dispatch
