// The notification history read back record by record (see
// stores/record_scan.h): a record that cannot be read costs only itself.
#pragma once

#include <functional>

#include "platform/file_system.h"
#include "records/records.h"
#include "stores/record_scan.h"

namespace dispatch {

using HistoryScan = stores::RecordScan;

// One working record serves all elements: a field an element leaves out
// keeps the value of the record before it, and HistoryID is not read.
HistoryScan ScanHistory(platform::ReadableFile& file,
                        const std::function<void(const SAMPLESPACE::SEvent&)>& take);

}  // namespace dispatch
