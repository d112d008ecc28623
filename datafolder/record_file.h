// The service's record files (histories, notices, internal messages, dead
// letters): a declaration line, then records appended one at a time.
#pragma once

#include <cstdint>
#include <string>

#include "datafolder/service_log.h"
#include "platform/file_system.h"

namespace datafolder {

// What a file made by an append starts with. The notices, internal
// messages and dead letters start with the declaration line; the history
// files are bare records from their first byte, as the tools that read
// them expect.
enum class NewFile { kDeclared, kBare };

// What was in the file before an append, for a caller that may take the
// append back: its size, or kMadeByAppend. Left as it was when the file
// could not be opened.
inline constexpr std::int64_t kMadeByAppend = -1;

// Appends one record with one write call, so a crash never leaves half of
// it behind. `before` may be null. Durability::Now puts the record on disk
// (a new file's folder entry too) before it returns: for a record a ledger
// entry written next says is there, which a crash of the machine must not
// take back. Later leaves it to the store's sync before the servers delete.
platform::Status AppendRecord(platform::FileSystem& files, const std::string& path,
                              const std::string& record, NewFile newFile,
                              std::int64_t* before = nullptr,
                              platform::Durability durability = platform::Durability::Later);

// AppendRecord with the store's one policy for a failed append: logged
// once, saying `consequence` when there is one, until an append to that
// file goes through again. False when it failed.
bool AppendStoreRecord(platform::FileSystem& files, ServiceLog& log, const std::string& path,
                       const std::string& record, NewFile newFile,
                       const std::string& consequence = "", std::int64_t* before = nullptr,
                       Counting counting = Counting::kByLog,
                       platform::Durability durability = platform::Durability::Later);

}  // namespace datafolder
