// The service's record files (histories, notices, internal messages, dead
// letters): a declaration line, then records appended one at a time.
#pragma once

#include <string>

#include "platform/file_system.h"

namespace datafolder {

// Appends one record with one write call, so a crash never leaves half of
// it behind; a file made by this append gets the declaration line first.
platform::Status AppendRecord(platform::FileSystem& files, const std::string& path,
                              const std::string& record, bool* created = nullptr);

}  // namespace datafolder
