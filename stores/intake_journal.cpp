/*
 * Writes what came in as JSON lines, one file per month, and reads them back so that the last
 * record of a report stands for it. An append goes through MonthOf, which on first use of a month
 * cuts off a torn end and loads the month's keys; the new record is noted there only once it is on
 * file. Repeats, the day's answers and the waiting answers are looked up in that one month in
 * memory. Copies of mails lie in a folder of their own, and KeepJournalWithin bounds both.
 */
#include "stores/intake_journal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "datafolder/bad_records.h"
#include "datafolder/problem_kinds.h"
#include "datafolder/record_file.h"
#include "platform/datetime.h"

namespace stores {

namespace {

using json = nlohmann::json;

// Year first and zero-padded, so sorting the file names as text puts the months in order of time.
std::string MonthName(double when) {
  const platform::DateTimeParts t = platform::DecodeDateTime(when);
  char name[16];
  std::snprintf(name, sizeof name, "%04d-%02d", t.year, t.month);
  return name;
}

// The start of a text of at most kMaxRecordText bytes, not cutting a UTF-8
// character in two.
std::string Cut(const std::string& text) {
  if (text.size() <= kMaxRecordText) return text;
  // text[end] is the first byte left out. If it continues a character, the cut moves back to that
  // character's first byte, which is then left out too: a three-byte character starting one byte
  // before the limit costs one step.
  size_t end = kMaxRecordText;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// A local date-time back from the ISO text a record holds; 0 when it is none.
double TimeOf(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // Nineteen characters reach exactly to the seconds, as in "2027-01-04T10:15:40"; anything after
  // them is ignored.
  if (text.size() < 19 ||
      std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6)
    return 0;
  // A second of 60 is let through as a leap second and encoded as 59 below.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return 0;
  return platform::EncodeDateTime(y, mo, d, h, mi, std::min(s, 59));
}

// A missing member or one of another type reads as an empty list, and items that are not strings
// are skipped, so an odd record still yields what it can.
std::vector<std::string> Texts(const json& object, const char* name) {
  std::vector<std::string> texts;
  const auto found = object.find(name);
  if (found == object.end() || !found->is_array()) return texts;
  for (const json& item : *found)
    if (item.is_string()) texts.push_back(item.get<std::string>());
  return texts;
}

// Absent, of another type and empty all come back as "", so callers cannot tell them apart.
std::string Text(const json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

// Empty lists are left out of the record, which Texts reads back as empty.
void PutTexts(json& object, const char* name, const std::vector<std::string>& texts) {
  if (texts.empty()) return;
  json list = json::array();
  for (const std::string& t : texts) list.push_back(Cut(t));
  object[name] = std::move(list);
}

void PutText(json& object, const char* name, const std::string& text) {
  if (!text.empty()) object[name] = Cut(text);
}

bool IsMail(const JournalRecord& r) { return r.source == source::kMail; }

// The outcome and the reason are part of this key but, for a report with an id or digest, not of
// ReportKey. The same report with a new outcome is therefore news to RecordOnce, while an exact
// repeat is not.
std::string Told(const JournalRecord& r) { return ReportKey(r) + '\t' + r.outcome + '\t' + r.why; }
// For an answer record these are the local day of its time, its `from` and its `why`; Note and
// AnswersOn must build the key alike.
std::string AnswerKey(int day, const std::string& to, const std::string& problem) {
  return std::to_string(day) + '\t' + to + '\t' + problem;
}
// The whole part is the day: 46152.75 gives 46152.
int DayOf(double when) { return static_cast<int>(std::floor(when)); }

// Reads a file a piece at a time, handing each whole line (without its line
// feed) to `line`; a line too long to be a record, or a last line without a
// line feed (torn), counts in `*unreadable`.
template <class Line>
platform::Status ReadLines(platform::FileSystem& files, const std::string& path, int* unreadable,
                           Line line) {
  std::unique_ptr<platform::ReadableFile> file;
  platform::Status s = files.OpenForReading(path, &file);
  if (!s.ok()) return s;
  // `pending` carries the start of a line over from one piece to the next: "ab\ncd" followed by
  // "\n" gives the lines "ab" and "cd".
  std::string pending, buffer(std::size_t{1} << 16, '\0');
  bool tooLong = false;  // the line being read is over kMaxJournalLine
  for (std::uint64_t at = 0;;) {
    size_t got = 0;
    s = file->Read(at, buffer.size(), buffer.data(), &got);
    // Lines handed over before a failed read stay with the caller, which gets the error as well.
    if (!s.ok()) return s;
    if (got == 0) break;
    at += got;
    std::string_view piece(buffer.data(), got);
    for (size_t feed; (feed = piece.find('\n')) != std::string_view::npos;) {
      if (tooLong) {
        // The end of an overlong line: it counts once, here, and the next line starts afresh.
        ++*unreadable;
      } else {
        pending.append(piece.substr(0, feed));
        line(std::string_view(pending));
      }
      pending.clear();
      tooLong = false;
      piece.remove_prefix(feed + 1);
    }
    // The rest of an overlong line is passed over without being stored.
    if (!tooLong) pending.append(piece);
    // Measured on the unfinished part after each piece, so `pending` never grows beyond the limit
    // plus one piece, whatever the file holds.
    if (pending.size() > kMaxJournalLine) {
      tooLong = true;
      pending.clear();
    }
  }
  if (!pending.empty() || tooLong) ++*unreadable;
  return platform::Status();
}

// Adds records to a read by key: a later record of a report replaces the
// earlier one and takes its place in time.
class Collector {
 public:
  // Indexes the records already read, so a record in a later month's file can replace one from an
  // earlier file. The read must outlive the collector.
  explicit Collector(JournalRead* read) : read_(read) {
    for (size_t i = 0; i < read_->records.size(); ++i) at_[ReportKey(read_->records[i])] = i;
  }
  void Line(std::string_view text, double since) {
    if (text.find_first_not_of(" \t\r") == std::string_view::npos) return;  // blank
    std::optional<JournalRecord> record = ParseJournalLine(text);
    if (!record) {
      ++read_->unreadableLines;
      return;
    }
    // Dropped before the lookup, so a record that is too old cannot replace one already collected.
    if (record->time < since) return;
    const std::string key = ReportKey(*record);
    const auto found = at_.find(key);
    if (found != at_.end()) {
      const size_t earlier = found->second;
      std::vector<JournalRecord>& records = read_->records;
      records.erase(records.begin() + static_cast<std::ptrdiff_t>(earlier));
      // The records behind the gap moved down by one, and their indexes must follow. With A, B and
      // C at 0, 1 and 2, a new A leaves B at 0 and C at 1 and goes to 2 itself.
      for (auto& entry : at_)
        if (entry.second > earlier) --entry.second;
      at_.erase(found);
    }
    // The index is taken before the push, when the size is still the place the record will get.
    at_[key] = read_->records.size();
    read_->records.push_back(std::move(*record));
  }

 private:
  JournalRead* read_;
  std::unordered_map<std::string, size_t> at_;
};

platform::Status ReadMonth(platform::FileSystem& files, const std::string& path, double since,
                           JournalRead* read) {
  Collector collector(read);
  return ReadLines(files, path, &read->unreadableLines,
                   [&](std::string_view line) { collector.Line(line, since); });
}

// Whether a month file's name is a month's ("2027-01.jsonl"); its year and
// month.
bool MonthOfName(const std::string& name, int* year, int* month) {
  // sizeof counts the closing null of the suffix, which is no part of a file name.
  const size_t n = sizeof kJournalSuffix - 1;
  // The length is tested first, so the fixed positions read after it exist.
  if (name.size() != 7 + n || name.compare(7, n, kJournalSuffix) != 0 || name[4] != '-')
    return false;
  // With digits alone in these places, the conversions below cannot throw.
  for (size_t i = 0; i < 7; ++i)
    if (i != 4 && (name[i] < '0' || name[i] > '9')) return false;
  *year = std::stoi(name.substr(0, 4));
  *month = std::stoi(name.substr(5, 2));
  // A month of 13 returns false with both outputs already set, so callers must go by the result.
  return *month >= 1 && *month <= 12;
}

// The day a kept copy was written, from its name ("20270104-101540-<digest>.eml").
double KeptDay(const std::string& name) {
  // Returns 0 for a name that is no kept copy. The null counted by sizeof makes the least length
  // one more than date and suffix, which leaves room for the dash.
  if (name.size() < 8 + sizeof kKeptSuffix || !name.ends_with(kKeptSuffix)) return 0;
  for (size_t i = 0; i < 8; ++i)
    if (name[i] < '0' || name[i] > '9') return 0;
  const int y = std::stoi(name.substr(0, 4)), m = std::stoi(name.substr(4, 2)),
            d = std::stoi(name.substr(6, 2));
  if (m < 1 || m > 12 || d < 1 || d > 31) return 0;
  return platform::EncodeDate(y, m, d);
}

// The first day the month's file cannot cover. A file can be skipped or removed as a whole once
// this day is not after the oldest day wanted.
double FirstOfNextMonth(int year, int month) {
  return month == 12 ? platform::EncodeDate(year + 1, 1, 1)
                     : platform::EncodeDate(year, month + 1, 1);
}

}  // namespace

// The month is that of `when`, so a record goes by its own time and not by the moment of writing.
std::string JournalMonthFile(const std::string& store, double when) {
  return store + kJournalFolder + "/" + MonthName(when) + kJournalSuffix;
}

// The dump is compact and escapes line feeds inside texts, so a record is exactly one line, as
// ReadLines expects.
std::string JournalLine(const JournalRecord& r) {
  json j = json::object();
  j["time"] = platform::IsoDateTimeText(r.time);
  j["source"] = r.source;
  // One member goes under different names by source: `from` is written as "folder" for FTP, "from"
  // for mail and "to" for the rest. ParseJournalLine tries these names in turn, so a new name must
  // be added there too.
  const bool ftp = r.source == source::kFtp;
  PutText(j, ftp ? "folder" : IsMail(r) ? "from" : "to", r.from);
  PutText(j, ftp ? "name" : "subject", r.subject);
  // A negative size is left out of the record, while 0 is written as a real size.
  if (r.size >= 0) j["size"] = r.size;
  PutText(j, "sha256", r.digest);
  PutText(j, "id", r.id);
  PutTexts(j, "kinds", r.kinds);
  PutTexts(j, "files", r.files);
  PutTexts(j, "history", r.history);
  if (!r.events.empty()) {
    json events = json::array();
    for (const JournalEvent& e : r.events) {
      json event = {{"event", Cut(e.event)}};
      PutTexts(event, "recipients", e.recipients);
      events.push_back(std::move(event));
    }
    j["events"] = std::move(events);
  }
  PutTexts(j, "missing", r.missing);
  j["outcome"] = r.outcome;
  PutText(j, "why", r.why);
  PutText(j, "kept", r.kept);
  // The body is written whole, without the cut the other texts get. A record longer than
  // kMaxJournalLine risks being counted as unreadable when it is read back.
  if (!r.body.empty()) j["body"] = r.body;
  // Outside text that is not UTF-8 is kept readable, never refused.
  return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<JournalRecord> ParseJournalLine(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  // With exceptions switched off, text that is no JSON gives a discarded value, which is not an
  // object and so ends in nullopt below.
  const json j = json::parse(line, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  JournalRecord r;
  r.time = TimeOf(Text(j, "time"));
  r.source = Text(j, "source");
  r.outcome = Text(j, "outcome");
  // Time, source and outcome are the least a record needs; the other members may be missing.
  if (r.time == 0 || r.source.empty() || r.outcome.empty()) return std::nullopt;
  // The first name that holds text wins.
  for (const char* name : {"from", "folder", "to"})
    if (r.from.empty()) r.from = Text(j, name);
  r.subject = Text(j, "subject");
  if (r.subject.empty()) r.subject = Text(j, "name");
  const auto size = j.find("size");
  // A size that is missing or not an integer leaves the record's default in place.
  if (size != j.end() && size->is_number_integer()) r.size = size->get<std::int64_t>();
  r.digest = Text(j, "sha256");
  r.id = Text(j, "id");
  r.kinds = Texts(j, "kinds");
  r.files = Texts(j, "files");
  r.history = Texts(j, "history");
  const auto events = j.find("events");
  if (events != j.end() && events->is_array())
    for (const json& e : *events)
      if (e.is_object()) r.events.push_back({Text(e, "event"), Texts(e, "recipients")});
  r.missing = Texts(j, "missing");
  r.why = Text(j, "why");
  r.kept = Text(j, "kept");
  r.body = Text(j, "body");
  return r;
}

// Tells which records speak of the same report. The outcome is left out, so a later result
// replaces an earlier one in a read.
std::string ReportKey(const JournalRecord& r) {
  // A report known by neither its server id nor its bytes is one of its own.
  if (r.id.empty() && r.digest.empty())
    return r.source + '\t' + platform::IsoDateTimeText(r.time) + '\t' + r.from + '\t' + r.subject +
           '\t' + r.why;
  return r.source + '\t' + r.id + '\t' + r.digest;
}

// Works on a collected read, where a report appears once with its last outcome: a mail first
// unrecognised and later recorded otherwise under the same key is not counted.
JournalCounts CountJournal(const JournalRead& read) {
  JournalCounts counts;
  for (const JournalRecord& r : read.records) {
    if (r.source == source::kMail && r.outcome == outcome::kUnrecognised)
      ++counts.unrecognisedMails;
    if (r.source == source::kFtp && r.outcome == outcome::kKept &&
        r.why.starts_with(kMatchesNoPattern))
      ++counts.unmatchedFiles;
  }
  return counts;
}

// Adds to what `read` already holds and replaces records with the same key. The 0 lets records of
// any age in.
void ReadJournalText(std::string_view text, JournalRead* read) {
  Collector collector(read);
  while (!text.empty()) {
    const size_t feed = text.find('\n');
    if (feed == std::string_view::npos) {
      ++read->unreadableLines;  // torn
      break;
    }
    collector.Line(text.substr(0, feed), 0);
    text.remove_prefix(feed + 1);
  }
}

JournalRead ReadJournal(platform::FileSystem& files, const std::string& store, double since) {
  JournalRead read;
  const std::string folder = store + kJournalFolder;
  std::vector<std::string> names;
  const platform::Status listed = files.ListFolder(folder, &names);
  if (!listed.ok()) {
    // A folder that does not exist is an empty journal and not a failure.
    if (!listed.missing()) read.failures.push_back(folder + ": " + listed.reason());
    return read;
  }
  // The order matters: the collector lets later lines win, so the months must be read from oldest
  // to newest.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    int year = 0, month = 0;
    if (!MonthOfName(name, &year, &month)) continue;
    // For a `since` in mid-February, January's file is skipped because 1 February is not after it.
    // February's file is opened, and its older lines are dropped one by one.
    if (since > 0 && FirstOfNextMonth(year, month) <= std::floor(since)) continue;
    const std::string path = folder + "/" + name;
    const platform::Status s = ReadMonth(files, path, since, &read);
    // A file that vanished after the listing is no failure. Any other error is noted with its
    // path, and the next months are still read.
    if (!s.ok() && !s.missing()) read.failures.push_back(path + ": " + s.reason());
  }
  return read;
}

// Returns the month in memory, loading it when the path changes. Only one is held, so the
// reference is good only until a call for another month or store.
IntakeJournal::Month& IntakeJournal::MonthOf(const std::string& store, double when) {
  const std::string path = JournalMonthFile(store, when);
  if (month_ && month_->path == path) return *month_;
  month_.emplace();
  month_->path = path;
  std::uint64_t size = 0;
  // A new, empty or unmeasurable file leaves an empty month, which is remembered under its path
  // like any other.
  if (!files_.FileSize(path, &size).ok() || size == 0) return *month_;
  // A last line cut short by a crash is cut off before the next record
  // would join it, and kept aside like the torn tail of any record file.
  std::string tail;
  // Only the last stretch is read, as long as the longest line allowed, so the check costs the
  // same for a large file.
  const std::uint64_t from = size > kMaxJournalLine ? size - kMaxJournalLine : 0;
  if (files_.ReadFileFrom(path, from, &tail).ok() && !tail.empty() && tail.back() != '\n') {
    const size_t feed = tail.rfind('\n');
    // Cuts just after the last line feed. In a file of 1000 bytes read from 0, with that feed at
    // 899, the cut is at 900 and 100 bytes are set aside. Without a feed, the whole stretch read
    // goes.
    const std::uint64_t cut = feed == std::string::npos ? from : from + feed + 1;
    std::string keptIn;
    const std::string done =
        datafolder::SetAsideBadRecords(files_, path, {{cut, size}}, when, &keptIn);
    if (!keptIn.empty()) {
      log_.NoteSetAside(keptIn, "a journal record cut short by a crash");
      log_.ReportProblem("error", datafolder::problem::kJournalTorn.Key(path),
                         path + " ended in a record cut short (" + std::to_string(size - cut) +
                             " bytes); cut off and kept in " + keptIn);
    } else if (!done.empty()) {
      log_.ReportProblem("error", datafolder::problem::kJournalTorn.Key(path), done);
    }
  }
  // Read after the cut, so the torn piece is not met again as an unreadable line.
  JournalRead read;
  ReadMonth(files_, path, 0, &read);
  for (const JournalRecord& r : read.records) Note(*month_, r);
  return *month_;
}

void IntakeJournal::Note(Month& month, const JournalRecord& r) {
  month.told.insert(Told(r));
  if (r.source != source::kAnswer) return;
  // Gathered by ReportKey, so an answer that first waits and then gets another outcome under the
  // same key counts once for the day.
  month.answers[AnswerKey(DayOf(r.time), r.from, r.why)].insert(ReportKey(r));
  // The latest outcome decides: any outcome but waiting takes the answer off the list.
  if (r.outcome == outcome::kAnswerWaiting)
    month.waiting[ReportKey(r)] = r;
  else
    month.waiting.erase(ReportKey(r));
}

bool IntakeJournal::Append(const std::string& store, const JournalRecord& record,
                           const JournalBounds& bounds) {
  // Comes before the write, because loading the month also cuts off a torn end that the new line
  // would otherwise join.
  Month& month = MonthOf(store, record.time);
  const std::string folder = store + kJournalFolder;
  // Asked before the append, which creates the file and would make the answer false.
  const bool newMonth = !files_.IsFile(month.path);
  if (newMonth) files_.CreateFolders(folder);
  const bool written = datafolder::AppendStoreRecord(files_, log_, month.path, JournalLine(record),
                                                     datafolder::NewFile::kBare,
                                                     "what came in is not in the intake journal");
  // A record that could not be written is not noted, so RecordOnce will try it again.
  if (written) Note(month, record);
  if (newMonth && written) {
    // A new month: what is older than the journal keeps goes.
    const std::vector<std::string> left = KeepJournalWithin(files_, store, record.time, bounds);
    // The removal may have taken copies too, so the running total no longer holds.
    keptBytes_.reset();  // counted afresh at the next copy
    if (left.empty())
      log_.ClearProblem(datafolder::problem::kJournalRetention.Key(folder));
    else
      log_.ReportProblem(
          "error", datafolder::problem::kJournalRetention.Key(folder),
          "Cannot remove old journal files: " + left.front() +
              (left.size() > 1 ? " and " + std::to_string(left.size() - 1) + " more" : ""));
  }
  return written;
}

bool IntakeJournal::Record(const std::string& store, const JournalRecord& record,
                           const JournalBounds& bounds) {
  return Append(store, record, bounds);
}

// True means the record is in the journal, whether written now or earlier. The comparison covers
// the month of the record's own time, so the same news in the next month is written again.
bool IntakeJournal::RecordOnce(const std::string& store, const JournalRecord& record,
                               const JournalBounds& bounds) {
  if (MonthOf(store, record.time).told.count(Told(record))) return true;
  return Append(store, record, bounds);
}

// Waiting answers count as well as those with another outcome.
int IntakeJournal::AnswersOn(const std::string& store, double now, const std::string& to,
                             const std::string& problem) {
  const Month& month = MonthOf(store, now);
  const auto found = month.answers.find(AnswerKey(DayOf(now), to, problem));
  return found == month.answers.end() ? 0 : static_cast<int>(found->second.size());
}

std::vector<JournalRecord> IntakeJournal::WaitingAnswers(const std::string& store, double now) {
  std::vector<JournalRecord> waiting;
  for (const auto& [key, r] : MonthOf(store, now).waiting) waiting.push_back(r);
  // The map goes by key, so the order of time has to be made here.
  std::sort(waiting.begin(), waiting.end(),
            [](const JournalRecord& a, const JournalRecord& b) { return a.time < b.time; });
  return waiting;
}

// Returns the file name without its folder, or "" when nothing could be kept.
std::string IntakeJournal::KeepCopy(const std::string& store, double now, const std::string& digest,
                                    std::string_view bytes, const JournalBounds& bounds) {
  const platform::DateTimeParts t = platform::DecodeDateTime(now);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d-", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  // The time comes first because KeptDay reads the date from it and sorting by name must give the
  // oldest first. The digest part tells apart different mails kept in the same second.
  std::string name = stamp + digest.substr(0, 16) + kKeptSuffix;
  const std::string folder = store + kJournalKeptFolder;
  const std::string key = datafolder::problem::kJournalKept.Key(folder);
  platform::Status s = files_.CreateFolders(folder);
  if (s.ok())
    s = files_.WriteFileAtomic(folder + "/" + name, bytes, platform::NewFileMode::OwnerOnly,
                               platform::Durability::Now);
  if (!s.ok()) {
    log_.ReportProblem("error", key,
                       "Cannot keep a copy of a mail in " + folder + " (" + s.reason() +
                           "); the mail stays on the server");
    return "";
  }
  log_.ClearProblem(key);
  // The running total belongs to one store and is forgotten when another is used.
  if (keptStore_ != store) keptBytes_.reset();
  keptStore_ = store;
  // Added only to a known total; an unknown one is counted from the folder below.
  if (keptBytes_) *keptBytes_ += bytes.size();
  // A negative setting counts as 0. The value is widened before the multiplication: 5000 MB is
  // 5,242,880,000 bytes, more than 32 bits hold.
  const std::uint64_t limit = std::uint64_t(std::max(bounds.keptMB, 0)) * 1024 * 1024;
  // The folder is listed only when the total is unknown or over the limit, not for each copy.
  if (!keptBytes_ || *keptBytes_ > limit) {
    std::uint64_t left = 0;
    KeepJournalWithin(files_, store, now, bounds, &left);
    keptBytes_ = left;
  }
  return name;
}

// Applies the age bound to month files and copies, then the size bound to the copies that remain.
// It returns the paths that could not be removed, with their reasons, and goes on after a failure.
std::vector<std::string> KeepJournalWithin(platform::FileSystem& files, const std::string& store,
                                           double now, const JournalBounds& bounds,
                                           std::uint64_t* keptBytes) {
  std::vector<std::string> left;
  // Whole days: at 46152.75 with 30 days to keep, the oldest day is 46122.
  const double oldest = std::floor(now) - bounds.days;
  auto remove = [&](const std::string& path) {
    const platform::Status s = files.Remove(path);
    // A file already gone is no failure, though the result is still false because nothing was
    // removed.
    if (!s.ok() && !s.missing()) left.push_back(path + " (" + s.reason() + ")");
    return s.ok();
  };
  const std::string folder = store + kJournalFolder;
  std::vector<std::string> names;
  if (files.ListFolder(folder, &names).ok())
    for (const std::string& name : names) {
      int year = 0, month = 0;
      // A month goes only when its last day is before the oldest day, so a file may hold records
      // older than the bound.
      if (MonthOfName(name, &year, &month) && FirstOfNextMonth(year, month) <= oldest)
        remove(folder + "/" + name);
    }
  const std::string kept = store + kJournalKeptFolder;
  names.clear();
  if (!files.ListFolder(kept, &names).ok()) return left;
  std::sort(names.begin(), names.end());  // oldest first
  std::vector<std::pair<std::string, std::uint64_t>> copies;
  std::uint64_t total = 0;
  for (const std::string& name : names) {
    const double day = KeptDay(name);
    if (day == 0) continue;  // not a copy of the service's
    const std::string path = kept + "/" + name;
    // Age goes by the date in the name, not by the file's own times.
    if (day < oldest) {
      remove(path);
      continue;
    }
    std::uint64_t size = 0;
    // A copy whose size cannot be read is neither counted nor removed for size.
    if (!files.FileSize(path, &size).ok()) continue;
    copies.emplace_back(path, size);
    total += size;
  }
  const std::uint64_t limit = std::uint64_t(std::max(bounds.keptMB, 0)) * 1024 * 1024;
  // The newest copy is spared even when it alone is over the limit, so one just written survives.
  // Copies of 5, 4 and 3 MB under a limit of 6 go from 12 to 7 to 3, and the last stays. After a
  // failed removal the total is unchanged and the next copy is tried.
  for (size_t i = 0; total > limit && i + 1 < copies.size(); ++i)
    if (remove(copies[i].first)) total -= copies[i].second;
  if (keptBytes) *keptBytes = total;
  return left;
}

}  // namespace stores
