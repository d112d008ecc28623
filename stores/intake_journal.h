// The intake journal (Service/Journal/YYYY-MM.jsonl): what came in and what
// became of it. One JSON object a line for each mail taken from the mailbox
// and each file taken from the FTP server, for each one left on its server
// (once per server id, not once per cycle), and for each answer sent to a
// sender. Appended one whole line at a time through the file seam, read
// back tolerantly: a line that is no record is passed over, a last line cut
// short by a crash is no record (the writer cuts it off and keeps it
// aside). A report handled again after a crash appends a second record
// under the same server id and digest; a reader keeps the later one, so
// each report shows once.
//
// Before a mail that no handler recognised, or whose sender is refused,
// leaves its server, its bytes are kept in Service/Journal/Kept under the
// name its record gives.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "datafolder/service_log.h"
#include "datafolder/store_layout.h"
#include "platform/file_system.h"

namespace stores {

// The journal's names under the data store (its folders are the layout's).
using datafolder::kJournalFolder;
using datafolder::kJournalKeptFolder;
inline constexpr char kJournalSuffix[] = ".jsonl";
inline constexpr char kKeptSuffix[] = ".eml";

// The month file a record of `when` goes to: 2027-01.jsonl in the journal folder.
std::string JournalMonthFile(const std::string& store, double when);

// Where a report came from, and what became of it (the texts of the file).
namespace source {
inline constexpr char kMail[] = "mail";
inline constexpr char kFtp[] = "ftp";
inline constexpr char kAnswer[] = "answer";  // an answer to a sender
}  // namespace source
namespace outcome {
inline constexpr char kHandled[] = "handled";
inline constexpr char kKept[] = "kept on server";
inline constexpr char kRefused[] = "refused sender";
inline constexpr char kUnrecognised[] = "recognised by no handler";
inline constexpr char kAnswerWaiting[] = "answer waiting";  // for the e-mail route
inline constexpr char kAnswered[] = "answered";
inline constexpr char kAnswerDropped[] = "answer refused";  // refused for good, dropped
}  // namespace outcome
// How the reason of an FTP file that no mask of its folder takes begins.
inline constexpr char kMatchesNoPattern[] = "its name matches none of the folder's patterns";

struct JournalEvent {
  std::string event;                    // "Sample Collected"
  std::vector<std::string> recipients;  // by name, as the rule's personnel entries give them
  bool operator==(const JournalEvent&) const = default;
};

struct JournalRecord {
  double time = 0;         // local date-time
  std::string source;      // source::k...
  std::string from;        // the sender; the FTP folder ("Uploads/Samples"); an answer's recipient
  std::string subject;     // the subject; the file's name; an answer's subject
  std::int64_t size = -1;  // bytes; -1 when not known
  std::string digest;      // SHA-256 of the bytes, hex; empty when they were not fetched
  std::string id;          // the server's: the UIDL, the remote path
  std::vector<std::string> kinds;    // the kinds of report recognised ("lab", "sample"...)
  std::vector<std::string> files;    // what it filed, store paths
  std::vector<std::string> history;  // history files it added a record to
  std::vector<JournalEvent> events;  // events it raised
  std::vector<std::string> missing;  // labelled values its handler needs that it lacks
  std::string outcome;               // outcome::k...
  std::string why;                   // kept on server: why; an answer: the problem answered
  std::string kept;                  // the kept copy's file name in Journal/Kept; empty: none
  std::string body;                  // an answer waiting: its text
  bool operator==(const JournalRecord&) const = default;
};

// The longest subject, sender or name a record keeps (cut on a character
// boundary): a header of megabytes must not make every later read slow.
inline constexpr size_t kMaxRecordText = 500;
// A line longer than this is no record (records stay far below it).
inline constexpr size_t kMaxJournalLine = std::size_t{1} << 20;

// One record as its line, line feed included.
std::string JournalLine(const JournalRecord& record);
// The record of a line (with or without its line feed); none for a line
// that is no record.
std::optional<JournalRecord> ParseJournalLine(std::string_view line);

// Records of the same report: a report handled again after a crash has the
// key of its first handling (its source, server id and digest); an answer
// that went out the key it had while it waited (the id and digest of the
// mail it answers). A record with neither has a key of its own.
std::string ReportKey(const JournalRecord& record);

// What a read found.
struct JournalRead {
  std::vector<JournalRecord> records;  // oldest first, each report once
  int unreadableLines = 0;             // lines that are no record (a torn last line among them)
  std::vector<std::string> failures;   // files that could not be read, and why
};

// What the records of a read show: the mails no handler recognised and the
// FTP files that matched no pattern of their folder.
struct JournalCounts {
  int unrecognisedMails = 0, unmatchedFiles = 0;
};
JournalCounts CountJournal(const JournalRead& read);

// Adds the records of a month file's text to `read`: a record whose key is
// already there replaces the earlier one (and takes its place in time).
void ReadJournalText(std::string_view text, JournalRead* read);

// The records from `since` on (a local date-time; 0: all), from every month
// file that may hold some, each report once; read-only, safe beside the
// running service.
JournalRead ReadJournal(platform::FileSystem& files, const std::string& store, double since);

// How long the journal and its kept copies are kept ([Other] JournalDays,
// JournalKeptMB).
struct JournalBounds {
  int days = 400;
  int keptMB = 500;
};

// The writer: the service's one, kept across its cycles.
class IntakeJournal {
 public:
  IntakeJournal(platform::FileSystem& files, datafolder::ServiceLog& log)
      : files_(files), log_(log) {}

