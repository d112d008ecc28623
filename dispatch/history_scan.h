// The notification history read back record by record. A record runs from
// a line that opens a History element to the next such line, and each is
// read on its own: one that cannot be read (broken XML, a number that does
// not convert, an element left open) costs only itself, and the read picks
// up again at the next record line. One pass over the file hands the
// records that can be read to the caller, in file order, for whatever it
// builds of them.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "datafolder/bad_records.h"
#include "platform/file_system.h"
#include "records/records.h"

namespace dispatch {

struct HistoryScan {
  size_t records = 0;                      // handed over
  std::vector<datafolder::ByteRange> bad;  // the stretches that cannot be read, apart
  platform::Status status;                 // not ok: the file could not be read to its end
};

// One working record serves all elements: a field an element leaves out
// keeps the value of the record before it, and HistoryID is not read.
HistoryScan ScanHistory(platform::ReadableFile& file,
                        const std::function<void(const SAMPLESPACE::SEvent&)>& take);

}  // namespace dispatch
