#include "scheduling/event_index.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "scheduling/event_names.h"

namespace scheduling {
namespace {

// Longer than any date text (the platform formats them into 128 bytes).
constexpr size_t kMaxDateText = 255;

// Calls `take` with the text after each "Date Required: " of a message, up
// to the next line break and at most kMaxDateText bytes: a date text never
// holds a line break, so "contains the date" is "starts with it".
template <typename Take>
void ForEachRequiredDate(const std::string& message, Take take) {
  const size_t markLength = std::strlen(kDateRequired);
  for (size_t pos = message.find(kDateRequired); pos != std::string::npos;
       pos = message.find(kDateRequired, pos)) {
    pos += markLength;
    size_t end = std::min(message.find('\r', pos), message.size());
    take(std::string_view(message).substr(pos, std::min(end - pos, kMaxDateText)));
  }
}

}  // namespace

size_t TaskKeyHash::operator()(const TaskKeyView& key) const {
  return std::hash<std::string_view>()(key.projectID) ^
         (static_cast<size_t>(static_cast<unsigned>(key.scheduleID)) * 0x9E3779B97F4A7C15ull);
}

int NextEventID(const std::vector<SAMPLESPACE::SEvent>& events) {
  return events.empty() ? 1 : events.back().EventID + 1;
}

void QueueIndex::Rebuild(const std::vector<SAMPLESPACE::SEvent>& events) {
  tasks_.clear();
  for (const SAMPLESPACE::SEvent& event : events) Add(event);
}

void QueueIndex::Add(const SAMPLESPACE::SEvent& event) {
  if (event.Event == kSampleRequired) tasks_.insert(TaskKey{event.ProjectID, event.ScheduleID});
}

bool QueueIndex::HasRequired(const std::string& projectID, int scheduleID) const {
  return tasks_.find(TaskKeyView{projectID, scheduleID}) != tasks_.end();
}

void HistoryIndex::CatchUp(const std::vector<SAMPLESPACE::SEvent>& history) {
  if (history.size() < indexed_ ||
      (indexed_ > 0 && !SameAsLastIndexed(history[indexed_ - 1]))) {
    tasks_.clear();
    dates_.clear();
    indexed_ = 0;
  }
  if (indexed_ == history.size()) return;
  for (size_t i = indexed_; i < history.size(); ++i) Add(history[i]);
  indexed_ = history.size();
  lastIndexed_ = history.back();
}

bool HistoryIndex::SameAsLastIndexed(const SAMPLESPACE::SEvent& record) const {
  return record.EventID == lastIndexed_.EventID && record.EventDate == lastIndexed_.EventDate &&
         record.ScheduleID == lastIndexed_.ScheduleID &&
         record.ProjectID == lastIndexed_.ProjectID && record.Event == lastIndexed_.Event &&
         record.Message == lastIndexed_.Message;
}

void HistoryIndex::Add(const SAMPLESPACE::SEvent& record) {
  bool required = record.Event == kSampleRequired;
  if (!required && record.Event != kNotCollected && record.Event != kNotAnalyzed) return;
  auto it = tasks_.find(TaskKeyView{record.ProjectID, record.ScheduleID});
  if (it == tasks_.end())
    it = tasks_.emplace(TaskKey{record.ProjectID, record.ScheduleID}, TaskHistory()).first;
  TaskHistory& task = it->second;
  if (!required) {
    task.findings.emplace_back(record.Event, record.EventDate);
    return;
  }
  ForEachRequiredDate(record.Message, [&](std::string_view date) {
    task.requiredDates.push_back(static_cast<uint32_t>(dates_.size()));
    dates_ += static_cast<char>(date.size());
    dates_ += date;
  });
}

const HistoryIndex::TaskHistory* HistoryIndex::Find(const std::string& projectID,
                                                    int scheduleID) const {
  auto it = tasks_.find(TaskKeyView{projectID, scheduleID});
  return it == tasks_.end() ? nullptr : &it->second;
}

bool HistoryIndex::HasRequiredDate(const std::string& projectID, int scheduleID,
                                   const std::string& dateText) const {
  const TaskHistory* task = Find(projectID, scheduleID);
  if (!task) return false;
  if (dateText.size() > kMaxDateText) return false;
  for (uint32_t at : task->requiredDates) {
    std::string_view date(dates_.data() + at + 1, static_cast<unsigned char>(dates_[at]));
    if (date.starts_with(dateText)) return true;
  }
  return false;
}

bool HistoryIndex::HasFinding(const std::string& projectID, int scheduleID,
                              const std::string& finding, double eventDate) const {
  const TaskHistory* task = Find(projectID, scheduleID);
  if (!task) return false;
  for (const auto& [event, date] : task->findings)
    if (date == eventDate && event == finding) return true;
  return false;
}

void DeadLetterIndex::Add(const SAMPLESPACE::SEvent& letter) {
  if (letter.Event != kSampleRequired) return;
  std::vector<std::string>& dates = dates_[TaskKey{letter.ProjectID, letter.ScheduleID}];
  ForEachRequiredDate(letter.Message,
                      [&](std::string_view date) { dates.emplace_back(date); });
}

bool DeadLetterIndex::HasRequiredDate(const std::string& projectID, int scheduleID,
                                      const std::string& dateText) const {
  auto it = dates_.find(TaskKeyView{projectID, scheduleID});
  if (it == dates_.end()) return false;
  for (const std::string& date : it->second)
    if (date.starts_with(dateText)) return true;
  return false;
}

}  // namespace scheduling
