/*
 * Builds journal records for mails and FTP files and writes them to the data store's journal
 * within the bounds the preferences set. JournalHandled keeps a copy first when one is due and
 * falls back to JournalKept when that fails. Without a journal in the context both write nothing,
 * and JournalHandled still returns true so that the report can leave.
 */
#include "intake/journal_records.h"

namespace intake {

stores::JournalBounds JournalBoundsOf(const config::SPrefs& prefs) {
  return {prefs.JournalDays, prefs.JournalKeptMB};
}

stores::JournalRecord MailRecord(const Context& ctx, const std::string& id, std::int64_t size,
                                 const std::string& digest, stores::JournalRecord base) {
  stores::JournalRecord r = std::move(base);
  r.time = ctx.clock.Now();
  r.source = stores::source::kMail;
  r.id = id;
  r.size = size;
  r.digest = digest;
  return r;
}

stores::JournalRecord FtpRecord(const Context& ctx, const std::string& remoteFolder,
                                const std::string& name, std::int64_t size,
                                const std::string& digest) {
  stores::JournalRecord r;
  r.time = ctx.clock.Now();
  r.source = stores::source::kFtp;
  r.from = remoteFolder;
  r.subject = name;
  r.id = remoteFolder + "/" + name;
  r.size = size;
  r.digest = digest;
  return r;
}

std::string DigestOfEntry(const std::string& entry) {
  // The digest must be the last field: "pop\tu7\tabc" gives "abc", and an entry without a tab
  // gives an empty string.
  const size_t tab = entry.rfind('\t');
  return tab == std::string::npos ? "" : entry.substr(tab + 1);
}

std::string AsideDigest(const IntakeLedger& ledger, const std::string& prefix) {
  // The prefix needs its closing tab, or "pop\tu7" would also match UIDL u70. The first match
  // wins.
  for (const AsideReport& aside : ledger.Aside())
    if (aside.entry.starts_with(prefix)) return aside.digest;
  return "";
}

bool JournalHandled(const Context& ctx, stores::JournalRecord record, std::string_view raw,
                    bool keepCopy, const std::optional<SenderAnswer>& answer) {
  if (!ctx.journal) return true;
  const std::string& store = ctx.prefs.DatastoreDir;
  const stores::JournalBounds bounds = JournalBoundsOf(ctx.prefs);
  if (keepCopy) {
    record.kept = ctx.journal->KeepCopy(store, record.time, record.digest, raw, bounds);
    // An empty name means no copy was kept; returning here keeps the report from being recorded as
    // handled.
    if (record.kept.empty()) {
      JournalKept(ctx, std::move(record), "its copy could not be kept in Service/Journal/Kept");
      return false;
    }
  }
  ctx.journal->Record(store, record, bounds);
  // Built from the record after kept is filled in, and written after it.
  if (answer) ctx.journal->Record(store, WaitingAnswer(record, *answer), bounds);
  return true;
}

void JournalKept(const Context& ctx, stores::JournalRecord record, const std::string& why) {
  if (!ctx.journal) return;
  record.outcome = stores::outcome::kKept;
  record.why = why;
  record.kept.clear();
  ctx.journal->RecordOnce(ctx.prefs.DatastoreDir, record, JournalBoundsOf(ctx.prefs));
}

}  // namespace intake
