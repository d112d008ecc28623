// The scheduling steps of a tick: "Sample Required" events from recurring
// tasks, non-compliance findings, and the delivery of due events. Each takes
// the lists it works on and returns what it did; the caller saves the queue.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/prefs.h"
#include "datafolder/data_folder.h"
#include "datafolder/service_log.h"
#include "dispatch/delivery.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/progress.h"
#include "records/records.h"
#include "scheduling/dead_letters.h"
#include "scheduling/delivery_ledger.h"
#include "scheduling/event_index.h"
#include "scheduling/notification_history.h"
#include "scheduling/series_dates.h"

namespace scheduling {

// What the scheduling steps keep between ticks. None of it is data of its
// own: the rule answers are recomputed each day, the indexes follow the
// lists and the dead-letter file, and the delivery ledger holds only what
// the queue files do not show yet.
struct Memory {
  SeriesCache series;
  // What this tick's recurrence walks may still spend: RaiseRequiredEvents
  // starts each tick's allowance, CheckCompliance after it spends the rest.
  TickSteps steps;
  long tickStepBudget = kTickStepBudget;
  long probeSteps = kProbeSteps;
  QueueIndex queue;
  // The required dates the dead letters hold, and the version of the file
  // they were read from (none before the first read).
  DeadLetterIndex deadLetters;
  std::optional<FileVersion> deadLetterVersion;
  // What deliveries did that the queue files do not show: the retry memory
  // of events that wait, on disk.
  DeliveryLedger delivered;
};

// What every step works with.
struct Context {
  const config::SPrefs& prefs;
  const datafolder::StorePaths& paths;
  platform::Clock& clock;
  platform::FileSystem& files;
  datafolder::ServiceLog& log;
  const NotificationHistory& history;
  Memory& memory;
  // Hears that the work moves (see platform/progress.h); may be empty.
  platform::Progress progress = {};
};

// Queues the "Sample Required" events due of the recurring tasks; returns
// how many. Starts the tick's recurrence steps (Memory::steps), taking the
// rules the last tick left over first.
int RaiseRequiredEvents(Context& c, const std::vector<SAMPLESPACE::TTaskData>& tasks,
                        std::vector<SAMPLESPACE::SEvent>& queue);

// Queues the non-compliance events of the tasks' findings, noting each in
// the notices file and the task's status; returns how many. A task whose
// rule the tick's steps could not afford is judged in a later tick.
int CheckCompliance(Context& c, std::vector<SAMPLESPACE::TTaskData>& tasks,
                    std::vector<SAMPLESPACE::SEvent>& queue);

// Delivers one due event, given what earlier attempts did.
using Dispatch = std::function<dispatch::DispatchOutcome(const SAMPLESPACE::SEvent&,
                                                         const dispatch::DeliveryMemory&)>;

// Delivers the due events of `queue`, which keeps those that wait.
// `saveQueue` writes the queue's mirror (false when it cannot), `moved` hears
// of each event looked at. Returns the number of failed deliveries.
int ProcessQueue(Context& c, std::vector<SAMPLESPACE::SEvent>& queue, const Dispatch& dispatch,
                 const std::function<bool()>& saveQueue,
                 const std::function<void(std::int64_t)>& moved);

// The delivery ledger, opened on first use.
DeliveryLedger& OpenLedger(Context& c);
// Logs, once, a ledger entry that could not be written.
void LedgerWritten(Context& c, bool written);

}  // namespace scheduling
