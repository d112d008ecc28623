// Look-ups into the event queue and the notification history by task, so a
// step does not scan the lists once per notification rule. The lists are
// plain vectors that other steps append to: each step brings its index up to
// date before it asks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "records/records.h"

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

// What the notification history says about each task: the dates named in its
// "Sample Required" messages and the non-compliance findings with their dates.
class HistoryIndex {
 public:
  // Indexes the records added since the last call. The history only grows;
  // a list that was replaced by another is indexed afresh.
  void CatchUp(const std::vector<SAMPLESPACE::SEvent>& history);
  // A "Sample Required" record of the task whose message contains
  // "Date Required: " followed by `dateText`.
  bool HasRequiredDate(const std::string& projectID, int scheduleID,
                       const std::string& dateText) const;
  // A record of the task with this event name and exactly this event date.
  bool HasFinding(const std::string& projectID, int scheduleID, const std::string& finding,
                  double eventDate) const;

 private:
  struct TaskHistory {
    // Where the texts following each "Date Required: " lie in `dates_`.
    std::vector<uint32_t> requiredDates;
    std::vector<std::pair<std::string, double>> findings;
  };
  void Add(const SAMPLESPACE::SEvent& record);
  const TaskHistory* Find(const std::string& projectID, int scheduleID) const;
  bool SameAsLastIndexed(const SAMPLESPACE::SEvent& record) const;

  std::unordered_map<TaskKey, TaskHistory, TaskKeyHash, TaskKeyEqual> tasks_;
  // The text after each "Date Required: " up to the next line break, as a
  // length byte and the bytes: a date text never holds a line break, so
  // "contains the date" is "starts with it", and only as many bytes as the
  // longest date text are kept. One buffer, as a million records would
  // otherwise make a million strings.
  std::string dates_;
  size_t indexed_ = 0;
  SAMPLESPACE::SEvent lastIndexed_;  // to notice a replaced list
};

// The required dates of the "Sample Required" events set aside in the
// dead-letter file: each keeps its date from being raised again, as its
// history record would have, though none was written.
class DeadLetterIndex {
 public:
  // Events of other kinds block nothing.
  void Add(const SAMPLESPACE::SEvent& letter);
  // As HistoryIndex::HasRequiredDate.
  bool HasRequiredDate(const std::string& projectID, int scheduleID,
                       const std::string& dateText) const;

 private:
  std::unordered_map<TaskKey, std::vector<std::string>, TaskKeyHash, TaskKeyEqual> dates_;
};

}  // namespace scheduling
