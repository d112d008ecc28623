/*
 * Turns a step name and its count into a line to show. The phase table is tried first, then the
 * steps with wording of their own, and what is left keeps its name.
 */
#include "service/progress_line.h"

namespace service {
namespace {

struct Phase {
  std::string_view step;
  std::int64_t done;
  const char* next;
};

// After the start's phase N (data_manager.cpp) and the poll cycle's phase N
// (poll_cycle.cpp), what the service turns to.
constexpr Phase kPhases[] = {
    {"start", 2, "restoring the store's files"},
    {"start", 3, "reading the personnel and schedule files"},
    {"start", 4, "reading the notification history"},
    {"start", 5, "the first poll cycle"},
    {"tick", 1, "taking the FTP upload folders"},
    {"tick", 2, "taking the mail"},
    {"tick", 3, "raising events"},
    {"tick", 4, "delivering events"},
};

}  // namespace

std::string ProgressLine(std::string_view step, std::int64_t count) {
  // Both name and count must match: "start" with 9 has no row and falls through to "start 9".
  for (const Phase& phase : kPhases)
    if (phase.step == step && phase.done == count) return phase.next;
  if (step == "queue") return "delivering event " + std::to_string(count);
  if (step == "recurrence")
    return "working out the schedule's dates (" + std::to_string(count) + " steps)";
  if (step == "schedule")
    return "judging the schedule's tasks (" + std::to_string(count) + " done)";
  std::string line(step);
  // A step with a space is already a phrase, and a count of 0 adds nothing: "history" with 0 stays
  // "history".
  if (count > 0 && line.find(' ') == std::string::npos) line += " " + std::to_string(count);
  return line;
}

}  // namespace service
