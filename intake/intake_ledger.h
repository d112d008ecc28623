// The intake ledger (Service/Intake_Ledger.txt): the reports handled whose
// removal from their server is not yet confirmed. A message is deleted on
// the POP3 server only when the session ends with QUIT, and a report file
// is deleted on the FTP server only after it was processed; a service that
// dies in between finds the report on its server again after the restart,
// and the ledger says that only the removal is still due.
//
// It also keeps a report that kills the service from doing so at every
// start. Before a report's handlers run it is marked "being handled"; the
// mark ends when the handling does, whatever it found (the report's entry,
// or a "done" line when the report stays on its server). A mark that a
// start finds open means the process died while handling that report (a
// clean stop waits for the tick): the first time, the report is tried once
// more; the second time in a row it is kept aside, left on its server and
// skipped until a person releases it (--release).
//
// Lines, fields separated by a tab, each kind a line of its own:
//   pop <UIDL> <SHA-256 of the message>              handled
//   imap <UIDVALIDITY> <UID> <SHA-256> <processed|rejected>
//                         handled, and where it goes when it leaves the folder
//   ftp <local folder and file name> <size> <SHA-256 of the file>
//   handling <entry>      its handlers run (entry: a pop or ftp line above)
//   done <entry>          they ended without it being handled
//   died <entry>          the process died once while handling it
//   aside <entry>         it died twice in a row: kept aside
//   seen <local folder and file name> <size> <seconds since 1970>
//                         a listing without exact times showed the file at
//                         that size then; it is taken once a later listing,
//                         [FTP] SettleSeconds on, shows the same size
// The digest tells a report from a later one under the same name or UIDL,
// and an IMAP message handled before its folder's UIDVALIDITY changed.
// The mark of an imap entry is the entry without where it goes.
// Lines of other kinds are kept as they are.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "intake/settle.h"
#include "platform/file_system.h"

namespace intake {

std::string MailEntry(const std::string& uidl, const std::string& rawMessage);
// Empty when the local file cannot be read.
std::string FtpEntry(platform::FileSystem& files, const std::string& localFolder,
                     const std::string& name, const std::string& localPath);
inline constexpr const char* kMailEntries = "pop\t";
inline constexpr const char* kImapEntries = "imap\t";
// The mark of an IMAP message: an imap entry without where it goes.
std::string ImapEntry(std::uint32_t uidValidity, std::uint32_t uid, const std::string& rawMessage);
// What an imap entry holds; uid 0 for a line that is no imap entry.
struct ImapEntryFields {
  std::uint32_t uidValidity = 0, uid = 0;
  std::string digest;
  std::string handledAs;  // "processed", "rejected"; empty in a mark
};
ImapEntryFields ReadImapEntry(const std::string& entry);
// "<UIDVALIDITY>\t<UID>": a message of an IMAP folder, for as long as the
// folder's UIDVALIDITY stays.
std::string ImapKey(std::uint32_t uidValidity, std::uint32_t uid);
std::string FtpEntries(const std::string& localFolder);

// What dropping entries did to the ledger file.
enum class Dropped { Nothing, Rewritten, Failed };

// A report kept aside, as --status and --release name it.
struct AsideReport {
  std::string entry;
  std::string digest;  // the report's SHA-256
  std::string label;   // "the message of UIDL 17", "the FTP file ... (12 bytes)"
};
AsideReport DescribeEntry(const std::string& entry);
// --status reads no more of a ledger: the service keeps it to a few entries
// per report of a mailbox or folder.
inline constexpr std::uint64_t kLedgerShownLimit = std::uint64_t{16} * 1024 * 1024;
// The reports kept aside in a ledger file's text; a torn last line is none.
std::vector<AsideReport> AsideInLedger(const std::string& ledgerText);

class IntakeLedger {
 public:
  IntakeLedger(platform::FileSystem& files, const std::string& datastoreDir);
  bool Has(const std::string& entry) const;
  // Written at once (a killed service finds it after its restart); false
  // when it could not be. On disk, so that it also outlives a crash of the
  // machine, once the service syncs the store before the server removes
  // the reports. Ends the entry's mark.
  bool Add(const std::string& entry);
  // The same, with a word of how it was handled after the entry; the mark
  // that ends is the entry's.
  bool Add(const std::string& entry, const std::string& handledAs);
  // The handled entries that start with `prefix`, in the file's order.
  std::vector<std::string> Entries(const std::string& prefix) const;
  // Drops these handled entries, once their reports left the server.
  Dropped ForgetEntries(const std::vector<std::string>& entries);
  // Drops the entries that start with `prefix`, once their reports are gone
  // from the server.
  Dropped Forget(const std::string& prefix);

