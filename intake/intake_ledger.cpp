#include "intake/intake_ledger.h"

#include <algorithm>

#include "datafolder/ledger.h"
#include "platform/digest.h"

namespace intake {

std::string IntakeLedgerFile(const std::string& datastoreDir) {
  return datastoreDir + "/Service/Intake_Ledger.txt";
}

std::string MailEntry(const std::string& uidl, const std::string& rawMessage) {
  return kMailEntries + uidl + "\t" + platform::Sha256Hex(rawMessage);
}

std::string FtpEntries(const std::string& localFolder) { return "ftp\t" + localFolder; }

std::string FtpEntry(platform::FileSystem& files, const std::string& localFolder,
                     const std::string& name, const std::string& localPath) {
  std::unique_ptr<platform::ReadableFile> file;
  if (!files.OpenForReading(localPath, &file).ok()) return "";
  std::optional<std::string> digest = platform::FileSha256Hex(*file);
  if (!digest) return "";
  return FtpEntries(localFolder) + name + "\t" + std::to_string(file->size()) + "\t" + *digest;
}

IntakeLedger::IntakeLedger(platform::FileSystem& files, const std::string& datastoreDir)
    : files_(files),
      path_(IntakeLedgerFile(datastoreDir)),
      entries_(datafolder::LoadLedger(files, path_)),
      index_(entries_.begin(), entries_.end()) {}

bool IntakeLedger::Has(const std::string& entry) const {
  return index_.count(entry) != 0;
}

bool IntakeLedger::Add(const std::string& entry) {
  entries_.push_back(entry);
  index_.insert(entry);
  return datafolder::NoteLedgerEntry(files_, path_, entry);
}

template <class Gone>
Dropped IntakeLedger::Drop(Gone gone) {
  auto kept = std::remove_if(entries_.begin(), entries_.end(), gone);
  if (kept == entries_.end()) return Dropped::Nothing;
  entries_.erase(kept, entries_.end());
  index_ = std::unordered_set<std::string>(entries_.begin(), entries_.end());
  return datafolder::RewriteLedger(files_, path_, entries_) ? Dropped::Rewritten
                                                            : Dropped::Failed;
}

Dropped IntakeLedger::Forget(const std::string& prefix) {
  return Drop([&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
}

namespace {

// The file name of an ftp entry of `localFolder`; empty for other entries.
std::string FtpEntryName(const std::string& entry, const std::string& localFolder) {
  const std::string prefix = FtpEntries(localFolder);
  if (entry.compare(0, prefix.size(), prefix) != 0) return "";
  return entry.substr(prefix.size(), entry.find('\t', prefix.size()) - prefix.size());
}

bool Holds(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

Dropped IntakeLedger::ForgetFtpFiles(const std::string& localFolder,
                                     const std::vector<std::string>& names) {
  return Drop([&](const std::string& e) {
    const std::string name = FtpEntryName(e, localFolder);
    return !name.empty() && Holds(names, name);
  });
}

Dropped IntakeLedger::ForgetUnlistedFtpFiles(const std::string& localFolder,
                                             const std::vector<std::string>& listed) {
  return Drop([&](const std::string& e) {
    const std::string name = FtpEntryName(e, localFolder);
    return !name.empty() && !Holds(listed, name);
  });
}

}  // namespace intake
