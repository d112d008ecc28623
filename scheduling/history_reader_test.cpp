/*
 * Runs the history file's writer and reader against a real store directory and compares the
 * history in memory, the file's bytes and the log. Records are added to the history in memory
 * first and then written, because the writer is given the history's size as the record's number.
 * Reading clears that history and fills it again through a callback. The later tests spoil the
 * file by hand and check what is read, what is moved to a ".bad-" file and what stays in place.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "dispatch/notification_history.h"
#include "scheduling/steps_fixture.h"
#include "stores/notification_history_file.h"

namespace {

using SAMPLESPACE::SEvent;
using testing_support::ReadAll;
using testing_support::WriteAll;

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// ExtendedMsg and NotifyDate are filled in although the file does not keep them, so a test can see
// them come back as empty and 0.
SEvent Record(int eventId, const std::string& message) {
  SEvent e;
  e.ProjectID = "P1";
  e.ScheduleID = 2;
  e.TaskName = "Wells";
  e.EventID = eventId;
  e.Event = "Sample Required";
  e.EventDate = 46152.25;
  e.Method = "Email";
  e.Personnel = "1;2";
  e.Message = message;
  e.Result = "Email sent";
  e.ExtendedMsg = "not kept";
  e.NotifyDate = 46000;
  return e;
}

// The notification history in memory, read back from the history file as a
// start reads it, on a store laid out as a start lays it out.
class ReadHistoryTest : public scheduling_testing::StepsTest {
 protected:
  ReadHistoryTest() { testing_support::LayOutStore(store); }

  // Writes `record`, the newest of the history, as the next record.
  void WriteNotificationHistory(const SEvent& record) {
    // The size must already include the record: with three records read back and a fourth added,
    // this one is written with HistoryID 4. Calling this before history.Add would number it one
    // too low.
    stores::WriteNotificationHistory(Store(), record, history.size());
  }
  // Replaces the history with the records of the file that can be read.
  void ReadNotificationHistory() {
    // The reader hands over records one by one and does not empty the history itself here, so
    // without this line a second read would add to the records of the first.
    history.Clear();
    stores::ReadNotificationHistory(Store(), [this](const SEvent& r) { history.Add(r); });
  }

 private:
  // The context carries the fault-injecting file system, so a failure set on `faults` reaches the
  // store's own file operations.
  stores::Context Store() { return {prefs, paths, clock, faults, serviceLog}; }
};

TEST_F(ReadHistoryTest, ReadsBackWhatTheWriterAppended) {
  for (int id : {1, 2}) {
    // The ampersand and angle brackets must survive the trip through XML, and the inner carriage
    // return must stay because it ends the date text.
    SEvent e = Record(id, "\r Date Required: 05/10/26\rA & B <c>");
    history.Add(e);
    WriteNotificationHistory(e);
  }
  history.Add(Record(9, "Date Required: 01/01/20"));  // replaced, not added to
  ReadNotificationHistory();
  EXPECT_EQ(history.size(), 2u);
  EXPECT_EQ(history.LastEventID(), 2);
  EXPECT_TRUE(history.HasRequiredDate("P1", 2, "05/10/26"));
  EXPECT_FALSE(history.HasRequiredDate("P1", 2, "01/01/20"));

  const std::vector<SEvent> records =
      testing_support::HistoryRecords(paths.NotificationHistoryFile);
  ASSERT_EQ(records.size(), 2u);
  const SEvent& r = records[1];
  EXPECT_EQ(r.ProjectID, "P1");
  EXPECT_EQ(r.ScheduleID, 2);
  EXPECT_EQ(r.TaskName, "Wells");
  EXPECT_EQ(r.EventID, 2);
  EXPECT_EQ(r.Event, "Sample Required");
  EXPECT_DOUBLE_EQ(r.EventDate, 46152.25);
  EXPECT_EQ(r.Method, "Email");
  EXPECT_EQ(r.Personnel, "1;2");
  EXPECT_EQ(r.Message, "Date Required: 05/10/26\rA & B <c>");  // trimmed as the reader trims
  EXPECT_EQ(r.Result, "Email sent");
  EXPECT_EQ(r.ExtendedMsg, "");
  EXPECT_EQ(r.NotifyDate, 0);
}

TEST_F(ReadHistoryTest, NumberingContinuesFromTheCountReadBack) {
  // The records carry HistoryIDs 10, 20 and 30, yet the next one gets 4: numbering follows the
  // count of records, not the highest HistoryID in the file.
  WriteAll(paths.NotificationHistoryFile, kDecl + stores::HistoryRecordText(Record(1, "a"), 10) +
                                              stores::HistoryRecordText(Record(2, "b"), 20) +
                                              stores::HistoryRecordText(Record(3, "c"), 30));
  ReadNotificationHistory();
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history.LastEventID(), 3);
  SEvent next = Record(4, "d");
  history.Add(next);
  WriteNotificationHistory(next);
  EXPECT_NE(ReadAll(paths.NotificationHistoryFile).find("<HistoryID>4</HistoryID>"),
            std::string::npos);
}

TEST_F(ReadHistoryTest, MissingFieldsCarryOverOtherElementsAreSkipped) {
  // The second History has no ScheduleID or Message and takes 5 and "first" from the record before
  // it. The 9 inside Notice must not slip in between. The last record has no EventID, so it keeps
  // 8, which is why LastEventID is 8.
  WriteAll(paths.NotificationHistoryFile,
           kDecl +
               "<History><ScheduleID>5</ScheduleID><Message>first</Message></History>\n"
               "<Notice><ScheduleID>9</ScheduleID></Notice>\n"
               "<History><EventID>8</EventID></History>\n"
               "<History><ScheduleID>6</ScheduleID><Message>last");  // cut short
  ReadNotificationHistory();
  EXPECT_EQ(history.size(), 3u);
  EXPECT_EQ(history.LastEventID(), 8);

  const std::vector<SEvent> records =
      testing_support::HistoryRecords(paths.NotificationHistoryFile);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].ScheduleID, 5);
  EXPECT_EQ(records[1].Message, "first");
  EXPECT_EQ(records[1].EventID, 8);
  EXPECT_EQ(records[2].ScheduleID, 6);
  // The file ended inside the last Message: the element is there, its text
  // is not.
  EXPECT_EQ(records[2].Message, "");
}

// The bytes of record 2 spoilt in some way, between records 1 and 3.
std::string Spoilt(const std::string& from, const std::string& to) {
  // Only the first match is replaced, and `from` must occur in the record text: otherwise find
  // gives npos and replace throws std::out_of_range.
  std::string text = stores::HistoryRecordText(Record(2, "b"), 2);
  return text.replace(text.find(from), from.size(), to);
}

// The ".bad-" files beside the history, by name.
std::vector<std::string> BadFiles(const std::string& history) {
  std::vector<std::string> found;
  const std::filesystem::path path(history);
  // rfind with position 0 can match only at the start of the name, so this is a prefix test that
  // leaves out the history file itself.
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
    if (entry.path().filename().string().rfind(path.filename().string() + ".bad-", 0) == 0)
      found.push_back(entry.path().string());
  return found;
}

// A record that cannot be read costs only itself: the records after it are
// read, its bytes move to a ".bad-" file with one log entry, the file keeps
// every other byte as it was, and HistoryIDs go on from the records kept.
TEST_F(ReadHistoryTest, ARecordThatCannotBeReadIsSkippedAndSetAside) {
  // Each case is one unbroken run of bytes between two good records, so the log must speak of one
  // place even where a bad record and loose text follow each other.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a number that does not convert", Spoilt("<EventID>2<", "<EventID>two<")},
      {"a misspelt end tag", Spoilt("</Message>", "</Mesage>")},
      {"an element left open", Spoilt("\r\n</History>\n", "")},
      {"a History inside another",
       Spoilt("\r\n</History>\n", "<History></History>\r\n</History>\n")},
      {"bytes after a record", "<History><EventID>x</EventID></History>oops"},
      {"an end tag on its own", "\r\n</History>\n"},
  };
  const std::string first = kDecl + stores::HistoryRecordText(Record(1, "a"), 1);
  const std::string last = stores::HistoryRecordText(Record(3, "c"), 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one store. Bad files of the case before must go, or the count of one below
    // would fail from the second case on.
    for (const std::string& bad : BadFiles(paths.NotificationHistoryFile))
      std::filesystem::remove(bad);
    // The log is emptied so that the text compared at the end of the case holds entries of this
    // case alone.
    WriteAll(paths.LogFile, "");
    WriteAll(paths.NotificationHistoryFile, first + c.bytes + last);

    ReadNotificationHistory();
    EXPECT_EQ(history.size(), 2u);
    EXPECT_EQ(history.LastEventID(), 3);
    // The good records on both sides must come through byte for byte, including their HistoryIDs:
    // the rewrite cuts the bad bytes out and does not format the rest anew.
    EXPECT_EQ(ReadAll(paths.NotificationHistoryFile), first + last);
    const std::vector<std::string> bad = BadFiles(paths.NotificationHistoryFile);
    ASSERT_EQ(bad.size(), 1u);
    // The bad file holds exactly the bytes cut out, so the history file and the bad file together
    // lose nothing.
    EXPECT_EQ(ReadAll(bad[0]), c.bytes);
    const std::string log = ReadAll(paths.LogFile);
    EXPECT_NE(log.find("<error> " + paths.NotificationHistoryFile + " holds " +
                       std::to_string(c.bytes.size()) +
                       " bytes in 1 place that cannot be read as records, skipped; they are "
                       "kept in " +
                       bad[0] + ", and the file was rewritten without them"),
              std::string::npos)
        << log;

    SEvent next = Record(4, "d");
    history.Add(next);
    WriteNotificationHistory(next);
    EXPECT_NE(ReadAll(paths.NotificationHistoryFile).find("<HistoryID>3</HistoryID>"),
              std::string::npos);
    // The next start finds a sound file.
    ReadNotificationHistory();
    // Two records kept plus the one just written make three. The unchanged count of bad files and
    // the unchanged log show that this second read found nothing to set aside.
    EXPECT_EQ(history.size(), 3u);
    EXPECT_EQ(BadFiles(paths.NotificationHistoryFile).size(), 1u);
    EXPECT_EQ(ReadAll(paths.LogFile), log);
  }
}

TEST_F(ReadHistoryTest, BadRecordsThatCannotBeKeptLeaveTheFileAsItIs) {
  const std::string bytes = kDecl + stores::HistoryRecordText(Record(1, "a"), 1) +
                            Spoilt("<EventID>2<", "<EventID>two<") +
                            stores::HistoryRecordText(Record(3, "c"), 3);
  WriteAll(paths.NotificationHistoryFile, bytes);
  // Opening a file for writing fails as on a full disk, but only for paths containing ".bad-", so
  // the history file itself could still be written.
  faults.Fail(platform::FaultFileSystem::Op::OpenForWriting, ENOSPC, ".bad-");
  ReadNotificationHistory();
  // Failing to save the bad bytes does not stop the read: records 1 and 3 still reach the history.
  EXPECT_EQ(history.size(), 2u);
  // The bad record stays in the history file because its bytes have no other copy.
  EXPECT_EQ(ReadAll(paths.NotificationHistoryFile), bytes);
  EXPECT_TRUE(BadFiles(paths.NotificationHistoryFile).empty());
  EXPECT_NE(ReadAll(paths.LogFile).find("that cannot be read as records"), std::string::npos);
  EXPECT_NE(ReadAll(paths.LogFile).find("so the file is left as it is"), std::string::npos);
}

TEST_F(ReadHistoryTest, AMissingFileGivesNoRecords) {
  std::filesystem::remove(paths.NotificationHistoryFile);
  // A record is put in memory first, so the empty history below shows that a missing file replaces
  // the old contents instead of leaving them.
  history.Add(Record(1, "a"));
  ReadNotificationHistory();
  EXPECT_TRUE(history.empty());
  EXPECT_EQ(history.LastEventID(), 0);
}

}  // namespace
