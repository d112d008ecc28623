// The scheduling steps of a tick: "Sample Required" events from recurring
// tasks, non-compliance findings, and the delivery of due events. Each takes
// the lists it works on and returns what it did; the caller saves the queue.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/context.h"
#include "dispatch/delivery.h"
#include "dispatch/dispatch.h"
#include "platform/progress.h"
#include "records/records.h"
#include "scheduling/dead_letters.h"
#include "scheduling/event_index.h"
#include "scheduling/notification_history.h"
#include "scheduling/series_dates.h"
#include "stores/context.h"
#include "stores/delivery_ledger.h"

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
  stores::DeliveryLedger delivered;
};

// What every step works with: the store, the history in memory (which the
// queue's deliveries add their records to) and the scheduling's memory.
struct Context : stores::Context {
  NotificationHistory& history;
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

// Starts the dispatch of one due event, given what earlier attempts did.
using StartDispatch = std::function<dispatch::EventDispatch(const SAMPLESPACE::SEvent&,
                                                            const dispatch::DeliveryMemory&)>;

// Delivers the due events of `queue`, which keeps those that wait, through
// a dispatch on `dispatchContext` each, numbered after the records of c.history. Each
// route taken is noted in the delivery ledger before the next is taken.
// `saveQueue` writes the queue's mirror (false when it cannot), `moved` hears
// of each event looked at. Returns the notifications that went out, and as
// failures the refused deliveries and the messages that did not go out.
dispatch::Tally ProcessQueue(Context& c, std::vector<SAMPLESPACE::SEvent>& queue,
                             const dispatch::Context& dispatchContext,
                             const std::function<bool()>& saveQueue,
                             const std::function<void(std::int64_t)>& moved);
// The same with the dispatches `start` starts (tests start ones that fail).
dispatch::Tally ProcessQueue(Context& c, std::vector<SAMPLESPACE::SEvent>& queue,
                             const StartDispatch& start, const std::function<bool()>& saveQueue,
                             const std::function<void(std::int64_t)>& moved);

// The delivery ledger, opened on first use.
stores::DeliveryLedger& OpenLedger(Context& c);
// Logs, once, a ledger entry that could not be written.
void LedgerWritten(Context& c, bool written);

}  // namespace scheduling
