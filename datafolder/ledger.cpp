#include "datafolder/ledger.h"

#include "platform/files.h"

namespace datafolder {

std::vector<std::string> LoadLedger(const std::string& path) {
  std::vector<std::string> entries;
  std::optional<std::string> bytes = platform::ReadFile(path);
  if (!bytes) return entries;
  size_t complete = bytes->rfind('\n');
  complete = complete == std::string::npos ? 0 : complete + 1;
  if (complete < bytes->size()) platform::TruncateFile(path, complete);
  for (size_t start = 0; start < complete;) {
    size_t end = bytes->find('\n', start);
    if (end > start) entries.push_back(bytes->substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

bool AppendLedgerEntry(const std::string& path, const std::string& entry) {
  return platform::AppendToFileSynced(path, entry + "\n");
}

bool NoteLedgerEntry(const std::string& path, const std::string& entry) {
  return platform::AppendToFile(path, entry + "\n");
}

bool SyncLedger(const std::string& path) { return platform::SyncFile(path); }

bool RewriteLedger(const std::string& path, const std::vector<std::string>& entries) {
  if (entries.empty()) return platform::DeleteFile(path) || !platform::FileExists(path);
  std::string bytes;
  for (const std::string& entry : entries) bytes += entry + "\n";
  return platform::WriteFileAtomic(path, bytes);
}

}  // namespace datafolder
