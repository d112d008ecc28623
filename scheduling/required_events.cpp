// "Sample Required" events of recurring tasks.
#include "datafolder/problem_kinds.h"
#include "datafolder/store_layout.h"
#include "platform/convert.h"
#include "platform/datetime.h"
#include "scheduling/delivery_retry.h"
#include "scheduling/event_names.h"
#include "scheduling/messages.h"
#include "scheduling/steps.h"
#include "scheduling/task_rules.h"
#include "scheduling/timing.h"

using SAMPLESPACE::SEvent;
using SAMPLESPACE::STaskNotification;
using SAMPLESPACE::TTaskData;

namespace scheduling {
namespace {

// A "Sample Required" event given up on blocks its required date as its
// history record would: raised again, it would fail again, and add a dead
// letter every tick. Taking the record out of the file (or a requeue, which
// rewrites it) lifts the block, so the file is read again whenever it is
// not the file last read: a look at its size and identity each tick, and a
// read only after a change.
void CatchUpDeadLetters(Context& c) {
  Memory& memory = c.memory;
  const std::string path = datafolder::DeadLetterFile(c.prefs.DatastoreDir);
  const std::string key = datafolder::problem::kDeadlettersRead.Key(path);
  std::unique_ptr<platform::ReadableFile> file;
  const platform::Status opened = c.files.OpenForReading(path, &file);
  if (!opened.ok() && !opened.missing()) {
    // What was known stays known: a file that cannot be read lifts nothing.
    c.log.ReportProblem("error", key,
                        "Cannot read " + path + " (" + opened.reason() +
                            "); the dead letters last read keep blocking their required dates");
    return;
  }
  const FileVersion version = file ? FileVersion{file->id(), file->size()} : FileVersion{};
  if (memory.deadLetterVersion == version) return;
  DeadLetterRead read;
  if (file) read = ReadDeadLetters(*file);
  if (!read.status.ok()) {
    c.log.ReportProblem("error", key,
                        "Cannot read " + path + " to its end (" + read.status.reason() +
                            "); the dead letters last read keep blocking their required dates");
    return;
  }
  c.log.ClearProblem(key);
  memory.deadLetters = std::move(read.blocked);
  memory.deadLetterVersion = version;
  if (read.bad.empty()) {
    c.log.ClearProblem(datafolder::problem::kDeadlettersBad.Key(path));
    return;
  }
  std::string stretches;
  for (const datafolder::ByteRange& range : read.bad)
    stretches += (stretches.empty() ? "" : ", ") + std::to_string(range.begin) + "-" +
                 std::to_string(range.end);
  c.log.ReportProblem("error", datafolder::problem::kDeadlettersBad.Key(path),
                      "Records of " + path + " cannot be read (bytes " + stretches +
                          ") and are skipped; the file is left as it is");
}

}  // namespace

int RaiseRequiredEvents(Context& c, const std::vector<TTaskData>& tasks,
                        std::vector<SEvent>& queue) {
  Memory& memory = c.memory;
  CatchUpDeadLetters(c);
  memory.queue.Rebuild(queue);
  StartTickSteps(c, tasks);
  int raised = 0;
  size_t done = 0;
  for (const TTaskData& task : tasks) {
    TaskMoved(c, ++done);
    if (!task.Reoccurring) continue;
    for (const STaskNotification& rule : task.Notifications) {
      if (rule.Event != kSampleRequired) continue;
      // One waiting event per task, whichever rule raised it.
      if (memory.queue.HasRequired(task.ProjectID, task.ScheduleID)) continue;
      double required = 0, due = 0;
      if (!TaskSeriesDates(c, task, required, due)) continue;
      const std::string requiredText = platform::DateText(required);
      if (c.history.HasRequiredDate(task.ProjectID, task.ScheduleID, requiredText) ||
          memory.deadLetters.HasRequiredDate(task.ProjectID, task.ScheduleID, requiredText))
        continue;
      double notify = 0;
      try {
        notify = NotifyDateFromTiming(required, rule.Timing);
      } catch (const platform::ConvertError&) {
        ReportBadTiming(c, task, rule);
        continue;
      }
      SEvent event = RuleEvent(task, rule, NextEventID(queue), required, notify,
                               RequiredTexts(task, required));
      memory.queue.Add(event);
      queue.push_back(std::move(event));
      ++raised;
    }
  }
  return raised;
}

}  // namespace scheduling
