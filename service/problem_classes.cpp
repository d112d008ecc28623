/*
 * Builds one table from the kind constants of datafolder and config, sorted by name on first use,
 * and finds a key's row by binary search on the part before the colon.
 */
#include "service/problem_classes.h"

#include <algorithm>
#include <iterator>

#include "config/settings_drop_in.h"
#include "datafolder/problem_kinds.h"

namespace service {
namespace {

std::vector<ProblemClass> SortedKinds() {
  std::vector<ProblemClass> kinds;
  for (const platform::ProblemKind* kind : datafolder::problem::kAll) kinds.push_back(*kind);
  for (const platform::ProblemKind* kind : config::problem::kAll) kinds.push_back(*kind);
  std::sort(kinds.begin(), kinds.end(),
            [](const ProblemClass& a, const ProblemClass& b) { return a.name < b.name; });
  return kinds;
}

}  // namespace

const std::vector<ProblemClass>& ProblemClasses() {
  // Built once and never changed, so the pointers ClassOf returns into it stay valid.
  static const std::vector<ProblemClass> kinds = SortedKinds();
  return kinds;
}

// Without a colon find gives npos and substr keeps the whole key: "mail-route" is its own kind.
std::string_view ProblemKind(std::string_view key) { return key.substr(0, key.find(':')); }

const ProblemClass* ClassOf(std::string_view key) {
  const std::vector<ProblemClass>& kinds = ProblemClasses();
  const std::string_view kind = ProblemKind(key);
  auto it = std::lower_bound(kinds.begin(), kinds.end(), kind,
                             [](const ProblemClass& c, std::string_view k) { return c.name < k; });
  // lower_bound only gives the first name not less than the kind, so "read-" lands past "read" and
  // must fail this comparison.
  return it != kinds.end() && it->name == kind ? &*it : nullptr;
}

}  // namespace service
