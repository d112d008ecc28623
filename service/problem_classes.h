// Which problems the service reports need a person, and what clears each.
// A problem is reported under a key whose part before the first ':' names
// its kind ("append:/srv/store/Lab_History.xml" is an "append").
// Every kind the service reports is in the table: --status exits 1 while a
// problem of a kind that needs a person is not cleared, and says what
// clears it. A note is shown, but is no reason on its own to call a person:
// it is handled already, or shown elsewhere in --status while it lasts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace service {

struct ProblemClass {
  std::string_view kind;
  bool needsPerson;
  std::string_view clearedWhen;  // for a note: where --status shows it meanwhile
};

// The table, in the order of its kinds.
const std::vector<ProblemClass>& ProblemClasses();

// "append" for "append:/srv/...".
std::string_view ProblemKind(std::string_view key);

// The class of a problem reported under `key`; null for a kind that is not
// in the table (--status takes such a problem for one that needs a person).
const ProblemClass* ClassOf(std::string_view key);

}  // namespace service
