// The intake ledger (Service/Intake_Ledger.txt): the reports handled whose
// removal from their server is not yet confirmed. A message is deleted on
// the POP3 server only when the session ends with QUIT, and a report file
// is deleted on the FTP server only after it was processed; a service that
// dies in between finds the report on its server again after the restart,
// and the ledger says that only the removal is still due.
//
// Entries, one a line, fields separated by a tab:
//   pop <UIDL> <SHA-256 of the message>
//   ftp <local folder and file name> <size> <SHA-256 of the file>
// The digest tells a report from a later one under the same name or UIDL.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/file_system.h"

namespace intake {

std::string IntakeLedgerFile(const std::string& datastoreDir);

std::string MailEntry(const std::string& uidl, const std::string& rawMessage);
// Empty when the local file cannot be read.
std::string FtpEntry(platform::FileSystem& files, const std::string& localFolder,
                     const std::string& name, const std::string& localPath);
inline constexpr const char* kMailEntries = "pop\t";
std::string FtpEntries(const std::string& localFolder);

// What dropping entries did to the ledger file.
enum class Dropped { Nothing, Rewritten, Failed };

class IntakeLedger {
 public:
  IntakeLedger(platform::FileSystem& files, const std::string& datastoreDir);
  bool Has(const std::string& entry) const;
  // Written at once (a killed service finds it after its restart); false
  // when it could not be. On disk, so that it also outlives a crash of the
  // machine, once the service syncs the store before the server removes
  // the reports.
  bool Add(const std::string& entry);
  // Drops the entries that start with `prefix`, once their reports are gone
  // from the server.
  Dropped Forget(const std::string& prefix);

  // Drops the entries of these files of `localFolder`, deleted on the
  // server: a later upload of the same name and bytes is a new report.
  Dropped ForgetFtpFiles(const std::string& localFolder, const std::vector<std::string>& names);
  // Drops the entries of the files of `localFolder` that the server no
  // longer lists, whatever stopped the pass that should have dropped them.
  Dropped ForgetUnlistedFtpFiles(const std::string& localFolder,
                                 const std::vector<std::string>& listed);
  const std::string& path() const { return path_; }

 private:
  // Drops the entries for which `gone` holds, rewriting the file if any.
  template <class Gone>
  Dropped Drop(Gone gone);

  platform::FileSystem& files_;
  std::string path_;
  std::vector<std::string> entries_;  // in the file's order
  // The same entries, looked up once per report of a mailbox or folder.
  std::unordered_set<std::string> index_;
};

}  // namespace intake
