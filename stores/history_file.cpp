/*
 * Builds the text of one History element in memory; appending it to the file is left to the
 * caller.
 */
#include "stores/history_file.h"

#include "stores/event_fields.h"
#include "xml/escape.h"

namespace stores {

std::string HistoryRecordText(const SAMPLESPACE::SEvent& record, size_t historyId) {
  return "\r\n<History>\n" + xml::ElementLine("\t", "HistoryID", std::to_string(historyId)) +
         EventElements(record, kHistoryFields) + "\r\n</History>\n";
}

}  // namespace stores
