// Look-ups by task into the event queue and the dead letters, so a step does
// not scan the lists once per notification rule.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "records/records.h"
#include "scheduling/event_names.h"

namespace scheduling {

struct TaskKey {
  std::string projectID;
  int scheduleID = 0;
};

struct TaskKeyView {
  std::string_view projectID;
  int scheduleID = 0;
};

struct TaskKeyHash {
  using is_transparent = void;
  size_t operator()(const TaskKeyView& key) const;
  size_t operator()(const TaskKey& key) const {
    return (*this)(TaskKeyView{key.projectID, key.scheduleID});
  }
};

struct TaskKeyEqual {
  using is_transparent = void;
  static TaskKeyView View(const TaskKey& key) { return {key.projectID, key.scheduleID}; }
  static TaskKeyView View(const TaskKeyView& key) { return key; }
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    return View(a).scheduleID == View(b).scheduleID && View(a).projectID == View(b).projectID;
  }
};

// Longer than any date text (the platform formats them into 128 bytes).
inline constexpr size_t kMaxDateText = 255;

// Calls `take` with the text after each "Date Required: " of a message, up
// to the next line break and at most kMaxDateText bytes: a date text never
// holds a line break, so "the message contains the mark and the date" is
// "a text taken here starts with the date".
template <typename Take>
void ForEachRequiredDate(std::string_view message, Take take) {
  const std::string_view mark = kDateRequired;
  for (size_t pos = message.find(mark); pos != std::string_view::npos;
       pos = message.find(mark, pos)) {
    pos += mark.size();
    const size_t end = std::min(message.find('\r', pos), message.size());
    take(message.substr(pos, std::min(end - pos, kMaxDateText)));
  }
}

// The EventID of an event appended to `events`: 1 for an empty queue, else
// one more than the last event's.
int NextEventID(const std::vector<SAMPLESPACE::SEvent>& events);

// The tasks that have a "Sample Required" event waiting in the queue.
class QueueIndex {
 public:
  void Rebuild(const std::vector<SAMPLESPACE::SEvent>& events);
  void Add(const SAMPLESPACE::SEvent& event);
  bool HasRequired(const std::string& projectID, int scheduleID) const;

 private:
  std::unordered_set<TaskKey, TaskKeyHash, TaskKeyEqual> tasks_;
};

// The required dates of the "Sample Required" events set aside in the
// dead-letter file: each keeps its date from being raised again, as its
// history record would have, though none was written.
class DeadLetterIndex {
 public:
  // Events of other kinds block nothing.
  void Add(const SAMPLESPACE::SEvent& letter);
  // As NotificationHistory::HasRequiredDate.
  bool HasRequiredDate(const std::string& projectID, int scheduleID,
                       const std::string& dateText) const;

 private:
  std::unordered_map<TaskKey, std::vector<std::string>, TaskKeyHash, TaskKeyEqual> dates_;
};

}  // namespace scheduling
