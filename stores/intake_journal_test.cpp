/*
 * Checks the intake journal from its single lines up to the files on disk. Three builders make
 * typical records, and most tests change a field or two and compare what comes back. The first
 * tests work on text alone, through JournalLine, ParseJournalLine and ReadJournalText. Those on
 * the JournalFiles fixture run a real writer over a temporary store and look at the folder
 * afterwards. A restart of the service is played by a second IntakeJournal over the same store,
 * which can know only what the files tell it.
 */
#include "stores/intake_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/confined_file_system.h"
#include "platform/datetime.h"
#include "tests/test_support.h"

namespace {

using stores::JournalRecord;
using testing_support::FakeClock;
using testing_support::ReadAll;
using testing_support::TempDir;
using testing_support::WriteAll;

// Date-times are doubles that count days, so the offsets below are fractions of a day: kNow +
// 0.001 is 86.4 seconds later, kNow + 1 the same time on 5 January.
const double kNow = platform::EncodeDateTime(2027, 1, 4, 10, 15, 40);

// The server id is the same in every mail made here, so the digest alone decides whether two of
// them are one report: the same digest means handled again, another digest means another mail.
JournalRecord LabMail(double when = kNow, const std::string& digest = "ab12") {
  JournalRecord r;
  r.time = when;
  r.source = stores::source::kMail;
  r.from = "lab@example.org";
  r.subject = "Lab sample received";
  r.size = 812;
  r.digest = digest;
  r.id = "UIDL-17";
  r.kinds = {"lab"};
  r.history = {"/Service/Lab_History.xml"};
  r.events = {{"Received by Lab", {"Ann Field", "Bo Lab"}}};
  r.outcome = stores::outcome::kHandled;
  return r;
}

// The digest stays empty, as for a file whose bytes were not fetched, so its key rests on the
// source and the remote path. Calls with different times therefore give the same report.
JournalRecord UnknownFtpFile(double when = kNow) {
  JournalRecord r;
  r.time = when;
  r.source = stores::source::kFtp;
  r.from = "Uploads/Samples";
  r.subject = "notes.txt";
  r.size = 3;
  r.id = "Uploads/Samples/notes.txt";
  r.outcome = stores::outcome::kKept;
  r.why = "its name matches no pattern of the folder";
  return r;
}

// Neither id nor digest is set, so each answer has a key of its own and two of them stay two
// records. The size stays at -1, not known.
JournalRecord Answer(double when, const std::string& to = "lab@example.org") {
  JournalRecord r;
  r.time = when;
  r.source = stores::source::kAnswer;
  r.from = to;
  r.subject = "Your mail to the data service was not recognised";
  r.outcome = stores::outcome::kAnswered;
  r.why = "unrecognised";
  return r;
}

TEST(JournalRecordLayout, OneJsonObjectALineWithTheFieldsItHas) {
  JournalRecord mail = LabMail();
  mail.files = {"/Service/Uploads/Lab Results/r.xml"};
  mail.missing = {"Lab Reference ID"};
  const std::string line = stores::JournalLine(mail);
  ASSERT_EQ(line.back(), '\n');
  // The first line feed found must be the last character. One inside the line would split the
  // record in two for a reader that goes line by line.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  const nlohmann::json j = nlohmann::json::parse(line);
  // Compared down to the seconds only; what the text carries after them is left open here.
  EXPECT_EQ(j["time"].get<std::string>().substr(0, 19), "2027-01-04T10:15:40");
  EXPECT_EQ(j["source"], "mail");
  EXPECT_EQ(j["from"], "lab@example.org");
  EXPECT_EQ(j["subject"], "Lab sample received");
  EXPECT_EQ(j["size"], 812);
  EXPECT_EQ(j["sha256"], "ab12");
  EXPECT_EQ(j["id"], "UIDL-17");
  EXPECT_EQ(j["kinds"], nlohmann::json({"lab"}));
  EXPECT_EQ(j["files"], nlohmann::json({"/Service/Uploads/Lab Results/r.xml"}));
  EXPECT_EQ(j["history"], nlohmann::json({"/Service/Lab_History.xml"}));
  EXPECT_EQ(j["events"][0]["event"], "Received by Lab");
  EXPECT_EQ(j["events"][0]["recipients"], nlohmann::json({"Ann Field", "Bo Lab"}));
  EXPECT_EQ(j["missing"], nlohmann::json({"Lab Reference ID"}));
  EXPECT_EQ(j["outcome"], "handled");
  EXPECT_FALSE(j.contains("why"));  // empty fields are left out
  EXPECT_FALSE(j.contains("kept"));

  // An FTP file names its folder and file; an answer its recipient.
  const nlohmann::json ftp = nlohmann::json::parse(stores::JournalLine(UnknownFtpFile()));
  // The field `from` is written under a name that depends on the source: "from" for a mail,
  // "folder" for an FTP file, "to" for an answer. In the same way `subject` becomes "name" for an
  // FTP file.
  EXPECT_EQ(ftp["folder"], "Uploads/Samples");
  EXPECT_EQ(ftp["name"], "notes.txt");
  EXPECT_EQ(ftp["outcome"], "kept on server");
  EXPECT_FALSE(ftp.contains("sha256"));
  const nlohmann::json answer = nlohmann::json::parse(stores::JournalLine(Answer(kNow)));
  EXPECT_EQ(answer["to"], "lab@example.org");
}

TEST(JournalRecordLayout, ReadsBackWhatItWrote) {
  JournalRecord kept = UnknownFtpFile();
  JournalRecord refused = LabMail();
  refused.outcome = stores::outcome::kRefused;
  refused.kept = "20270104-101540-ab12.eml";
  refused.events.clear();
  refused.history.clear();
  refused.kinds.clear();
  // Equality covers every field, so the time must survive its way through text as the same double,
  // and a size of -1 and the empty lists must come back from fields that may be absent.
  for (const JournalRecord& r : {LabMail(), kept, refused, Answer(kNow)}) {
    const std::optional<JournalRecord> back = stores::ParseJournalLine(stores::JournalLine(r));
    ASSERT_TRUE(back) << stores::JournalLine(r);
    EXPECT_EQ(*back, r) << stores::JournalLine(r);
  }
}

TEST(JournalRecordLayout, OutsideTextIsCutAndKeptReadable) {
  JournalRecord r = LabMail();
  r.subject = std::string(2000, 'x') + "\xff\xfe";
  r.from = "a\"b\\c\n<d>@x";
  const std::string line = stores::JournalLine(r);
  EXPECT_EQ(line.find('\n'), line.size() - 1);  // a line feed in a value is escaped
  const std::optional<JournalRecord> back = stores::ParseJournalLine(line);
  ASSERT_TRUE(back);
  // The cut at 500 falls within the 2000 x's, so the two bytes that are not UTF-8 are gone with
  // the rest of the tail and leave no trace in the result.
  EXPECT_EQ(back->subject, std::string(stores::kMaxRecordText, 'x'));
  EXPECT_EQ(back->from, r.from);
  // Not UTF-8 at all: replaced, not refused.
  r.subject =
      "Gr\xfc\xdf"
      "e";
  // The literal is in two pieces because "e" is a hex digit: written together, \xdfe would be read
  // as one escape. Only "Gr" is compared, which leaves open what stands in for the bad bytes.
  const std::optional<JournalRecord> latin = stores::ParseJournalLine(stores::JournalLine(r));
  ASSERT_TRUE(latin);
  EXPECT_EQ(latin->subject.substr(0, 2), "Gr");
}

// A month file's text and what a read of it must count: the records kept and the lines that are no
// record.
struct ReadCase {
  const char* name;
  std::string text;
  size_t records;
  int unreadable;
};

TEST(JournalRead, PassesOverWhatIsNoRecord) {
  // The digests must differ. With the same one, the second line would replace the first and "two
  // records" would count 1.
  const std::string one = stores::JournalLine(LabMail(kNow, "d1"));
  const std::string two = stores::JournalLine(LabMail(kNow, "d2"));
  // Blank lines count neither as records nor as unreadable, while every other line that gives no
  // record counts once. "JSON that is no object" has one good line and two bad ones, hence 1 and
  // 2.
  const ReadCase cases[] = {
      {"empty", "", 0, 0},
      {"two records", one + two, 2, 0},
      {"blank lines between", one + "\n  \r\n" + two, 2, 0},
      {"torn last line", one + two.substr(0, 30), 1, 1},
      {"torn and nothing else", two.substr(0, 30), 0, 1},
      {"garbage line between", one + "{not json\n" + two, 2, 1},
      {"JSON that is no object", one + "[1,2]\n\"x\"\n", 1, 2},
      {"an object without time or outcome", "{\"source\":\"mail\"}\n" + one, 1, 1},
      {"a time that is no time", "{\"time\":\"yesterday\",\"source\":\"mail\",\"outcome\":\"x\"}\n",
       0, 1},
  };
  for (const ReadCase& c : cases) {
    // A fresh result for each case, since ReadJournalText adds to what it is given and the counts
    // would run on.
    stores::JournalRead read;
    stores::ReadJournalText(c.text, &read);
    EXPECT_EQ(read.records.size(), c.records) << c.name;
    EXPECT_EQ(read.unreadableLines, c.unreadable) << c.name;
  }
}

TEST(JournalRead, AReportHandledAgainShowsOnceWithItsLaterRecord) {
  JournalRecord first = LabMail(kNow, "d1");
  first.outcome = stores::outcome::kKept;
  first.why = "the store could not be written";
  const JournalRecord other = LabMail(kNow + 0.001, "d2");  // same UIDL, other bytes
  JournalRecord again = LabMail(kNow + 0.002, "d1");
  JournalRecord ftp = UnknownFtpFile(kNow + 0.0015);
  // Six lines make five records: the first d1 line, at kNow, gives way to the one at kNow + 0.002,
  // which stands after d2 (+ 0.001) and the FTP file (+ 0.0015).
  const std::string text = stores::JournalLine(first) + stores::JournalLine(other) +
                           stores::JournalLine(ftp) + stores::JournalLine(again) +
                           stores::JournalLine(Answer(kNow + 0.003)) +
                           stores::JournalLine(Answer(kNow + 0.004));
  stores::JournalRead read;
  stores::ReadJournalText(text, &read);
  ASSERT_EQ(read.records.size(), 5u);
  EXPECT_EQ(read.records[0].digest, "d2");
  EXPECT_EQ(read.records[1].source, "ftp");
  EXPECT_EQ(read.records[2].digest, "d1");  // in the later one's place
  EXPECT_EQ(read.records[2].outcome, "handled");
  EXPECT_EQ(read.records[3].source, "answer");  // answers of no mail are never replaced
  EXPECT_EQ(read.records[4].source, "answer");
}

// A temporary store with the real file system and log over it. The clock stands still at kNow, so
// names built from the time can be written out in the tests. The order of the members matters: the
// log is built from `files` and `clock`, which must exist before it.
class JournalFiles : public ::testing::Test {
 protected:
  JournalFiles() { files.SetRoots({dir.path()}); }
  // The 10th stands for any day, as only year and month enter the file's name.
  std::string Month(int year, int month) {
    return stores::JournalMonthFile(dir.path(), platform::EncodeDate(year, month, 10));
  }
  std::string Kept(const std::string& name) {
    return dir.path() + stores::kJournalKeptFolder + "/" + name;
  }
  // Asks the disk directly and not through the file seam, so a check does not lean on the code
  // under test.
  bool Exists(const std::string& path) { return std::filesystem::exists(path); }

