// The notification history as the service keeps it in memory. Not the
// records themselves: a history of years holds millions of them, and the
// file is their record. What the service reads back of them is kept: how
// many there are (the next record's HistoryID), the last one's EventID (the
// next dispatch's number), and per task the dates its "Sample Required"
// messages name and the dates of its non-compliance findings, so that an
// event is not raised twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/records.h"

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
  static constexpr std::uint32_t kNone = UINT32_MAX;

  // Per task, the newest of its entries in each list; each entry links to
  // the one before it. A million records of a million tasks stay a few
  // dozen bytes each.
  struct Task {
    std::uint32_t lastDate = kNone;
    std::uint32_t lastFinding = kNone;
  };
  struct DateEntry {
    std::uint32_t previous;
    std::uint32_t text;  // in dateTexts_
  };
  struct FindingEntry {
    std::uint32_t previous;
    bool analyzed;  // "Not Analyzed", else "Not Collected"
    double date;
  };

  // The task of a project and schedule; kNone when it has no entries.
  std::uint32_t FindTask(std::string_view projectID, int scheduleID) const;
  std::uint32_t AddTask(const std::string& projectID, int scheduleID);
  // The slot of `key` in taskSlots_: where it is, or the free one where it
  // would go.
  size_t SlotOf(std::uint64_t key) const;
  // Project IDs and date texts repeat from record to record: each is kept
  // once and named by its number.
  static std::uint32_t Intern(std::unordered_map<std::string, std::uint32_t>& numbers,
                              std::vector<std::string>* texts, std::string_view text);

  std::unordered_map<std::string, std::uint32_t> projectNumbers_;
  std::unordered_map<std::string, std::uint32_t> dateNumbers_;
  std::vector<std::string> dateTexts_;
  // Tasks by their project's number and schedule: open addressing in one
  // array, a third of a node-based map's size and one cache miss a look-up.
  struct TaskSlot {
    std::uint64_t key = 0;
    std::uint32_t task = kNone;  // kNone: free
  };
  std::vector<TaskSlot> taskSlots_;  // a power of two long, at most half full
  std::vector<Task> tasks_;
  std::vector<DateEntry> dates_;
  std::vector<FindingEntry> findings_;
  size_t count_ = 0;
  int lastEventID_ = 0;
};

}  // namespace scheduling
