// The notification history is read back record by record from a file in the
// shared store. A record laid out as the service writes it is read from its
// bytes, any other through the XML reader: on any bytes both reads must give
// the same records and set aside the same stretches.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "stores/notification_history_file.h"
#include "stores/record_scan.h"

namespace {

struct Answers {
  std::vector<std::string> records;
  std::vector<datafolder::ByteRange> bad;
  size_t count = 0;
};

Answers Scan(const std::string& text, bool byFields) {
  const std::string path = "Notification_History.xml";
  platform::BytesFile file(path, text);
  Answers out;
  auto take = [&](const SAMPLESPACE::SEvent& record) {
    std::string fields;
    for (int f = 0; f <= static_cast<int>(stores::EventField::FieldSendMethod); ++f)
      fields += stores::EventFieldText(record, static_cast<stores::EventField>(f)) + '\n';
    out.records.push_back(fields);
  };
  const stores::RecordScan scan =
      byFields ? stores::ScanRecords(file, "History", stores::kHistoryFields, take)
               : stores::ScanRecords(
                     file, "History",
                     [](const KOVAXmlParser::Element& element, SAMPLESPACE::SEvent& working) {
                       stores::ReadEventElements(element, stores::kHistoryFields, working);
                     },
                     take);
  out.bad = scan.bad;
  out.count = scan.records;
  return out;
}

bool Same(const std::vector<datafolder::ByteRange>& a,
          const std::vector<datafolder::ByteRange>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].begin != b[i].begin || a[i].end != b[i].end) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Answers fields = Scan(text, true);
  const Answers xml = Scan(text, false);
  if (fields.records != xml.records || fields.count != xml.count || !Same(fields.bad, xml.bad))
    std::abort();
  return 0;
}