  TempDir dir;
  platform::ConfinedFileSystem files;
  FakeClock clock{kNow};
  datafolder::ServiceLog log{files, clock};
  // The defaults, 400 days and 500 MB, are wide enough to remove nothing; tests of the clean-up
  // narrow them first.
  stores::JournalBounds bounds;
};

TEST_F(JournalFiles, RecordsGoToTheFileOfTheirMonth) {
  stores::IntakeJournal journal(files, log);
  EXPECT_TRUE(journal.Record(dir.path(), LabMail(), bounds));
  // One second into February while the clock stays in January: the record's own time picks the
  // file.
  const double february = platform::EncodeDateTime(2027, 2, 1, 0, 0, 1);
  EXPECT_TRUE(journal.Record(dir.path(), LabMail(february, "d9"), bounds));
  EXPECT_EQ(Month(2027, 1), dir.path() + "/Service/Journal/2027-01.jsonl");
  EXPECT_EQ(ReadAll(Month(2027, 1)), stores::JournalLine(LabMail()));
  EXPECT_EQ(ReadAll(Month(2027, 2)), stores::JournalLine(LabMail(february, "d9")));

  const stores::JournalRead all = stores::ReadJournal(files, dir.path(), 0);
  ASSERT_EQ(all.records.size(), 2u);
  EXPECT_TRUE(all.failures.empty());
  // From a day on: the months before it are not read at all.
  const stores::JournalRead since = stores::ReadJournal(files, dir.path(), february - 0.5);
  // february - 0.5 is 31 January, 12:00:01, a time the January file could still cover. The record
  // of 4 January must therefore be left out by its own time.
  ASSERT_EQ(since.records.size(), 1u);
  EXPECT_EQ(since.records[0].digest, "d9");
  // A store without a journal has none, and no failure.
  TempDir empty;
  // The second store has to be named as a root as well, since the fixture gave only the first.
  files.SetRoots({dir.path(), empty.path()});
  EXPECT_TRUE(stores::ReadJournal(files, empty.path(), 0).records.empty());
  EXPECT_TRUE(stores::ReadJournal(files, empty.path(), 0).failures.empty());
}

TEST_F(JournalFiles, ATornLastLineIsCutOffAndKeptAsideBeforeTheNextRecord) {
  const std::string sound = stores::JournalLine(LabMail(kNow - 0.1, "d1"));
  // Forty characters with no line feed, as an append cut short would leave them.
  const std::string torn = stores::JournalLine(LabMail(kNow - 0.05, "d2")).substr(0, 40);
  std::filesystem::create_directories(dir / "Service/Journal");
  WriteAll(Month(2027, 1), sound + torn);
  // A reader passes over it and changes nothing.
  const stores::JournalRead read = stores::ReadJournal(files, dir.path(), 0);
  EXPECT_EQ(read.records.size(), 1u);
  EXPECT_EQ(read.unreadableLines, 1);
  EXPECT_EQ(ReadAll(Month(2027, 1)), sound + torn);

  stores::IntakeJournal journal(files, log);
  EXPECT_TRUE(journal.Record(dir.path(), LabMail(kNow, "d3"), bounds));
  // The new record must start on a line of its own. Appended straight after the torn bytes, it
  // would become part of an unreadable line and be lost as well.
  EXPECT_EQ(ReadAll(Month(2027, 1)), sound + stores::JournalLine(LabMail(kNow, "d3")));
  const std::string bad = Month(2027, 1) + ".bad-20270104-101540";
  EXPECT_EQ(ReadAll(bad), torn);
  EXPECT_EQ(log.TakeSetAside().count(bad), 1u);
}

TEST_F(JournalFiles, AReportLeftOnItsServerIsToldOnceAcrossCyclesAndRestarts) {
  {
    stores::IntakeJournal journal(files, log);
    EXPECT_TRUE(journal.RecordOnce(dir.path(), UnknownFtpFile(), bounds));
    EXPECT_TRUE(journal.RecordOnce(dir.path(), UnknownFtpFile(kNow + 0.01), bounds));
  }
  stores::IntakeJournal restarted(files, log);
  // A new writer has to learn from the month file what was told already. The later time does not
  // make the record new, because only key, outcome and reason are compared.
  EXPECT_TRUE(restarted.RecordOnce(dir.path(), UnknownFtpFile(kNow + 0.02), bounds));
  EXPECT_EQ(ReadAll(Month(2027, 1)), stores::JournalLine(UnknownFtpFile()));
  // Kept for another reason, it is told again.
  JournalRecord other = UnknownFtpFile(kNow + 0.03);
  other.why = "its download failed";
  EXPECT_TRUE(restarted.RecordOnce(dir.path(), other, bounds));
  // The file now holds two lines for this report, but they share source, id and digest, so a
  // reader shows the later one only. The search in the raw text proves the second line was
  // written.
  EXPECT_EQ(stores::ReadJournal(files, dir.path(), 0).records.size(), 1u);  // one report
  EXPECT_NE(ReadAll(Month(2027, 1)).find("its download failed"), std::string::npos);
}

TEST_F(JournalFiles, AnswersAreCountedByDayRecipientAndProblemAcrossRestarts) {
  {
    stores::IntakeJournal journal(files, log);
    EXPECT_EQ(journal.AnswersOn(dir.path(), kNow, "lab@example.org", "unrecognised"), 0);
    journal.Record(dir.path(), Answer(kNow), bounds);
    EXPECT_EQ(journal.AnswersOn(dir.path(), kNow, "lab@example.org", "unrecognised"), 1);
  }
  stores::IntakeJournal restarted(files, log);
  // kNow + 0.2 is 15:03:40 on the same day, so the answer still counts. The checks after it change
  // one thing each, the recipient, the problem and then the day, and each brings the count to 0.
  EXPECT_EQ(restarted.AnswersOn(dir.path(), kNow + 0.2, "lab@example.org", "unrecognised"), 1);
  EXPECT_EQ(restarted.AnswersOn(dir.path(), kNow, "other@example.org", "unrecognised"), 0);
  EXPECT_EQ(restarted.AnswersOn(dir.path(), kNow, "lab@example.org", "missing"), 0);
  EXPECT_EQ(restarted.AnswersOn(dir.path(), kNow + 1, "lab@example.org", "unrecognised"), 0);
}

TEST_F(JournalFiles, KeptCopiesHoldTheBytesUnderTheNameTheRecordGives) {
  stores::IntakeJournal journal(files, log);
  const std::string raw = "From: a@b\r\nSubject: Hello there\r\n\r\nhi\r\n";
  const std::string name = journal.KeepCopy(dir.path(), kNow, "0123456789abcdef0123", raw, bounds);
  // The name is the local time to the second, then the first 16 characters of the digest: the 20
  // given here lose their last "0123".
  EXPECT_EQ(name, "20270104-101540-0123456789abcdef.eml");
  EXPECT_EQ(ReadAll(Kept(name)), raw);
  // Mode 0600: the copy is a whole mail, so group and others get no access.
  EXPECT_EQ(std::filesystem::status(Kept(name)).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(JournalFiles, OldMonthsAndCopiesGoAtTheChangeOfMonth) {
  bounds.days = 40;
  std::filesystem::create_directories(dir / "Service/Journal/Kept");
  for (const char* name : {"2026-10.jsonl", "2026-11.jsonl", "2026-12.jsonl", "notes.txt"})
    WriteAll(dir / (std::string("Service/Journal/") + name), "");
  // All of these files are written now, so their age can come only from the date in their names.
  // 20 November lies before the limit of 25 November and goes, 30 November stays, and mine.eml has
  // no date to judge by and is left alone.
  for (const char* name :
       {"20261120-000000-aa.eml", "20261130-000000-bb.eml", "20261210-000000-cc.eml", "mine.eml"})
    WriteAll(Kept(name), "x");
  stores::IntakeJournal journal(files, log);
  // 2027-01-04 less 40 days is 2026-11-25: November ended after it.
  journal.Record(dir.path(), LabMail(), bounds);
  // October's last day lies before 25 November, so no record in it can be young enough to keep.
  EXPECT_FALSE(Exists(Month(2026, 10)));
  EXPECT_TRUE(Exists(Month(2026, 11)));
  EXPECT_TRUE(Exists(Month(2026, 12)));
  EXPECT_TRUE(Exists(dir / "Service/Journal/notes.txt"));  // not the journal's
  EXPECT_FALSE(Exists(Kept("20261120-000000-aa.eml")));
  EXPECT_TRUE(Exists(Kept("20261130-000000-bb.eml")));
  EXPECT_TRUE(Exists(Kept("mine.eml")));

  // Within a month nothing is removed: a record more changes nothing.
  WriteAll(Month(2026, 10), "");
  // Three days on is still January, and this writer has already cleaned up for that month, so the
  // October file put back above stays.
  journal.Record(dir.path(), LabMail(kNow + 3, "d2"), bounds);
  EXPECT_TRUE(Exists(Month(2026, 10)));
}

TEST_F(JournalFiles, KeptCopiesOverTheirSizeGoOldestFirstButTheNewestStays) {
  bounds.keptMB = 1;
  std::filesystem::create_directories(dir / "Service/Journal/Kept");
  // Each copy is 614,400 bytes and the bound is 1,048,576. Two of them and the 5 bytes of "small"
  // make 1,228,805, so the oldest goes; the remaining 614,405 fit and the removal stops there.
  const std::string half(size_t{600} * 1024, 'x');
  WriteAll(Kept("20270101-000000-aa.eml"), half);
  WriteAll(Kept("20270102-000000-bb.eml"), half);
  stores::IntakeJournal journal(files, log);
  const std::string name = journal.KeepCopy(dir.path(), kNow, "cc", "small", bounds);
  EXPECT_FALSE(Exists(Kept("20270101-000000-aa.eml")));
  EXPECT_TRUE(Exists(Kept("20270102-000000-bb.eml")));
  EXPECT_TRUE(Exists(Kept(name)));

  // A copy larger than the whole bound is kept all the same.
  bounds.keptMB = 0;
  // With a bound of 0 every copy is too much. The later time makes this one the newest, so it
  // alone stays and the two before it go.
  const std::string big = journal.KeepCopy(dir.path(), kNow + 1, "dd", half, bounds);
  EXPECT_FALSE(Exists(Kept(name)));
  EXPECT_TRUE(Exists(Kept(big)));
}

// The copies the writer made since it counted them count too: the bound
// holds however many copies one run keeps.
TEST_F(JournalFiles, CopiesKeptOneAfterAnotherStayWithinTheirBound) {
  bounds.keptMB = 1;
  stores::IntakeJournal journal(files, log);
  // 409,600 bytes each: two copies fit in 1 MB, the third makes 1,228,800 and passes it. With five
  // copies the bound is passed by what this writer added itself, as the folder was empty at the
  // start.
  const std::string third(size_t{400} * 1024, 'x');
  std::vector<std::string> names;
  // i / 86400.0 is i seconds, which gives each copy a name of its own and a clear order of age.
  for (int i = 0; i < 5; ++i)
    names.push_back(
        journal.KeepCopy(dir.path(), kNow + i / 86400.0, "d" + std::to_string(i), third, bounds));
  std::uintmax_t total = 0;
  // Adds up the sizes on disk, so a wrong running count in the writer would show here.
  for (const auto& e : std::filesystem::directory_iterator(dir / "Service/Journal/Kept"))
    total += e.file_size();
  EXPECT_LE(total, 1024u * 1024u);
  EXPECT_TRUE(Exists(Kept(names.back())));
  EXPECT_FALSE(Exists(Kept(names.front())));
}

TEST_F(JournalFiles, ACopyThatCannotBeWrittenIsLoggedAndNamesNoFile) {
  std::filesystem::create_directories(dir / "Service/Journal");
  // A plain file under the folder's name makes the write fail without relying on permissions,
  // which would not stop a test run as root.
  WriteAll(dir / "Service/Journal/Kept", "a file where the folder goes");
  stores::IntakeJournal journal(files, log);
  EXPECT_EQ(journal.KeepCopy(dir.path(), kNow, "ee", "bytes", bounds), "");
  // The problem is logged under the folder's path and not under the mail's name or digest.
  EXPECT_EQ(log.Problems().count("journal-kept:" + dir.path() + "/Service/Journal/Kept"), 1u);
}

}  // namespace
