// The notification history file (Service/Notification_History.xml): one
// History element per dispatch's first e-mail or SMS outcome and per
// internal message, appended the moment it is made, and read back record
// by record at start (see stores/record_scan.h): a record that cannot be
// read costs only itself. What the service keeps of it in memory is
// scheduling::NotificationHistory's.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/file_system.h"
#include "records/records.h"
#include "stores/context.h"
#include "stores/record_scan.h"

namespace stores {

// The bytes of one History element; `historyId` is the number of records
// once this one is counted.
std::string HistoryRecordText(const SAMPLESPACE::SEvent& record, size_t historyId);

// Appends `record` to the history file as the record numbered `historyID`,
// on disk before it returns.
void WriteNotificationHistory(const Context& ctx, const SAMPLESPACE::SEvent& record,
                              size_t historyID);

using HistoryScan = RecordScan;

// One working record serves all elements: a field an element leaves out
// keeps the value of the record before it, and HistoryID is not read.
HistoryScan ScanHistory(platform::ReadableFile& file,
                        const std::function<void(const SAMPLESPACE::SEvent&)>& take);

// Hands `take` the records of the history file that can be read, in order.
// Records that cannot be read are skipped, and their bytes leave the file
// for a ".bad-" file beside it: the file is copied without them, so every
// record kept stays as it was written, and HistoryIDs go on from the count
// of the records kept.
void ReadNotificationHistory(const Context& ctx,
                             const std::function<void(const SAMPLESPACE::SEvent&)>& take);

}  // namespace stores
