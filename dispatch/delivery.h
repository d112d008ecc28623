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
#include "stores/delivery_ledger.h"

namespace dispatch {

// The routes and what earlier attempts did are the delivery ledger's, which
// records them.
using stores::DeliveryMemory;
using stores::Route;
using stores::RouteName;
using stores::RouteNamed;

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
