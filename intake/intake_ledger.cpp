/*
 * Keeps what the intake knows of its reports in four lists, handled, open, died and aside, backed
 * by a ledger file of tab-separated lines. The constructor replays the file line by line into the
 * lists; after that, queries are answered from memory. A new fact changes the lists first and is
 * then written as one more line, while removing or replacing something rewrites the whole file
 * from the lists. MarkHandling comes before a report's handlers, then Add or Done ends the mark.
 * NoteDeaths takes whatever marks the replay left open as deaths, so it has to run before the
 * first new mark.
 */
#include "intake/intake_ledger.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "datafolder/ledger.h"
#include "datafolder/store_layout.h"
#include "platform/digest.h"

namespace intake {

namespace {

// The tab belongs to each kind, so a prefix test matches the whole first field and not a longer
// word that begins the same way.
const std::string kHandling = "handling\t", kDone = "done\t", kDied = "died\t", kAside = "aside\t",
                  kSeen = "seen\t";

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool Holds(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

void Erase(std::vector<std::string>& list, const std::string& item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

void Insert(std::vector<std::string>& list, const std::string& item) {
  if (!Holds(list, item)) list.push_back(item);
}

// Removes what `gone` holds for; whether anything was.
template <class Gone>
bool RemoveIf(std::vector<std::string>& list, Gone gone) {
  auto kept = std::remove_if(list.begin(), list.end(), gone);
  if (kept == list.end()) return false;
  list.erase(kept, list.end());
  return true;
}

// The file name of an ftp or seen entry of `localFolder`; empty for other
// entries.
std::string FtpEntryName(const std::string& entry, const std::string& localFolder) {
  // Folder and name stand in one field with nothing added between them. For folder "in/" and the
  // entry "ftp\tin/a.xml\t12\t<digest>" the prefix is 7 characters long and the next tab is at 12,
  // so the 5 characters "a.xml" come back.
  std::string prefix = FtpEntries(localFolder);
  if (!StartsWith(entry, prefix)) prefix = kSeen + localFolder;
  if (!StartsWith(entry, prefix)) return "";
  return entry.substr(prefix.size(), entry.find('\t', prefix.size()) - prefix.size());
}

std::string SeenPrefix(const std::string& localFolder, const std::string& name) {
  return kSeen + localFolder + name + "\t";
}

// A whole number of a ledger field; nullopt for anything else.
std::optional<std::int64_t> Number(const std::string& field) {
  const bool negative = field.rfind('-', 0) == 0;
  const std::string digits = negative ? field.substr(1) : field;
  // Eighteen digits fit in 64 bits with room to spare, so stoll below cannot throw on a damaged
  // line. A lone "-" leaves no digits and gives nullopt.
  if (digits.empty() || digits.size() > 18 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const std::int64_t value = std::stoll(digits);
  return negative ? -value : value;
}

// The fields of an entry after its kind.
std::vector<std::string> Fields(const std::string& entry) {
  // Empty fields are kept, because callers tell the kinds of line apart by the number of fields:
  // "pop\t\tab" gives "" and "ab". Text without a tab gives none.
  std::vector<std::string> fields;
  size_t start = entry.find('\t');
  while (start != std::string::npos) {
    const size_t end = entry.find('\t', start + 1);
    fields.push_back(entry.substr(start + 1, end == std::string::npos ? end : end - start - 1));
    start = end;
  }
  return fields;
}

// The mark a handled line ends: for an imap entry, the entry without where
// the message goes.
std::string MarkOf(const std::string& line) {
  // "imap\t7\t42\tab\tprocessed" has four fields and becomes "imap\t7\t42\tab", the text its
  // handling line carried. Pop and ftp entries are their own marks and pass unchanged.
  if (!StartsWith(line, kImapEntries) || Fields(line).size() != 4) return line;
  return line.substr(0, line.rfind('\t'));
}

}  // namespace

std::string ImapEntry(std::uint32_t uidValidity, std::uint32_t uid, const std::string& rawMessage) {
  return kImapEntries + ImapKey(uidValidity, uid) + "\t" + platform::Sha256Hex(rawMessage);
}

std::string ImapKey(std::uint32_t uidValidity, std::uint32_t uid) {
  return std::to_string(uidValidity) + "\t" + std::to_string(uid);
}

// The result is filled in after the last check, so a malformed line gives the untouched default,
// whose uid 0 callers test for.
ImapEntryFields ReadImapEntry(const std::string& entry) {
  ImapEntryFields f;
  const std::vector<std::string> fields = Fields(entry);
  if (!StartsWith(entry, kImapEntries) || fields.size() < 3 || fields.size() > 4) return f;
  // Ten digits are enough for any 32-bit number and keep stoull from overflowing. They still allow
  // 4294967296, one too many, hence the range check that follows.
  for (const std::string* number : {&fields[0], &fields[1]})
    if (number->empty() || number->size() > 10 ||
        number->find_first_not_of("0123456789") != std::string::npos)
      return f;
  const unsigned long long validity = std::stoull(fields[0]), uid = std::stoull(fields[1]);
  if (validity > 0xffffffffULL || uid == 0 || uid > 0xffffffffULL) return f;
  f.uidValidity = static_cast<std::uint32_t>(validity);
  f.uid = static_cast<std::uint32_t>(uid);
  f.digest = fields[2];
  if (fields.size() == 4) f.handledAs = fields[3];
  return f;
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

// An entry that fits no known shape keeps the default label and an empty digest, so Release can
// free it only when called without digests.
AsideReport DescribeEntry(const std::string& entry) {
  AsideReport report{entry, "", "the report " + entry};
  const std::vector<std::string> fields = Fields(entry);
  if (StartsWith(entry, kMailEntries) && fields.size() == 2) {
    report.digest = fields[1];
    report.label =
        fields[0].empty() ? "a message without UIDL" : "the message of UIDL " + fields[0];
  } else if (const ImapEntryFields imap = ReadImapEntry(entry); imap.uid != 0) {
    report.digest = imap.digest;
    report.label = "the IMAP message of UID " + std::to_string(imap.uid) + " (UIDVALIDITY " +
                   std::to_string(imap.uidValidity) + ")";
  } else if (StartsWith(entry, "ftp\t") && fields.size() == 3) {
    report.digest = fields[2];
    report.label = "the FTP file " + fields[0] + " (" + fields[1] + " bytes)";
  }
  return report;
}

// Looks at the aside lines alone, without a replay: no later line cancels one, since a release or
// a drop rewrites the file without it. Repeated lines are reported once.
std::vector<AsideReport> AsideInLedger(const std::string& ledgerText) {
  std::vector<AsideReport> aside;
  std::vector<std::string> seen;
  size_t start = 0;
  for (size_t end; (end = ledgerText.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = ledgerText.substr(start, end - start);
    if (!StartsWith(line, kAside)) continue;
    const std::string entry = line.substr(kAside.size());
    if (Holds(seen, entry)) continue;
    seen.push_back(entry);
    aside.push_back(DescribeEntry(entry));
  }
  return aside;
}

IntakeLedger::IntakeLedger(platform::FileSystem& files, const std::string& datastoreDir)
    : files_(files), path_(datafolder::IntakeLedgerFile(datastoreDir)) {
  for (const std::string& line : datafolder::LoadLedger(files, path_)) {
    // The order of the lines matters here: a done or handled line cancels the handling and died
    // lines of the same entry that stand before it, not those after it.
    if (StartsWith(line, kHandling)) {
      Insert(open_, line.substr(kHandling.size()));
    } else if (StartsWith(line, kDone)) {
      Ended(line.substr(kDone.size()));
    } else if (StartsWith(line, kDied)) {
      Insert(died_, line.substr(kDied.size()));
    } else if (StartsWith(line, kAside)) {
      Insert(aside_, line.substr(kAside.size()));
    } else {
      // Lines of unknown kinds land here too, and so survive a Rewrite.
      Ended(MarkOf(line));
      entries_.push_back(line);
    }
  }
  index_ = std::unordered_set<std::string>(entries_.begin(), entries_.end());
}

// Clears the death along with the mark: the process outlived this handling, so an earlier death no
// longer counts towards two in a row. What is kept aside stays so.
void IntakeLedger::Ended(const std::string& entry) {
  Erase(open_, entry);
  Erase(died_, entry);
}

bool IntakeLedger::Has(const std::string& entry) const { return index_.count(entry) != 0; }

// Memory is updated even when the write fails, so for the rest of this run Has still knows the
// report as handled.
bool IntakeLedger::Add(const std::string& entry) {
  Ended(entry);
  entries_.push_back(entry);
  index_.insert(entry);
  return datafolder::NoteLedgerEntry(files_, path_, entry);
}

// The list and the index hold the whole line, so Has does not find it by the bare entry; Entries
// with the entry as prefix does. The mark was written without the word, so Ended gets the bare
// entry.
bool IntakeLedger::Add(const std::string& entry, const std::string& handledAs) {
  const std::string line = entry + "\t" + handledAs;
  Ended(entry);
  entries_.push_back(line);
  index_.insert(line);
  return datafolder::NoteLedgerEntry(files_, path_, line);
}

std::vector<std::string> IntakeLedger::Entries(const std::string& prefix) const {
  std::vector<std::string> found;
  for (const std::string& e : entries_)
    if (StartsWith(e, prefix)) found.push_back(e);
  return found;
}

// Whole lines are compared, so an imap entry must be given with its last word, as Entries returns
// it.
Dropped IntakeLedger::ForgetEntries(const std::vector<std::string>& entries) {
  if (entries.empty()) return Dropped::Nothing;
  const std::unordered_set<std::string> gone(entries.begin(), entries.end());
  return Drop([&](const std::string& e) { return gone.count(e) != 0; });
}

bool IntakeLedger::MarkHandling(const std::string& entry) {
  Insert(open_, entry);
  return datafolder::NoteLedgerEntry(files_, path_, kHandling + entry);
}

bool IntakeLedger::Done(const std::string& entry) {
  Ended(entry);
  return datafolder::NoteLedgerEntry(files_, path_, kDone + entry);
}

// Handled entries go first on purpose. At the next replay a handled line ends the marks and deaths
// of its entry read before it, so a died or handling line written above it would be lost.
bool IntakeLedger::Rewrite() {
  std::vector<std::string> lines = entries_;
  for (const std::string& e : died_) lines.push_back(kDied + e);
  for (const std::string& e : aside_) lines.push_back(kAside + e);
  for (const std::string& e : open_) lines.push_back(kHandling + e);
  return datafolder::RewriteLedger(files_, path_, lines);
}

// The index is rebuilt rather than trimmed, to match the list again. With Failed the entries are
// already gone from memory.
template <class Gone>
Dropped IntakeLedger::Drop(Gone gone) {
  if (!RemoveIf(entries_, gone)) return Dropped::Nothing;
  index_ = std::unordered_set<std::string>(entries_.begin(), entries_.end());
  return Rewrite() ? Dropped::Rewritten : Dropped::Failed;
}

template <class Gone>
Dropped IntakeLedger::DropDeaths(Gone gone) {
  // Both lists have to be swept, so the first result is stored instead of being joined in one
  // condition that could skip the second sweep. Open marks are not touched.
  const bool died = RemoveIf(died_, gone);
  if (!RemoveIf(aside_, gone) && !died) return Dropped::Nothing;
  return Rewrite() ? Dropped::Rewritten : Dropped::Failed;
}

Dropped IntakeLedger::Forget(const std::string& prefix) {
  return Drop([&](const std::string& e) { return StartsWith(e, prefix); });
}

// Takes the file's ftp and seen lines alike, since FtpEntryName reads both. An empty name means
// another folder or kind, which stays.
Dropped IntakeLedger::ForgetFtpFiles(const std::string& localFolder,
                                     const std::vector<std::string>& names) {
  return Drop([&](const std::string& e) {
    const std::string name = FtpEntryName(e, localFolder);
    return !name.empty() && Holds(names, name);
  });
}

// An empty `listed` drops everything known of the folder, so pass the names of a listing that
// succeeded.
Dropped IntakeLedger::ForgetUnlistedFtpFiles(const std::string& localFolder,
                                             const std::vector<std::string>& listed) {
  auto unlisted = [&](const std::string& e) {
    const std::string name = FtpEntryName(e, localFolder);
    return !name.empty() && !Holds(listed, name);
  };
  const Dropped deaths = DropDeaths(unlisted);
  const Dropped entries = Drop(unlisted);
  // The later result may stand for both: each Rewrite writes the full state, so a second one that
  // succeeds also makes good a first that failed.
  return entries == Dropped::Nothing ? deaths : entries;
}

std::optional<SizeLook> IntakeLedger::FtpSeen(const std::string& localFolder,
                                              const std::string& name) const {
  const std::string prefix = SeenPrefix(localFolder, name);
  // Lines whose numbers cannot be read are passed over, as if the file had not been seen.
  for (const std::string& e : entries_) {
    if (!StartsWith(e, prefix)) continue;
    const std::string rest = e.substr(prefix.size());
    const size_t tab = rest.find('\t');
    if (tab == std::string::npos) continue;
    const std::optional<std::int64_t> size = Number(rest.substr(0, tab));
    const std::optional<std::int64_t> seen = Number(rest.substr(tab + 1));
    if (size && seen) return SizeLook{*size, *seen};
  }
  return std::nullopt;
}

bool IntakeLedger::NoteFtpSeen(const std::string& localFolder, const std::string& name,
                               const SizeLook& look) {
  const std::string prefix = SeenPrefix(localFolder, name);
  const std::string line = prefix + std::to_string(look.size) + "\t" + std::to_string(look.seen);
  // The old look goes before the new one is added, because the same prefix would match both.
  const bool replaced =
      RemoveIf(entries_, [&](const std::string& e) { return StartsWith(e, prefix); });
  entries_.push_back(line);
  index_.insert(line);
  // A first look needs just one more line. A replaced one needs the rewrite, or the file would
  // keep both and FtpSeen would return the older after a restart.
  if (!replaced) return datafolder::NoteLedgerEntry(files_, path_, line);
  index_ = std::unordered_set<std::string>(entries_.begin(), entries_.end());
  return Rewrite();
}

// Handled entries are left alone here; those go through Forget or ForgetEntries.
Dropped IntakeLedger::ForgetUnseenMail(const std::vector<std::string>& uidls) {
  return DropDeaths([&](const std::string& e) {
    if (!StartsWith(e, kMailEntries)) return false;
    const std::vector<std::string> fields = Fields(e);
    return fields.empty() || !Holds(uidls, fields[0]);
  });
}

Dropped IntakeLedger::ForgetUnseenImap(const std::vector<std::string>& keys) {
  const std::unordered_set<std::string> seen(keys.begin(), keys.end());
  // After a change of UIDVALIDITY from 7 to 8, an entry of "7\t42" no longer matches the listed
  // "8\t42" and goes. An unreadable imap line counts as "0\t0" and goes as well, unless that key
  // is listed.
  auto unseen = [&](const std::string& e) {
    const ImapEntryFields f = ReadImapEntry(e);
    return StartsWith(e, kImapEntries) && seen.count(ImapKey(f.uidValidity, f.uid)) == 0;
  };
  const Dropped deaths = DropDeaths(unseen);
  const Dropped entries = Drop(unseen);
  return entries == Dropped::Nothing ? deaths : entries;
}

bool IntakeLedger::KeptAside(const std::string& entry) const { return Holds(aside_, entry); }

bool IntakeLedger::MailKeptAside(const std::string& uidl) const {
  // Without this, the prefix would match any message kept aside that had no UIDL, and one of them
  // would block the others.
  if (uidl.empty()) return false;
  const std::string prefix = kMailEntries + uidl + "\t";
  return std::any_of(aside_.begin(), aside_.end(),
                     [&](const std::string& e) { return StartsWith(e, prefix); });
}

bool IntakeLedger::ImapKeptAside(std::uint32_t uidValidity, std::uint32_t uid) const {
  const std::string prefix = kImapEntries + ImapKey(uidValidity, uid) + "\t";
  return std::any_of(aside_.begin(), aside_.end(),
                     [&](const std::string& e) { return StartsWith(e, prefix); });
}

bool IntakeLedger::FtpKeptAside(const std::string& localFolder, const std::string& name,
                                std::int64_t size) const {
  const std::string prefix = FtpEntries(localFolder) + name + "\t";
  // The closing tab keeps a size of 12 from matching 120. A negative size stands for a listing
  // without sizes, where the name alone decides.
  const std::string sized = prefix + std::to_string(size) + "\t";
  return std::any_of(aside_.begin(), aside_.end(), [&](const std::string& e) {
    return size < 0 ? StartsWith(e, prefix) : StartsWith(e, sized);
  });
}

std::vector<AsideReport> IntakeLedger::Aside() const {
  std::vector<AsideReport> reports;
  for (const std::string& e : aside_) reports.push_back(DescribeEntry(e));
  return reports;
}

// Traced for one entry: killed during its first handling, it is found open and moves to died.
// Marked again and killed again, it is found both open and died, and moves to aside. Had Done or
// Add come in between, the death would have been cleared and the count would start anew.
bool IntakeLedger::NoteDeaths(std::vector<AsideReport>* keptAside,
                              std::vector<AsideReport>* diedOnce) {
  if (open_.empty()) return true;
  for (const std::string& e : std::exchange(open_, {})) {
    if (Holds(died_, e)) {
      Erase(died_, e);
      Insert(aside_, e);
      keptAside->push_back(DescribeEntry(e));
    } else {
      Insert(died_, e);
      diedOnce->push_back(DescribeEntry(e));
    }
  }
  // Writes the file without the handling lines just counted; left in, the next start would count
  // the same death twice.
  return Rewrite();
}

std::vector<AsideReport> IntakeLedger::Release(const std::vector<std::string>& digests,
                                               bool* written) {
  std::vector<std::string> wanted;
  for (std::string d : digests) {
    std::transform(d.begin(), d.end(), d.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // An empty string is a prefix of every digest and would release them all. A list of nothing
    // but empty strings therefore releases nothing, unlike an empty list.
    if (!d.empty()) wanted.push_back(d);
  }
  std::vector<AsideReport> released;
  // The predicate also collects the released reports; remove_if calls it exactly once per entry,
  // so none is reported twice.
  RemoveIf(aside_, [&](const std::string& e) {
    const AsideReport report = DescribeEntry(e);
    const bool named =
        digests.empty() || std::any_of(wanted.begin(), wanted.end(), [&](const std::string& d) {
          return !report.digest.empty() && StartsWith(report.digest, d);
        });
    if (named) released.push_back(report);
    return named;
  });
  *written = released.empty() || Rewrite();
  return released;
}

}  // namespace intake
