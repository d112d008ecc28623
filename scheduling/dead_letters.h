// The dead-letter file (Backups/DeadLetters.xml) read back for the required
// dates its "Sample Required" events hold. Operators edit the file and a
// requeue rewrites it, so the read is tolerant: a record that cannot be read
// is skipped, the others still count, and the file is left as it is.
#pragma once

#include <cstdint>
#include <vector>

#include "datafolder/bad_records.h"
#include "platform/file_system.h"
#include "scheduling/event_index.h"

namespace scheduling {

struct DeadLetterRead {
  DeadLetterIndex blocked;
  size_t letters = 0;                      // records read
  std::vector<datafolder::ByteRange> bad;  // the stretches skipped
  platform::Status status;                 // not ok: the file could not be read to its end
};

DeadLetterRead ReadDeadLetters(platform::ReadableFile& file);

// What a file was when it was read, to read it again only once it changed:
// the service appends to it, an operator's edit changes its size, and a
// rewrite replaces it by another file. A missing file is the empty version.
struct FileVersion {
  platform::FileId id;
  std::uint64_t size = 0;
  bool operator==(const FileVersion&) const = default;
};

}  // namespace scheduling
