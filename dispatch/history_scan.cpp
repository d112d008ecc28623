#include "dispatch/history_scan.h"

#include "stores/fields.h"

namespace dispatch {
namespace {

// The fields a History element gives back.
const char* const kHistoryFields[] = {
    "ProjectID", "ScheduleID", "TaskName", "EventID", "Event",
    "EventDate", "Method",     "Personnel", "Message", "Result",
};

void ReadHistoryRecord(const KOVAXmlParser::Element& element, SAMPLESPACE::SEvent& working) {
  for (const char* field : kHistoryFields) {
    const int at = element.FindChild(field);
    if (at >= 0) stores::SetEventField(working, field, element.GetChild(at)->GetText());
  }
}

}  // namespace

HistoryScan ScanHistory(platform::ReadableFile& file,
                        const std::function<void(const SAMPLESPACE::SEvent&)>& take) {
  return stores::ScanRecords(file, "History", ReadHistoryRecord, take);
}

}  // namespace dispatch
