#include "scheduling/dead_letters.h"

#include "stores/queue_file.h"
#include "stores/record_scan.h"

namespace scheduling {

// Each record is read on its own, in the queue file's layout.
DeadLetterRead ReadDeadLetters(platform::ReadableFile& file) {
  DeadLetterRead read;
  const stores::RecordScan scan =
      stores::ScanRecords(file, "Event", stores::ReadQueueEvent,
                          [&](const SAMPLESPACE::SEvent& letter) { read.blocked.Add(letter); });
  read.letters = scan.records;
  read.bad = scan.bad;
  read.status = scan.status;
  return read;
}

}  // namespace scheduling
