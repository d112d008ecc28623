// A kind of problem the service reports to its log, with its class. A
// problem is reported under a key whose part before the first ':' is its
// kind ("append:/srv/store/Lab_History.xml" is an "append"); each kind is a
// named constant beside the folder that reports it (datafolder's problem
// kinds, and the settings take-over's), built into keys by Key(). --status
// exits 1 while a problem of a kind that needs a person is not cleared,
// and says what clears it. A note is shown, but is no reason on its own to
// call a person: it is handled already, or shown elsewhere in --status
// while it lasts.
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline constexpr bool kNeedsPerson = true, kNote = false;

struct ProblemKind {
  std::string_view name;
  bool needsPerson;
  // What clears it; for a note, where --status shows it meanwhile. A kind
  // cleared only when "the service starts again" is one the service does
  // not look at again while it runs: a restart tells whether the mend
  // worked.
  std::string_view clearedWhen;

  // The key of the one problem of this kind, or of the one that `detail`
  // (a path, a server, a message) tells apart: "name:detail".
  std::string Key() const { return std::string(name); }
  std::string Key(std::string_view detail) const {
    std::string key(name);
    key += ':';
    key += detail;
    return key;
  }
};

}  // namespace platform
