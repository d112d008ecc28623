/*
 * Keeps ledgers as plain lines ended by a line feed. LoadLedger repairs the file as well as
 * reading it, so it has to run before the first append after a restart: the append functions write
 * at the end without looking at what is there.
 */
#include "datafolder/ledger.h"

namespace datafolder {

std::vector<std::string> LoadLedger(platform::FileSystem& files, const std::string& path) {
  std::vector<std::string> entries;
  std::string bytes;
  if (!files.ReadFile(path, &bytes).ok()) return entries;
  size_t complete = bytes.rfind('\n');
  // With "ab\ncd" the last line feed is at 2, so complete is 3 and "cd" is cut off; without a line
  // feed it is 0.
  complete = complete == std::string::npos ? 0 : complete + 1;
  if (complete < bytes.size()) files.Truncate(path, complete);
  for (size_t start = 0; start < complete;) {
    size_t end = bytes.find('\n', start);
    // An empty line gives no entry.
    if (end > start) entries.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

bool AppendLedgerEntry(platform::FileSystem& files, const std::string& path,
                       const std::string& entry) {
  return files.AppendToFileSynced(path, entry + "\n").ok();
}

bool NoteLedgerEntry(platform::FileSystem& files, const std::string& path,
                     const std::string& entry) {
  return files.AppendToFile(path, entry + "\n").ok();
}

bool RewriteLedger(platform::FileSystem& files, const std::string& path,
                   const std::vector<std::string>& entries) {
  if (entries.empty()) {
    platform::Status s = files.Remove(path);
    return s.ok() || s.missing();
  }
  std::string bytes;
  for (const std::string& entry : entries) bytes += entry + "\n";
  return files.WriteFileAtomic(path, bytes).ok();
}

}  // namespace datafolder