  // Appends the record to its month's file, with the log's policy for a
  // failed append; on disk with the store's sync before the report leaves
  // its server. The first record of a month removes the months, and the
  // kept copies, older than `bounds.days`. False when it could not be written.
  bool Record(const std::string& store, const JournalRecord& record, const JournalBounds& bounds);
  // The same for a report left on its server: written only when the
  // month's journal holds no record of it yet (its server id and digest,
  // with the same outcome and reason), so a report that waits there is
  // told once, not every cycle. True when it is there.
  bool RecordOnce(const std::string& store, const JournalRecord& record,
                  const JournalBounds& bounds);

  // How many answers went, or wait to go, to `to` about `problem` on the
  // local day of `now`.
  int AnswersOn(const std::string& store, double now, const std::string& to,
                const std::string& problem);
  // The answers of the month of `now` that wait for the e-mail route.
  std::vector<JournalRecord> WaitingAnswers(const std::string& store, double now);

  // Writes a mail's bytes to Journal/Kept, on disk before it returns; the
  // file's name for the record, empty when it could not be written
  // (logged). Then keeps the copies within `bounds`, the newest always.
  std::string KeepCopy(const std::string& store, double now, const std::string& digest,
                       std::string_view bytes, const JournalBounds& bounds);

 private:
  // What this run knows of the month file `path`: its torn tail cut, the
  // reports it holds.
  struct Month {
    std::string path;
    std::set<std::string> told;  // key, outcome and why of each record
    // The answers by day, recipient and problem: the keys of the mails
    // answered.
    std::map<std::string, std::set<std::string>> answers;
    std::map<std::string, JournalRecord> waiting;  // answers waiting, by key
  };
  Month& MonthOf(const std::string& store, double when);
  bool Append(const std::string& store, const JournalRecord& record, const JournalBounds& bounds);
  void Note(Month& month, const JournalRecord& record);

  platform::FileSystem& files_;
  datafolder::ServiceLog& log_;
  std::optional<Month> month_;  // the last month written or read
  // What the kept copies of `keptStore_` hold, as last counted and written
  // since: the folder is listed again only once they pass their bound.
  std::string keptStore_;
  std::optional<std::uint64_t> keptBytes_;
};

// Removes the month files whose every day is older than `days` before
// `now`, and the kept copies as old; then the oldest kept copies until they
// hold no more than `keptMB` (the newest stays). Returns what it could not
// remove, for the log; `*keptBytes` (may be null) is what the copies hold
// afterwards.
std::vector<std::string> KeepJournalWithin(platform::FileSystem& files, const std::string& store,
                                           double now, const JournalBounds& bounds,
                                           std::uint64_t* keptBytes = nullptr);

}  // namespace stores
