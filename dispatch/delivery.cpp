/*
 * Maps routes to their names and back through one table, so the two directions cannot disagree.
 */
#include "dispatch/delivery.h"

namespace dispatch {
namespace {

constexpr std::pair<Route, const char*> kNames[] = {
    {Route::Email, "email"},
    {Route::Sms, "sms"},
    {Route::Internal, "internal"},
    {Route::Forward, "forward"},
};

}  // namespace

const char* RouteName(Route route) {
  for (const auto& [r, name] : kNames)
    if (r == route) return name;
  // Reached for a Route without a row in kNames.
  return "";
}

std::optional<Route> RouteNamed(std::string_view name) {
  for (const auto& [r, n] : kNames)
    if (name == n) return r;
  return std::nullopt;
}

}  // namespace dispatch
