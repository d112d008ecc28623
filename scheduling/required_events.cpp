// "Sample Required" events of recurring tasks, and the per-day answers of
// their recurrence rules shared with compliance checking.
#include "intake/timing.h"
#include "platform/convert.h"
#include "platform/datetime.h"
#include "scheduling/event_names.h"
#include "scheduling/delivery_retry.h"
#include "scheduling/messages.h"
#include "scheduling/scheduling_memory.h"

using SAMPLESPACE::SEvent;
using SAMPLESPACE::STaskNotification;
using SAMPLESPACE::TTaskData;

TKarrowinDataManager::SchedulingMemory& TKarrowinDataManager::Scheduling() {
  if (!schedulingMemory) schedulingMemory = std::make_shared<SchedulingMemory>();
  return *schedulingMemory;
}

bool TKarrowinDataManager::TaskSeriesDates(const TTaskData& task, double& required,
                                           double& due) {
  const double today = Clock.Today();
  const scheduling::SeriesCache::Entry& entry =
      Scheduling().series.Get(task.Reoccurrence, task.StartDate, today, today - Prefs.DayMargin);
  if (!entry.ok) {
    ReportProblem("error", "rule:" + task.ProjectID + ":" + std::to_string(task.ScheduleID),
                  "Recurrence rule of task " + task.TaskName + " (ProjectID " + task.ProjectID +
                      ", ScheduleID " + std::to_string(task.ScheduleID) +
                      ") cannot be read: " + entry.error + "; the task is skipped");
    return false;
  }
  required = entry.dates.required;
  due = entry.dates.due;
  return true;
}

void TKarrowinDataManager::ReportBadTiming(const TTaskData& task, const STaskNotification& rule) {
  ReportProblem("error",
                "timing:" + task.ProjectID + ":" + std::to_string(task.ScheduleID) + ":" +
                    rule.Event + ":" + rule.Timing,
                "Timing \"" + rule.Timing + "\" of the " + rule.Event + " rule of task " +
                    task.TaskName + " (ProjectID " + task.ProjectID + ", ScheduleID " +
                    std::to_string(task.ScheduleID) + ") is not a number; the rule is skipped");
}

// A "Sample Required" event given up on blocks its required date as its
// history record would: raised again, it would fail again, and add a dead
// letter every tick. Taking the record out of the file (or a requeue, which
// rewrites it) lifts the block, so the file is read again whenever it is
// not the file last read: a look at its size and identity each tick, and a
// read only after a change.
void TKarrowinDataManager::CatchUpDeadLetters() {
  SchedulingMemory& memory = Scheduling();
  const std::string path = scheduling::DeadLetterFile(Prefs.DatastoreDir);
  const std::string key = "deadletters-read:" + path;
  std::unique_ptr<platform::ReadableFile> file;
  const platform::Status opened = Files.OpenForReading(path, &file);
  if (!opened.ok() && !opened.missing()) {
    // What was known stays known: a file that cannot be read lifts nothing.
    ReportProblem("error", key,
                  "Cannot read " + path + " (" + opened.reason() +
                      "); the dead letters last read keep blocking their required dates");
    return;
  }
  const scheduling::FileVersion version =
      file ? scheduling::FileVersion{file->id(), file->size()} : scheduling::FileVersion{};
  if (memory.deadLetterVersion == version) return;
  scheduling::DeadLetterRead read;
  if (file) read = scheduling::ReadDeadLetters(*file);
  if (!read.status.ok()) {
    ReportProblem("error", key,
                  "Cannot read " + path + " to its end (" + read.status.reason() +
                      "); the dead letters last read keep blocking their required dates");
    return;
  }
  ClearProblem(key);
  memory.deadLetters = std::move(read.blocked);
  memory.deadLetterVersion = version;
  if (read.bad.empty()) {
    ClearProblem("deadletters-bad:" + path);
    return;
  }
  std::string stretches;
  for (const datafolder::ByteRange& range : read.bad)
    stretches += (stretches.empty() ? "" : ", ") + std::to_string(range.begin) + "-" +
                 std::to_string(range.end);
  ReportProblem("error", "deadletters-bad:" + path,
                "Records of " + path + " cannot be read (bytes " + stretches +
                    ") and are skipped; the file is left as it is");
}

void TKarrowinDataManager::RaiseRequiredEvents() {
  SchedulingMemory& memory = Scheduling();
  CatchUpDeadLetters();
  memory.queue.Rebuild(Schedule.Events);
  int raised = 0;
  for (const TTaskData& task : Tasks) {
    if (!task.Reoccurring) continue;
    for (const STaskNotification& rule : task.Notifications) {
      if (rule.Event != scheduling::kSampleRequired) continue;
      // One waiting event per task, whichever rule raised it.
      if (memory.queue.HasRequired(task.ProjectID, task.ScheduleID)) continue;
      double required = 0, due = 0;
      if (!TaskSeriesDates(task, required, due)) continue;
      const std::string requiredText = platform::DateText(required);
      if (History.HasRequiredDate(task.ProjectID, task.ScheduleID, requiredText) ||
          memory.deadLetters.HasRequiredDate(task.ProjectID, task.ScheduleID, requiredText))
        continue;
      double notify = 0;
      try {
        notify = intake::NotifyDateFromTiming(required, rule.Timing);
      } catch (const platform::ConvertError&) {
        ReportBadTiming(task, rule);
        continue;
      }
      SEvent event = scheduling::RuleEvent(task, rule, scheduling::NextEventID(Schedule.Events),
                                           required, notify,
                                           scheduling::RequiredTexts(task, required));
      memory.queue.Add(event);
      Schedule.Events.push_back(std::move(event));
      ++raised;
    }
  }
  if (raised == 0) return;
  lastTick.eventsRaised += raised;
  SaveQueueMirror();
}
