// Ledgers: small text files of the service's own, one entry per line, that
// record a step before the step that cannot be taken back (deleting a
// message on its server, a report's file on the FTP server, an event from
// the queue), so that a service killed in between knows after its restart
// what it had already done.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace datafolder {

// The entries of a ledger file; none when it is missing. A last line cut
// short by a crash is not an entry: it is cut off the file here, so the
// next entry starts on a line of its own.
std::vector<std::string> LoadLedger(platform::FileSystem& files, const std::string& path);
// Appends one entry (a line without line breaks) and syncs it to disk
// before returning; false when it could not be written.
bool AppendLedgerEntry(platform::FileSystem& files, const std::string& path,
                       const std::string& entry);
// Appends one entry with one write call and leaves it to the caller to put
// it on disk (FileSystem::SyncAll): it outlives the process at once, a
// crash of the machine only once synced. For entries that many steps note
// before one step that cannot be taken back (a POP3 session's QUIT).
bool NoteLedgerEntry(platform::FileSystem& files, const std::string& path,
                     const std::string& entry);
// Replaces the ledger by these entries at once; no entries: no file.
bool RewriteLedger(platform::FileSystem& files, const std::string& path,
                   const std::vector<std::string>& entries);

}  // namespace datafolder
