// Which problems the service reports need a person, and what clears each:
// the table of every kind of problem (platform/problem_kind.h), made from
// the kinds' constants. --status exits 1 while a problem of a kind that
// needs a person is not cleared, and says what clears it.
#pragma once

#include <string_view>
#include <vector>

#include "platform/problem_kind.h"

namespace service {

using ProblemClass = platform::ProblemKind;

// The table, in the order of its kinds.
const std::vector<ProblemClass>& ProblemClasses();

// "append" for "append:/srv/...".
std::string_view ProblemKind(std::string_view key);

// The class of a problem reported under `key`; null for a kind that is not
// in the table (--status takes such a problem for one that needs a person).
const ProblemClass* ClassOf(std::string_view key);

}  // namespace service
