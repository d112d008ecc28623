// Bytes of a record file that cannot be read are set aside, never lost:
// they go to a ".bad-" file beside it, and the file keeps the rest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace datafolder {

// Bytes [begin, end) of a file.
struct ByteRange {
  std::uint64_t begin = 0, end = 0;
};

// A name for bytes set aside from `path`, free so far: "<path>.bad-" and
// the moment as yyyymmdd-hhmmss, then "-2", "-3"... within one second.
std::string BadFilePath(platform::FileSystem& files, const std::string& path, double now);

// Copies the bytes in `bad` (ranges of the file at `path`, in order, apart)
// into a new ".bad-" file, then replaces the file by a copy of its other
// bytes; each file is written whole before it takes its name, and the
// bytes are copied from the file, never written anew. Returns what was
// done, for the log; `*keptIn` is the ".bad-" file once it holds them.
std::string SetAsideBadRecords(platform::FileSystem& files, const std::string& path,
                               const std::vector<ByteRange>& bad, double now,
                               std::string* keptIn = nullptr);

}  // namespace datafolder
