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
      entries_(datafolder::LoadLedger(files, path_)) {}

bool IntakeLedger::Has(const std::string& entry) const {
  return std::find(entries_.begin(), entries_.end(), entry) != entries_.end();
}

bool IntakeLedger::Add(const std::string& entry) {
  entries_.push_back(entry);
  return datafolder::NoteLedgerEntry(files_, path_, entry);
}

bool IntakeLedger::Forget(const std::string& prefix) {
  auto gone = std::remove_if(entries_.begin(), entries_.end(), [&](const std::string& e) {
    return e.compare(0, prefix.size(), prefix) == 0;
  });
  if (gone == entries_.end()) return true;
  entries_.erase(gone, entries_.end());
  return datafolder::RewriteLedger(files_, path_, entries_);
}

}  // namespace intake
