// What a dispatch records in the notification history: one record for its
// first e-mail or SMS outcome and one per internal message, each appended
// to the history file (stores/notification_history_file.h) and handed back
// for the history in memory.
#pragma once

#include <cstddef>
#include <string>

#include "dispatch/context.h"
#include "records/records.h"
#include "stores/context.h"

namespace dispatch {

// Writes `record` as the next record of the dispatch `d`, and hands it back
// in d.record for the history in memory.
void Record(const stores::Context& ctx, Delivering& d, const SAMPLESPACE::SEvent& record);

// Records the dispatch's event with `result` as its own record, when that
// is still to be written.
void RecordOutcome(const stores::Context& ctx, Delivering& d, const std::string& result);

}  // namespace dispatch
