// Non-compliance findings: a due sample that was not collected, or one that
// was collected and still waits for its analysis.
#include "datafolder/record_file.h"
#include "datafolder/store_layout.h"
#include "platform/convert.h"
#include "scheduling/event_names.h"
#include "scheduling/messages.h"
#include "scheduling/steps.h"
#include "scheduling/task_rules.h"
#include "scheduling/timing.h"
#include "stores/schedule_store.h"

using SAMPLESPACE::SEvent;
using SAMPLESPACE::STaskNotification;
using SAMPLESPACE::TTaskData;

namespace scheduling {
namespace {

// Only these three exact texts count; a collected task with another status, such as "Complete",
// raises nothing.
bool AwaitsAnalysis(const std::string& status) {
  return status == "Sample Collected" || status == "Shipped to Lab" || status == "Received by Lab";
}

class ComplianceCheck {
 public:
  ComplianceCheck(Context& c, std::vector<SEvent>& queue) : c_(c), queue_(queue) {}

  // Judges the one occurrence that TaskSeriesDates names. The stations decide whether it was
  // collected; the status only tells whether the analysis is still open.
  void Recurring(TTaskData& task) {
    double required = 0, due = 0;
    if (!TaskSeriesDates(c_, task, required, due)) return;
    const double margin = c_.prefs.DayMargin;
    bool collected = false;
    // Both ends of the window count: with a margin of 2 and midnight on the 10th due, a type 1
    // collection from midnight on the 8th to midnight on the 12th is enough.
    for (const SAMPLESPACE::STaskStation& station : task.Stations)
      collected |= station.Type == 1 && station.DateCollected >= due - margin &&
                   station.DateCollected <= due + margin;
    if (!collected)
      Raise(task, kNotCollected, due);
    else if (AwaitsAnalysis(task.Status))
      Raise(task, kNotAnalyzed, due);
  }

  void Single(TTaskData& task) {
    // Today() has no time of day, so a task set for 10:00 on the 10th is first examined on the
    // 11th.
    if (!(c_.clock.Today() > task.StartDate)) return;
    if (task.Status == "In Progress" || task.Status == kSampleRequired)
      Raise(task, kNotCollected, task.StartDate);
    else if (AwaitsAnalysis(task.Status))
      Raise(task, kNotAnalyzed, task.StartDate);
  }

 private:
  void Raise(TTaskData& task, const std::string& finding, double dueDate) {
    if (c_.history.HasFinding(task.ProjectID, task.ScheduleID, finding, dueDate)) return;
    const double now = c_.clock.Now();
    // The loop goes on after a rule has fired, so one pass adds an event for each matching rule
    // whose moment has passed.
    for (const STaskNotification& rule : task.Notifications) {
      if (rule.Event != finding) continue;
      Timing timing;
      try {
        timing = ParseTiming(rule.Timing);
      } catch (const platform::ConvertError&) {
        ReportBadTiming(c_, task, rule);
        continue;
      }
      // The direction words are not read here: a finding is never announced
      // before its due date.
      const double notify = (dueDate + timing.days) + timing.hours / 24;
      // While no moment has passed, the status stays and a later pass looks again; once a rule
      // fires, the new status closes the task to the rules still ahead.
      if (notify < now) Add(task, finding, rule, notify, dueDate);
    }
  }

  void Add(TTaskData& task, const std::string& finding, const STaskNotification& rule,
           double notifyDate, double dueDate) {
    // The ID is drawn from the queue as it stands, so each event has to be in it before the next
    // is numbered.
    queue_.push_back(RuleEvent(task, rule, NextEventID(queue_), dueDate, notifyDate,
                               NonComplianceTexts(task, finding, dueDate)));
    datafolder::AppendStoreRecord(c_.files, c_.log, c_.paths.NotificationsFile,
                                  NonComplianceNotice(task, finding),
                                  datafolder::NewFile::kDeclared);
    // This text holds kNonCompliant, which makes later passes skip the task.
    task.Status = finding;
    // Into the backup of the last schedule delivered, not into the tasks.
    if (!c_.paths.ScheduleFile.empty())
      stores::WriteScheduleStatus(c_.files, c_.log, datafolder::DropInBackup(c_.paths.ScheduleFile),
                                  task.ProjectID, task.ScheduleID, finding);
  }

  Context& c_;
  std::vector<SEvent>& queue_;
};

}  // namespace

// Returns the events added, not the tasks found: a task with two passed rules counts twice.
int CheckCompliance(Context& c, std::vector<TTaskData>& tasks, std::vector<SEvent>& queue) {
  const size_t queued = queue.size();
  ComplianceCheck check(c, queue);
  size_t done = 0;
  for (TTaskData& task : tasks) {
    TaskMoved(c, ++done);
    if (task.Status.find(kNonCompliant) != std::string::npos) continue;
    if (task.Reoccurring)
      check.Recurring(task);
    else
      check.Single(task);
  }
  // The last step of the tick to ask for rules.
  ReportLeftovers(c, tasks.size());
  return static_cast<int>(queue.size() - queued);
}

}  // namespace scheduling
