// Repair of a record file whose last append was cut short. The history
// files, the notices and the internal messages are appended one record at a
// time; a service killed in the middle of an append leaves the start of a
// record at the end of the file, and a reader that meets it reads nothing of
// the file, so the next start would take the history for empty.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "datafolder/service_log.h"
#include "platform/file_system.h"

namespace datafolder {

// Where the torn tail of a record file begins in `text`, the file or its
// end from some byte on; npos when the text ends with a complete record
// (or blanks after it). A record starts on a line of its own with "<" and
// a name (record files escape "<" in values, so no value starts such a
// line); it is complete once its top-level element is closed.
size_t TornTailStart(std::string_view text);

// Cuts a torn tail off the record file at `path`, back to the end of its
// last complete record; the bytes cut off are kept in "<path>.bad-" plus
// the moment as yyyymmdd-hhmmss beside it. Returns what was done, for the
// log; empty when the file is missing or sound. `*keptIn` is the ".bad-"
// file once it holds the bytes.
std::string RepairTornTail(platform::FileSystem& files, const std::string& path, double now,
                           std::string* keptIn = nullptr);

// Repairs each of `paths` so, and names each repair once in the log, with
// the file the bytes cut off are kept in.
void RepairTornTails(platform::FileSystem& files, ServiceLog& log,
                     const std::vector<std::string>& paths, double now);

}  // namespace datafolder
