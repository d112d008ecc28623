// Record files (the notification history, the dead letters) read back
// record by record. A record runs from a line that opens its element to the
// next such line, and each is read on its own: one that cannot be read
// (broken XML, a number that does not convert, an element left open) costs
// only itself, and the read picks up again at the next record line. One
// pass over the file hands the records that can be read to the caller, in
// file order, for whatever it builds of them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "datafolder/bad_records.h"
#include "platform/file_system.h"
#include "records/records.h"
#include "stores/event_fields.h"
#include "xml/xml_parser.h"

namespace stores {

struct RecordScan {
  size_t records = 0;                      // handed over
  size_t laid_out = 0;                     // of them, read without the XML reader
  std::vector<datafolder::ByteRange> bad;  // the stretches that cannot be read, apart
  platform::Status status;                 // not ok: the file could not be read to its end
};

// Fills `working` from one record element: it holds the record read before
// (empty before the first), for files whose records leave out what did not
// change. Throws platform::ConvertError for a field that does not convert.
using RecordReader =
    std::function<void(const KOVAXmlParser::Element& element, SAMPLESPACE::SEvent& working)>;

// The top-level elements named `name` (other elements are passed over).
RecordScan ScanRecords(platform::ReadableFile& file, const std::string& name,
                       const RecordReader& read,
                       const std::function<void(const SAMPLESPACE::SEvent&)>& take);

// The same for records whose fields are `fields`, read as ReadEventElements
// reads them. A record laid out exactly as the record writers write it (its
// element's line, one "\t<Name>value</Name>" line per field, its end line,
// each line begun with CR LF) is read straight from its bytes, with the
// answers the XML reader gives; any other is left to the XML reader.
RecordScan ScanRecords(platform::ReadableFile& file, const std::string& name, EventFields fields,
                       const std::function<void(const SAMPLESPACE::SEvent&)>& take);

}  // namespace stores
