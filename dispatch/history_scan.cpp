/*
 * Runs the stores' general record scan with the "History" name and field table, passing records to
 * `take`.
 */
#include "dispatch/history_scan.h"

#include "stores/history_file.h"

namespace dispatch {

HistoryScan ScanHistory(platform::ReadableFile& file,
                        const std::function<void(const SAMPLESPACE::SEvent&)>& take) {
  return stores::ScanRecords(file, "History", stores::kHistoryFields, take);
}

}  // namespace dispatch
