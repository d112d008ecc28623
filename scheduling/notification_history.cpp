#include "scheduling/notification_history.h"

#include <algorithm>
#include <string_view>

#include "scheduling/event_names.h"

namespace scheduling {

void NotificationHistory::Add(const SAMPLESPACE::SEvent& record) {
  ++count_;
  lastEventID_ = record.EventID;
  const bool required = record.Event == kSampleRequired;
  const bool notCollected = record.Event == kNotCollected;
  if (!required && !notCollected && record.Event != kNotAnalyzed) return;
  auto it = tasks_.find(TaskKeyView{record.ProjectID, record.ScheduleID});
  if (it == tasks_.end())
    it = tasks_.emplace(TaskKey{record.ProjectID, record.ScheduleID}, TaskHistory()).first;
  TaskHistory& task = it->second;
  if (!required) {
    (notCollected ? task.notCollected : task.notAnalyzed).push_back(record.EventDate);
    return;
  }
  ForEachRequiredDate(record.Message, [&](std::string_view date) {
    task.requiredDates += static_cast<char>(date.size());
    task.requiredDates += date;
  });
}

void NotificationHistory::Clear() { *this = NotificationHistory(); }

const NotificationHistory::TaskHistory* NotificationHistory::Find(const std::string& projectID,
                                                                  int scheduleID) const {
  auto it = tasks_.find(TaskKeyView{projectID, scheduleID});
  return it == tasks_.end() ? nullptr : &it->second;
}

bool NotificationHistory::HasRequiredDate(const std::string& projectID, int scheduleID,
                                          const std::string& dateText) const {
  const TaskHistory* task = Find(projectID, scheduleID);
  if (!task || dateText.size() > kMaxDateText) return false;
  std::string_view dates = task->requiredDates;
  while (!dates.empty()) {
    const size_t length = static_cast<unsigned char>(dates[0]);
    if (dates.substr(1, length).starts_with(dateText)) return true;
    dates.remove_prefix(1 + length);
  }
  return false;
}

bool NotificationHistory::HasFinding(const std::string& projectID, int scheduleID,
                                     const std::string& finding, double eventDate) const {
  const TaskHistory* task = Find(projectID, scheduleID);
  if (!task) return false;
  const std::vector<double>* dates = finding == kNotCollected  ? &task->notCollected
                                     : finding == kNotAnalyzed ? &task->notAnalyzed
                                                               : nullptr;
  return dates && std::find(dates->begin(), dates->end(), eventDate) != dates->end();
}

}  // namespace scheduling
