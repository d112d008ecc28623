/*
 * Answers by hash look-up whether a task already has a "Sample Required" event waiting or a
 * required date set aside. Both indexes are filled from events through Add and ignore other event
 * names.
 */
#include "scheduling/event_index.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "scheduling/event_names.h"

namespace scheduling {

size_t TaskKeyHash::operator()(const TaskKeyView& key) const {
  // A stored key and a view of it must hash alike, or find with a view would miss.
  return std::hash<std::string_view>()(key.projectID) ^
         (static_cast<size_t>(static_cast<unsigned>(key.scheduleID)) * 0x9E3779B97F4A7C15ull);
}

int NextEventID(const std::vector<SAMPLESPACE::SEvent>& events) {
  // The last event counts, not the highest ID: 9 then 4 gives 5.
  return events.empty() ? 1 : events.back().EventID + 1;
}

void QueueIndex::Rebuild(const std::vector<SAMPLESPACE::SEvent>& events) {
  // Tasks leave the set only here, so events taken off the queue count until the next Rebuild.
  tasks_.clear();
  for (const SAMPLESPACE::SEvent& event : events) Add(event);
}

void QueueIndex::Add(const SAMPLESPACE::SEvent& event) {
  if (event.Event == kSampleRequired) tasks_.insert(TaskKey{event.ProjectID, event.ScheduleID});
}

bool QueueIndex::HasRequired(const std::string& projectID, int scheduleID) const {
  return tasks_.find(TaskKeyView{projectID, scheduleID}) != tasks_.end();
}

void DeadLetterIndex::Add(const SAMPLESPACE::SEvent& letter) {
  if (letter.Event != kSampleRequired) return;
  std::vector<std::string>& dates = dates_[TaskKey{letter.ProjectID, letter.ScheduleID}];
  ForEachRequiredDate(letter.Message, [&](std::string_view date) { dates.emplace_back(date); });
}

bool DeadLetterIndex::HasRequiredDate(const std::string& projectID, int scheduleID,
                                      const std::string& dateText) const {
  auto it = dates_.find(TaskKeyView{projectID, scheduleID});
  if (it == dates_.end()) return false;
  // The stored text runs to the line break, so a prefix match suffices.
  for (const std::string& date : it->second)
    if (date.starts_with(dateText)) return true;
  return false;
}

}  // namespace scheduling
