// The notification history as the service keeps it in memory. Not the
// records themselves: a history of years holds millions of them, and the
// file is their record. What the service reads back of them is kept: how
// many there are (the next record's HistoryID), the last one's EventID (the
// next dispatch's number), and per task the dates its "Sample Required"
// messages name and the dates of its non-compliance findings, so that an
// event is not raised twice.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "records/records.h"
#include "scheduling/event_index.h"

namespace scheduling {

class NotificationHistory {
 public:
  // Takes in one record, the newest.
  void Add(const SAMPLESPACE::SEvent& record);
  void Clear();

  // The number of records.
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The EventID of the newest record; 0 when there is none.
  int LastEventID() const { return lastEventID_; }

  // A "Sample Required" record of the task whose message contains
  // "Date Required: " followed by `dateText`.
  bool HasRequiredDate(const std::string& projectID, int scheduleID,
                       const std::string& dateText) const;
  // A record of the task with this event name and exactly this event date.
  bool HasFinding(const std::string& projectID, int scheduleID, const std::string& finding,
                  double eventDate) const;

 private:
  struct TaskHistory {
    // The text after each "Date Required: " up to the next line break, as a
    // length byte and the bytes (see ForEachRequiredDate): one buffer per
    // task rather than a string per date.
    std::string requiredDates;
    std::vector<double> notCollected, notAnalyzed;  // the findings' EventDates
  };
  const TaskHistory* Find(const std::string& projectID, int scheduleID) const;

  std::unordered_map<TaskKey, TaskHistory, TaskKeyHash, TaskKeyEqual> tasks_;
  size_t count_ = 0;
  int lastEventID_ = 0;
};

}  // namespace scheduling
