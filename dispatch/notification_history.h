// The notification history: one record per dispatch's first e-mail or SMS
// outcome and per internal message, kept in memory by the service and
// appended to the history file.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "dispatch/context.h"
#include "records/records.h"
#include "stores/context.h"

namespace dispatch {

// Appends `record` to the history file as the record numbered `historyID`.
void WriteNotificationHistory(const stores::Context& ctx, const SAMPLESPACE::SEvent& record,
                              size_t historyID);

// Writes `record` as the next record of the dispatch `d`, and hands it back
// in d.record for the history in memory.
void Record(const stores::Context& ctx, Delivering& d, const SAMPLESPACE::SEvent& record);

// Records the dispatch's event with `result` as its own record, when that
// is still to be written.
void RecordOutcome(const stores::Context& ctx, Delivering& d, const std::string& result);

// Hands `take` the records of the history file that can be read, in order.
// Records that cannot be read are skipped, and their bytes leave the file
// for a ".bad-" file beside it: the file is copied without them, so every
// record kept stays as it was written, and HistoryIDs go on from the count
// of the records kept.
void ReadNotificationHistory(const stores::Context& ctx,
                             const std::function<void(const SAMPLESPACE::SEvent&)>& take);

}  // namespace dispatch
