#include "intake/imap_drain.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "datafolder/log.h"
#include "datafolder/problem_kinds.h"
#include "intake/intake_ledger.h"
#include "intake/journal_records.h"
#include "net/mime_shape.h"

namespace intake {

namespace {

// Where a handled message goes, as its ledger entry says.
constexpr const char* kProcessed = "processed";
constexpr const char* kRejected = "rejected";

std::string MessageName(std::uint32_t uid) {
  return "The IMAP message of UID " + std::to_string(uid);
}

// The message as the journal names it.
std::string JournalId(std::uint32_t uidValidity, std::uint32_t uid) {
  return std::to_string(uidValidity) + "/" + std::to_string(uid);
}

std::string ProblemKey(std::uint32_t uidValidity, std::uint32_t uid) {
  return "imap:" + std::to_string(uidValidity) + ":" + std::to_string(uid);
}

// The messages one removal takes out of the folder, and the ledger entries
// it ends.
struct Removal {
  std::vector<std::uint32_t> uids;
  std::vector<std::string> entries;
  void Add(std::uint32_t uid, const std::string& entry) {
    uids.push_back(uid);
    entries.push_back(entry);
  }
};

// One session.
class Drain {
 public:
  Drain(const Context& ctx, net::ImapClient& imap, const ReceiptSender& sendReceipt,
        RefusedMails& refused)
      : ctx_(ctx),
        imap_(imap),
        sendReceipt_(sendReceipt),
        refused_(refused),
        ledger_(ctx.files, ctx.prefs.DatastoreDir) {}

  Outcome Run();

 private:
  void ReadLedger();
  // `next`: the message after it, or null.
  void Look(const net::ImapMessage& message, size_t counter, size_t count,
            const net::ImapMessage* next);
  // Whether Look fetches this message.
  bool Fetches(const net::ImapMessage& message) const;
  // The message's bytes; false when it must stay (and the session ends).
  bool FetchWithinLimit(const net::ImapMessage& message, std::string* raw);
  void Handle(std::uint32_t uid, const std::string& raw);
  // Notes a handled message for its removal at the end of the session.
  void Due(std::uint32_t uid, const std::string& entry);
  // Takes the handled messages out of the folder; false when a folder for
  // them could not be made (the session is over).
  bool Finish();
  bool FolderReady(const std::string& folder);
  void LedgerFailed();

