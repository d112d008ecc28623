/*
 * Keeps a compact index of the notification records that answers whether a task already has a
 * required date or a finding. Add counts each record, finds or creates its task through a hash
 * table of slots, and appends its dates or finding to shared arrays, where entries of one task are
 * chained from newest to oldest. The queries find the task the same way and walk its chain.
 * Entries refer to each other by index, so the arrays may grow but must not be reordered.
 */
#include "scheduling/notification_history.h"

#include <algorithm>

#include "scheduling/event_index.h"
#include "scheduling/event_names.h"

namespace scheduling {
namespace {

std::uint64_t TaskNumberKey(std::uint32_t project, int scheduleID) {
  // Project in the high half, schedule in the low: project 2 and schedule 7 give
  // 0x0000000200000007. The cast to 32 bits unsigned comes first, as a negative schedule would
  // otherwise be sign-extended over the project's bits.
  return static_cast<std::uint64_t>(project) << 32 | static_cast<std::uint32_t>(scheduleID);
}

// Spreads keys that differ in a few bits over the whole table.
std::uint64_t Mix(std::uint64_t key) {
  // The low bits of a product depend only on the low bits of its factors, and SlotOf uses only low
  // bits. The first shift therefore brings project bits down before the multiplication, and the
  // last brings high product bits down after it.
  key ^= key >> 31;
  key *= 0x9E3779B97F4A7C15ull;
  return key ^ (key >> 29);
}

}  // namespace

std::uint32_t NotificationHistory::Intern(std::unordered_map<std::string, std::uint32_t>& numbers,
                                          std::vector<std::string>* texts, std::string_view text) {
  auto it = numbers.find(std::string(text));
  if (it != numbers.end()) return it->second;
  // The number must be taken before the insertion. It is also the text's index in `texts`, so map
  // and list have to grow together from empty.
  const auto number = static_cast<std::uint32_t>(numbers.size());
  numbers.emplace(text, number);
  if (texts) texts->emplace_back(text);
  return number;
}

size_t NotificationHistory::SlotOf(std::uint64_t key) const {
  // Needs a table that is not empty, or the mask wraps round. The length must be a power of two
  // for the mask to work as a remainder, and a free slot must exist for the probe to end on an
  // unknown key.
  const size_t mask = taskSlots_.size() - 1;
  size_t at = Mix(key) & mask;
  while (taskSlots_[at].task != kNone && taskSlots_[at].key != key) at = (at + 1) & mask;
  return at;
}

std::uint32_t NotificationHistory::FindTask(std::string_view projectID, int scheduleID) const {
  auto project = projectNumbers_.find(std::string(projectID));
  if (project == projectNumbers_.end() || taskSlots_.empty()) return kNone;
  return taskSlots_[SlotOf(TaskNumberKey(project->second, scheduleID))].task;
}

std::uint32_t NotificationHistory::AddTask(const std::string& projectID, int scheduleID) {
  const std::uint64_t key = TaskNumberKey(Intern(projectNumbers_, nullptr, projectID), scheduleID);
  // Keeps the table at most half full, counting the task that may be added: 32 tasks fit in 64
  // slots, and the next call grows it to 128 because 66 > 64.
  if (2 * (tasks_.size() + 1) > taskSlots_.size()) {
    std::vector<TaskSlot> old(std::max<size_t>(64, 2 * taskSlots_.size()));
    // After the swap, taskSlots_ is the larger, empty table and `old` holds the entries. Each must
    // be placed anew, since its slot depends on the mask.
    old.swap(taskSlots_);
    for (const TaskSlot& slot : old)
      if (slot.task != kNone) taskSlots_[SlotOf(slot.key)] = slot;
  }
  // Looked up only after any growth, which would have left an earlier slot reference stale.
  TaskSlot& slot = taskSlots_[SlotOf(key)];
  if (slot.task == kNone) {
    slot = {key, static_cast<std::uint32_t>(tasks_.size())};
    tasks_.emplace_back();
  }
  return slot.task;
}

void NotificationHistory::Add(const SAMPLESPACE::SEvent& record) {
  // Count and last EventID are taken from each record, before the events that leave no entry are
  // turned away.
  ++count_;
  lastEventID_ = record.EventID;
  const bool required = record.Event == kSampleRequired;
  const bool notCollected = record.Event == kNotCollected;
  const bool notAnalyzed = record.Event == kNotAnalyzed;
  if (!required && !notCollected && !notAnalyzed) return;
  Task& task = tasks_[AddTask(record.ProjectID, record.ScheduleID)];
  if (!required) {
    findings_.push_back({task.lastFinding, notAnalyzed, record.EventDate});
    task.lastFinding = static_cast<std::uint32_t>(findings_.size() - 1);
    return;
  }
  // Only dates_ and the interned texts grow in here, never tasks_, so the reference to the task
  // stays valid.
  ForEachRequiredDate(record.Message, [&](std::string_view date) {
    dates_.push_back({task.lastDate, Intern(dateNumbers_, &dateTexts_, date)});
    task.lastDate = static_cast<std::uint32_t>(dates_.size() - 1);
  });
}

void NotificationHistory::Clear() { *this = NotificationHistory(); }

bool NotificationHistory::HasRequiredDate(const std::string& projectID, int scheduleID,
                                          const std::string& dateText) const {
  const std::uint32_t task = FindTask(projectID, scheduleID);
  if (task == kNone || dateText.size() > kMaxDateText) return false;
  // A prefix is enough: "05/12/2" matches a stored "05/12/26", and an empty text matches any date
  // entry of the task.
  for (std::uint32_t at = tasks_[task].lastDate; at != kNone; at = dates_[at].previous)
    if (dateTexts_[dates_[at].text].starts_with(dateText)) return true;
  return false;
}

bool NotificationHistory::HasFinding(const std::string& projectID, int scheduleID,
                                     const std::string& finding, double eventDate) const {
  // Entries keep the finding as one flag, so any other event name must stop here or it would be
  // taken for "Not Collected".
  if (finding != kNotCollected && finding != kNotAnalyzed) return false;
  const bool analyzed = finding == kNotAnalyzed;
  const std::uint32_t task = FindTask(projectID, scheduleID);
  if (task == kNone) return false;
  for (std::uint32_t at = tasks_[task].lastFinding; at != kNone; at = findings_[at].previous)
    if (findings_[at].analyzed == analyzed && findings_[at].date == eventDate) return true;
  return false;
}

}  // namespace scheduling
