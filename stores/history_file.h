// The notification history file: one History element per delivered
// notification, appended the moment it is made.
#pragma once

#include <cstddef>
#include <string>

#include "records/records.h"

namespace stores {

// The bytes of one History element; `historyId` is the number of records
// once this one is counted.
std::string HistoryRecordText(const SAMPLESPACE::SEvent& record, size_t historyId);

}  // namespace stores