  // Drops the entries of these files of `localFolder`, deleted on the
  // server: a later upload of the same name and bytes is a new report.
  Dropped ForgetFtpFiles(const std::string& localFolder, const std::vector<std::string>& names);
  // Drops the entries of the files of `localFolder` that the server no
  // longer lists, whatever stopped the pass that should have dropped them,
  // and what it knows of their deaths.
  Dropped ForgetUnlistedFtpFiles(const std::string& localFolder,
                                 const std::vector<std::string>& listed);
  // After a whole session: what it knows of the deaths of messages the
  // mailbox no longer holds (by UIDL) goes.
  Dropped ForgetUnseenMail(const std::vector<std::string>& uidls);
  // The same for IMAP messages, by ImapKey; handled entries of messages no
  // longer listed go too, whatever stopped their removal.
  Dropped ForgetUnseenImap(const std::vector<std::string>& keys);

  // The handlers of `entry`'s report are about to run; the mark ends with
  // Add or Done.
  bool MarkHandling(const std::string& entry);
  // They ended, the report not handled (it stays on its server).
  bool Done(const std::string& entry);

  bool KeptAside(const std::string& entry) const;
  // Whether the message of this UIDL is kept aside; never for an empty one.
  bool MailKeptAside(const std::string& uidl) const;
  bool ImapKeptAside(std::uint32_t uidValidity, std::uint32_t uid) const;
  // Whether this file of `localFolder` is kept aside: the same name, and the
  // same size unless the listing gives none.
  bool FtpKeptAside(const std::string& localFolder, const std::string& name,
                    std::int64_t size) const;
  std::vector<AsideReport> Aside() const;

  // The size a listing without exact times showed of this file of
  // `localFolder`, and when; dropped with the file's other entries.
  std::optional<SizeLook> FtpSeen(const std::string& localFolder, const std::string& name) const;
  // Replaces what was seen of the file; false when it could not be written.
  bool NoteFtpSeen(const std::string& localFolder, const std::string& name, const SizeLook& look);

  // At start: each report whose mark is still open killed the process. One
  // that had killed it before is kept aside, the others get one more try.
  // Returns the reports newly kept aside, then those tried once more (in
  // `*diedOnce`); false when the ledger could not be rewritten.
  bool NoteDeaths(std::vector<AsideReport>* keptAside, std::vector<AsideReport>* diedOnce);
  // A person releases the reports kept aside whose digest begins with one of
  // `digests` (all of them when empty): their next handling is a first.
  // Returns those released; false in `*written` when the ledger could not
  // be rewritten.
  std::vector<AsideReport> Release(const std::vector<std::string>& digests, bool* written);

  const std::string& path() const { return path_; }

 private:
  // Drops the entries for which `gone` holds, rewriting the file if any.
  template <class Gone>
  Dropped Drop(Gone gone);
  // The same over what is known of marks and deaths.
  template <class Gone>
  Dropped DropDeaths(Gone gone);
  bool Rewrite();
  void Ended(const std::string& entry);

  platform::FileSystem& files_;
  std::string path_;
  std::vector<std::string> entries_;  // handled, and lines of other kinds; in the file's order
  // The same entries, looked up once per report of a mailbox or folder.
  std::unordered_set<std::string> index_;
  std::vector<std::string> open_, died_, aside_;  // entries, in the file's order
};

// A report marked "being handled" for as long as this lives: the mark ends
// with Handled (the report's entry added) or, on any other way out (the
// report stays on its server, an exception), with a "done" line.
class HandlingMark {
 public:
  HandlingMark(IntakeLedger& ledger, std::string entry)
      : ledger_(ledger), entry_(std::move(entry)), written_(ledger_.MarkHandling(entry_)) {}
  ~HandlingMark() {
    if (!ended_) ledger_.Done(entry_);
  }
  HandlingMark(const HandlingMark&) = delete;
  HandlingMark& operator=(const HandlingMark&) = delete;
  // False when the entry could not be written.
  bool Handled() {
    ended_ = true;
    return ledger_.Add(entry_);
  }
  bool Handled(const std::string& as) {
    ended_ = true;
    return ledger_.Add(entry_, as);
  }
  bool written() const { return written_; }

 private:
  IntakeLedger& ledger_;
  const std::string entry_;
  const bool written_;
  bool ended_ = false;
};

}  // namespace intake