  const Context& ctx_;
  net::ImapClient& imap_;
  const ReceiptSender& sendReceipt_;
  RefusedMails& refused_;
  IntakeLedger ledger_;
  Outcome outcome_;
  net::ImapOffers offers_;
  std::uint32_t validity_ = 0;
  // The ledger's handled entries of this UIDVALIDITY by UID, and those of
  // earlier ones by digest (each matches one message at most).
  std::unordered_map<std::uint32_t, std::string> byUid_;
  std::unordered_map<std::string, std::string> byDigest_;
  // Removals due, by the folder they go to ("": deleted).
  std::map<std::string, Removal> due_;
  Removal expungeOnly_;               // copied and flagged before: only UID EXPUNGE is due
  std::vector<std::string> removed_;  // entries of messages flagged before: gone for the ledger
  std::vector<std::string> seen_;     // ImapKeys of the messages the drain looked at
  bool cutShort_ = false;             // the session ended before the listing's end
  bool finished_ = false;
};

void Drain::LedgerFailed() {
  ctx_.log.ReportProblem("error", datafolder::problem::kIntakeLedger.Key(),
                         "Cannot write " + ledger_.path() +
                             "; a message handled now is handled again if the service stops "
                             "before it leaves the mail folder");
}

void Drain::ReadLedger() {
  for (const std::string& entry : ledger_.Entries(kImapEntries)) {
    const ImapEntryFields f = ReadImapEntry(entry);
    if (f.uid == 0 || f.handledAs.empty()) continue;
    if (f.uidValidity == validity_)
      byUid_[f.uid] = entry;
    else
      byDigest_[f.digest] = entry;
  }
}

void Drain::Due(std::uint32_t uid, const std::string& entry) {
  const std::string as = ReadImapEntry(entry).handledAs;
  const config::SPrefs& p = ctx_.prefs;
  const std::string& folder =
      as == kRejected && !p.RejectedFolder.empty() ? p.RejectedFolder : p.ProcessedFolder;
  due_[folder].Add(uid, entry);
}

bool Drain::Fetches(const net::ImapMessage& m) const {
  return !m.deleted && byUid_.count(m.uid) == 0 && m.size <= config::MaxReportBytes(ctx_.prefs) &&
         refused_.count(ImapKey(validity_, m.uid)) == 0 && !ledger_.ImapKeptAside(validity_, m.uid);
}

void Drain::Look(const net::ImapMessage& m, size_t counter, size_t count,
                 const net::ImapMessage* next) {
  const std::string key = ImapKey(validity_, m.uid);
  const auto known = byUid_.find(m.uid);
  if (m.deleted) {
    // Flagged by another client, or by this service before: not the
    // drain's any more. One it copied and flagged awaits only its expunge.
    if (known == byUid_.end()) return;
    if (offers_.uidplus)
      expungeOnly_.Add(m.uid, known->second);
    else
      removed_.push_back(known->second);
    return;
  }
  seen_.push_back(key);
  if (known != byUid_.end()) {
    // Handled in a session that ended before its removal.
    Due(m.uid, known->second);
    return;
  }
  const std::string name = MessageName(m.uid);
  // What the journal is told of a message that stays: the reason just given.
  auto journalKept = [&] {
    JournalKept(ctx_, MailRecord(ctx_, JournalId(validity_, m.uid), m.size, ""),
                outcome_.keptOnServer.back().second);
  };
  if (ledger_.ImapKeptAside(validity_, m.uid)) {
    KeepAside(name, outcome_);
    journalKept();
    return;
  }
  if (m.size > config::MaxReportBytes(ctx_.prefs)) {
    ctx_.log.ReportProblem("imap", datafolder::problem::kTooLarge.Key(ProblemKey(validity_, m.uid)),
                           name + " is " + std::to_string(m.size) +
                               " bytes, more than [Other] MaxReportMB=" +
                               std::to_string(ctx_.prefs.MaxReportMB) + "; it stays on the server");
    outcome_.Keep(name, "it is larger than [Other] MaxReportMB");
    journalKept();
    return;
  }
  if (const auto before = refused_.find(key); before != refused_.end()) {
    outcome_.Keep(name, before->second);
    journalKept();
    return;
  }
  if (ctx_.progress)
    ctx_.progress("mail " + std::to_string(counter) + " of " + std::to_string(count),
                  static_cast<std::int64_t>(counter));
  std::string raw;
  if (!FetchWithinLimit(m, &raw)) return;
  // The next message comes while this one is handled.
  if (next && Fetches(*next)) imap_.Prefetch(next->uid, config::MaxReportBytes(ctx_.prefs));
  Handle(m.uid, raw);
}

bool Drain::FetchWithinLimit(const net::ImapMessage& m, std::string* raw) {
  try {
    *raw = imap_.Fetch(m.uid, config::MaxReportBytes(ctx_.prefs));
    return true;
  } catch (const net::NetError& e) {
    if (e.kind() != net::FailureKind::Permanent) throw;
  }
  // Larger than the listing said (or it said nothing): not fetched again
  // while it stays. The server dropped the session with the transfer.
  const std::string why = "it is larger than [Other] MaxReportMB";
  refused_[ImapKey(validity_, m.uid)] = why;
  ctx_.log.ReportProblem("imap", datafolder::problem::kTooLarge.Key(ProblemKey(validity_, m.uid)),
                         MessageName(m.uid) + " runs past [Other] MaxReportMB=" +
                             std::to_string(ctx_.prefs.MaxReportMB) +
                             " bytes; it stays on the server");
  outcome_.Keep(MessageName(m.uid), why);
  JournalKept(ctx_, MailRecord(ctx_, JournalId(validity_, m.uid), m.size, ""), why);
  cutShort_ = true;
  return false;
}

void Drain::Handle(std::uint32_t uid, const std::string& raw) {
  const std::string entry = ImapEntry(validity_, uid, raw);
  const std::string name = MessageName(uid);
  const std::string id = JournalId(validity_, uid);
  const auto size = static_cast<std::int64_t>(raw.size());
  auto journalKept = [&](const std::string& why) {
    JournalKept(ctx_, MailRecord(ctx_, id, size, DigestOfEntry(entry)), why);
  };
  if (ledger_.KeptAside(entry)) {
    KeepAside(name, outcome_);
    journalKept(outcome_.keptOnServer.back().second);
    return;
  }
  // Handled before the folder's UIDVALIDITY changed: its bytes say so.
  if (const auto before = byDigest_.find(ReadImapEntry(entry).digest); before != byDigest_.end()) {
    Due(uid, before->second);
    byDigest_.erase(before);
    return;
  }
  // From here until the handlers end, a death of the process is laid at
  // this message's door.
  HandlingMark mark(ledger_, entry);
  if (!mark.written()) LedgerFailed();
  const int maxParts = ctx_.prefs.MaxMailParts;
  const std::string tooMany = net::MimeShapeProblem(net::CountMimeShape(raw, maxParts), maxParts);
  if (!tooMany.empty()) {
    refused_[ImapKey(validity_, uid)] = tooMany;
    ctx_.log.ReportProblem("imap",
                           datafolder::problem::kTooManyParts.Key(ProblemKey(validity_, uid)),
                           name + " is not read: " + tooMany + "; it stays on the server");
    outcome_.Keep(name, tooMany);
    journalKept(tooMany);
    return;
  }
  net::ReceivedMail mail;
  try {
    mail = net::ParseMail(raw);
  } catch (const std::exception& e) {
    // Not a message at all: left in the folder for a person to see.
    ctx_.log.ReportProblem("imap", datafolder::problem::kMime.Key(ProblemKey(validity_, uid)),
                           name + " could not be read and stays on the server: " + e.what());
    outcome_.Keep(name, std::string("it cannot be read as a message: ") + e.what());
    journalKept(outcome_.keptOnServer.back().second);
    return;
  }
  const HandledMessage done = HandleRetrievedMessage(ctx_, mail, sendReceipt_);
  outcome_.Add(done.outcome);
  const stores::JournalRecord told = MailRecord(ctx_, id, size, DigestOfEntry(entry), done.record);
  if (!done.handled) {
    JournalKept(ctx_, told, done.record.why);
    return;
  }
  // Told, and its copy kept, before the ledger notes it handled: a copy
  // that cannot be kept keeps the message in the folder.
  if (!JournalHandled(ctx_, told, raw, done.keepCopy, done.answer)) {
    outcome_.Keep(name, "its copy could not be kept");
    return;
  }
  // A message kept a copy of (refused, or recognised by no handler) is
  // rejected.
  const char* as = done.keepCopy ? kRejected : kProcessed;
  if (!mark.Handled(as)) LedgerFailed();
  Due(uid, entry + "\t" + as);
  ++outcome_.mailsHandled;
}

bool Drain::FolderReady(const std::string& folder) {
  const config::SPrefs& p = ctx_.prefs;
  const std::string setting = folder == p.ProcessedFolder ? "ProcessedFolder" : "RejectedFolder";
  const std::string key = datafolder::problem::kImapFolder.Key(folder);
  if (imap_.FolderExists(folder)) {
    ctx_.log.ClearProblem(key);
    return true;
  }
  try {
    imap_.CreateFolder(folder);
  } catch (const std::exception& e) {
    // Never deleted instead: a person makes the folder or mends the setting.
    ctx_.log.ReportProblem("imap", key,
                           "The IMAP folder \"" + folder + "\" of [LabMail] " + setting +
                               " cannot be created (" + e.what() + "); the messages handled " +
                               "that go there stay in " + p.LabMailFolder + " until it can");
    for (const std::uint32_t uid : due_[folder].uids)
      outcome_.Keep(MessageName(uid), "its folder \"" + folder + "\" cannot be created");
    return false;
  }
  ctx_.log.ClearProblem(key);
  ctx_.log.Write("imap", " Created the IMAP folder \"" + datafolder::LogSafe(folder) +
                             "\" for [LabMail] " + setting + "," + ctx_.log.DateTimeSuffix());
  return true;
}

// Deletions first, then each folder, so that a folder that cannot be made
// (which ends the session) holds up only its own messages.
bool Drain::Finish() {
  finished_ = true;
  if (due_.empty() && expungeOnly_.uids.empty() && removed_.empty()) return true;
  // Nothing leaves the folder before what it became is on disk.
  SyncStore(ctx_);
  KeepIntakeLedger(ctx_.log, ledger_, ledger_.ForgetEntries(removed_));
  if (offers_.uidplus && !expungeOnly_.uids.empty()) {
    imap_.Expunge(expungeOnly_.uids);
    KeepIntakeLedger(ctx_.log, ledger_, ledger_.ForgetEntries(expungeOnly_.entries));
  }
  for (const auto& [folder, removal] : due_) {
    if (!folder.empty() && !FolderReady(folder)) return false;
    RemoveMessages(imap_, offers_, removal.uids, folder);
    KeepIntakeLedger(ctx_.log, ledger_, ledger_.ForgetEntries(removal.entries));
  }
  return true;
}

Outcome Drain::Run() {
  const char* step = "open";
  try {
    imap_.Open(ctx_.prefs.LabMailFolder);
    offers_ = imap_.Offers();
    validity_ = imap_.UidValidity();
    step = "list";
    const std::vector<net::ImapMessage> messages = imap_.List();
    ReadLedger();
    step = "fetch";
    for (size_t i = 0; i < messages.size() && !cutShort_; ++i)
      Look(messages[i], i + 1, messages.size(),
           i + 1 < messages.size() ? &messages[i + 1] : nullptr);
    if (cutShort_) {
      // The session is gone; the removals wait for the next.
      imap_.Close();
      return outcome_;
    }
    step = "move";
    const bool whole = Finish();
    if (whole) {
      // What is known of the deaths of messages no longer listed, and the
      // entries of messages gone whatever took them, go.
      KeepIntakeLedger(ctx_.log, ledger_, ledger_.ForgetUnseenImap(seen_));
      std::erase_if(refused_, [&](const auto& mail) {
        return std::find(seen_.begin(), seen_.end(), mail.first) == seen_.end();
      });
    }
    step = "close";
    imap_.Close();
    ctx_.log.ClearProblem(datafolder::problem::kImapSession.Key());
  } catch (const net::RouteFailure& e) {
    // Open had no token to log in with: no session was opened.
    ++outcome_.failures;
    ReportImapTokenFailure(ctx_.log, e);
  } catch (const std::exception& e) {
    ++outcome_.failures;
    ctx_.log.ReportProblem("imap", datafolder::problem::kImapSession.Key(),
                           std::string("Mail server failed (") + step + "): " + e.what(),
                           datafolder::Counting::kByStep);
    // A session still up takes out the messages handled so far; a broken
    // one cannot, and the ledger has them for the next.
    try {
      if (!finished_) Finish();
      imap_.Close();
    } catch (const std::exception&) {
    }
  }
  return outcome_;
}

}  // namespace

void RemoveMessages(net::ImapClient& imap, const net::ImapOffers& offers,
                    const std::vector<std::uint32_t>& uids, const std::string& folder) {
  if (uids.empty()) return;
  if (!folder.empty() && offers.move) {
    imap.Move(uids, folder);
    return;
  }
  if (!folder.empty()) imap.Copy(uids, folder);
  imap.FlagDeleted(uids);
  if (offers.uidplus) imap.Expunge(uids);
}

std::string RemovalNote(const net::ImapOffers& offers) {
  if (offers.uidplus) return "";
  return "the server offers no UIDPLUS: the service only flags the messages it handled \\Deleted "
         "(after copying them where [LabMail] ProcessedFolder or RejectedFolder say) and leaves "
         "their removal to the server or another client, since its EXPUNGE would remove every "
         "message any client flagged; it passes over flagged messages";
}

Outcome DrainImapFolder(const Context& ctx, net::ImapClient& imap, const ReceiptSender& sendReceipt,
                        RefusedMails& refused) {
  return Drain(ctx, imap, sendReceipt, refused).Run();
}

Outcome DrainLabMailbox(const Context& ctx, net::PopClient& pop, net::ImapClient& imap,
                        const ReceiptSender& sendReceipt, RefusedMails& refused) {
  if (config::UsesImap(ctx.prefs)) return DrainImapFolder(ctx, imap, sendReceipt, refused);
  return DrainMailbox(ctx, pop, sendReceipt, refused);
}

void ReportImapTokenFailure(datafolder::ServiceLog& log, const std::exception& failure) {
  log.ReportProblem("imap", datafolder::problem::kImapSession.Key(),
                    std::string("Lab mailbox cannot log in: ") + failure.what(),
                    datafolder::Counting::kByStep);
}

}  // namespace intake
