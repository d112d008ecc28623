#include <exception>

#include "platform/convert.h"
#include "service/data_manager.h"
#include "stores/fields.h"
#include "xml/xml_parser.h"

namespace {

// The fields a History element gives back; HistoryID is not read.
const char* const kHistoryFields[] = {
    "ProjectID", "ScheduleID", "TaskName", "EventID", "Event",
    "EventDate", "Method",     "Personnel", "Message", "Result",
};

}  // namespace

// Replaces History with the records of the history file. The file only
// grows, so it is read element by element and each element is freed as soon
// as its record is taken. One working record serves all elements: a field
// an element leaves out keeps the previous element's value. A number that
// does not convert ends the records there; a malformed file gives none, as
// it always did when the file was parsed whole before its records were taken.
void TKarrowinDataManager::ReadNotificationHistory() {
  Schedule.History.clear();
  std::vector<SAMPLESPACE::SEvent> records;
  SAMPLESPACE::SEvent working;
  bool ended = false;
  try {
    std::unique_ptr<platform::ReadableFile> file;
    if (!OpenStoreFile(NotificationHistoryFile, &file)) return;
    KOVAXmlParser doc;
    doc.LoadEach(*file, [&](const KOVAXmlParser::Element& element) {
      if (ended || element.GetName() != "History") return;
      try {
        for (const char* field : kHistoryFields) {
          int at = element.FindChild(field);
          if (at >= 0) stores::SetEventField(working, field, element.GetChild(at)->GetText());
        }
      } catch (const platform::ConvertError&) {
        ended = true;
        return;
      }
      records.push_back(working);
    });
  } catch (const std::exception&) {
    records.clear();
  }
  Schedule.History = std::move(records);
}
