/*
 * Checks how an internal message is worded, appended to the messages file and recorded, and how a
 * schedule is forwarded by e-mail or FTP. The first tests compare plain strings; the rest use the
 * DispatchTest fixture with its store folder, settable clock, fake servers and injected file
 * faults. Some call WriteInternalMessage or ForwardSchedule for one person, others send an event
 * through DispatchEvent, where the order of recipients decides who writes which record.
 */
#include "dispatch/internal_message.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cerrno>
#include "datafolder/store_layout.h"
#include "dispatch/context_fixture.h"
#include "dispatch/dispatch_fixture.h"
#include "platform/datetime.h"

namespace {

using dispatch_testing::Event;

// The message is joined on after a "\r ", so one that starts with a carriage return gives "\r \r
// ". Nothing is escaped at this stage: & and < stay raw until MessageRecordText builds the
// element.
TEST(InternalMessageTexts, ContentAndRecordByteForByte) {
  SAMPLESPACE::SEvent e = Event("Internal", "12");
  e.Message = "\r Date Required: 01/02/26 & <soon>";
  EXPECT_EQ(dispatch::InternalMessageContent(e),
            "\r\r Project ID: P-100\r Task: Quarterly wells\r Status: Sample Collected"
            "\r \r Date Required: 01/02/26 & <soon>");
  EXPECT_EQ(dispatch::MessageRecordText(12, 46000.5, "Karrowin Message X", "\r a&b"),
            "\r\n<Message>\n"
            "\r\n\t<PersonnelID>12</PersonnelID>\n"
            "\r\n\t<EventDate>46000.5</EventDate>\n"
            "\r\n\t<Subject>Karrowin Message X</Subject>\n"
            "\r\n\t<Content>\r a&amp;b</Content>\n"
            "\r\n</Message>\n");
}

// The remote name starts with the person's ID, so one schedule uploaded for persons 7 and 12 gives
// two files instead of one overwriting the other.
TEST(ScheduleNames, LocalPathAndRemoteName) {
  EXPECT_EQ(datafolder::TaskScheduleFile("/var/lib/karrowin", 42),
            "/var/lib/karrowin/Service/Schedules/Schedule42.xml");
  EXPECT_EQ(dispatch::RemoteScheduleName(7, 42), "7_Schedule_42.xml");
}

}  // namespace

namespace {

using dispatch_testing::DispatchTest;
using dispatch_testing::Event;
using dispatch_testing::Person;
using testing_support::ReadAll;
using testing_support::WriteAll;

TEST_F(DispatchTest, InternalMessageCreatesTheFileOnceThenAppends) {
  SAMPLESPACE::SEvent e = Event("Internal", "12");
  WriteInternalMessage(e, Person(12, "jane"));
  // The clock moves between the two calls, so the records show that a message carries the time it
  // was written.
  clock.Set(46001.25);
  WriteInternalMessage(e, Person(15, "john"));

  std::string subject = "Karrowin Message Sample Collected";
  std::string content = dispatch::InternalMessageContent(e);
  EXPECT_EQ(ReadAll(paths.UserNotificationsFile),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
                dispatch::MessageRecordText(12, 46000.5, subject, content) +
                dispatch::MessageRecordText(15, 46001.25, subject, content));
  // The product's programs clear the messages: its group may write it, as
  // no other file of the service.
  struct stat st {};
  ASSERT_EQ(::stat(paths.UserNotificationsFile.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission bits. WriteInternalMessage sets the
  // mode when its append has created the file, not on later appends.
  EXPECT_EQ(st.st_mode & 0777, 0660u);
}

// Every internal message is recorded, before the dispatch's first e-mail
// wrote its record and after, and leaves that record to the e-mail: Jane's
// forwarded schedule records the event, John's, after it, does not.
TEST_F(DispatchTest, InternalMessageIsRecordedWhateverTheEmailsDid) {
  WriteAll(ScheduleFile(), "<Schedule/>");
  SAMPLESPACE::SEvent e = Event("Internal", "12; 15", "Sample Required");
  e.SendToField = true;
  DispatchEvent(e);

  EXPECT_EQ(MailRecipients(),
            (std::vector<std::string>{"jane@field.example", "john@field.example"}));
  std::vector<std::string> results;
  for (const SAMPLESPACE::SEvent& record : History()) results.push_back(record.Result);
  // Jane's message leaves historyPending set, her schedule mail clears it through RecordOutcome,
  // and John's mail then finds it cleared and writes nothing. John's message goes through Record
  // directly, which does not look at the flag.
  EXPECT_EQ(results, (std::vector<std::string>{"Internal message sent", "Email sent",
                                               "Internal message sent"}));
  std::string file = ReadAll(paths.NotificationHistoryFile);
  EXPECT_NE(file.find("<HistoryID>3</HistoryID>"), std::string::npos);
  // Records are numbered from 1 here, so a missing 4 shows that the file holds no fourth record.
  EXPECT_EQ(file.find("<HistoryID>4</HistoryID>"), std::string::npos);
  EXPECT_NE(file.find("<Result>Internal message sent</Result>"), std::string::npos);
}

TEST_F(DispatchTest, UnwritableMessagesFileIsLoggedAndStillRecorded) {
  paths.UserNotificationsFile = store + "/missing-folder/User_Notifications.xml";
  WriteInternalMessage(Event("Internal", "12"), Person(12, "jane"));
  EXPECT_EQ(History().size(), 1u);
  EXPECT_NE(Log().find("<error> Cannot append to " + paths.UserNotificationsFile + " ("),
            std::string::npos);
  EXPECT_EQ(tally.notificationsSent, 0);
  EXPECT_EQ(tally.failures, 1);
}

// Each store write that fails is logged once while it lasts, and again
// when it fails anew after a write went through.
TEST_F(DispatchTest, AStoreWriteFailingAgainAfterItWorkedIsLoggedAgain) {
  struct Row {
    const char* file;
    const char* logged;
  } rows[] = {
      {"User_Notifications.xml", "User_Notifications.xml (No space left on device)"},
      {"Notification_History.xml", "Notification_History.xml (No space left on device)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    // Counting starts at the log's present end, which keeps the first file's entries out of the
    // second file's count.
    const size_t logged = Log().size();
    auto count = [&] {
      size_t n = 0;
      for (size_t at = Log().find(row.logged, logged); at != std::string::npos;
           at = Log().find(row.logged, at + 1))
        ++n;
      return n;
    };
    // The first failure is logged, the second is the same problem still open, the third round
    // succeeds and clears it, and the fourth is logged anew: two entries.
    for (bool fails : {true, true, false, true}) {
      if (fails) faults.Fail(platform::FaultFileSystem::Op::OpenForWriting, ENOSPC, row.file);
      WriteInternalMessage(Event("Internal", "12"), Person(12, "jane"));
      faults.Heal();
    }
    EXPECT_EQ(count(), 2u) << Log();
  }
}

// A method with no route of its own leaves the forwarding alone.
TEST_F(DispatchTest, ScheduleForwardedByEmailCarriesTheFile) {
  WriteAll(ScheduleFile(), "<Schedule/>");
  SAMPLESPACE::SEvent e = Event("Fax", "7");
  e.SendToField = true;
  DispatchEvent(e);

  ASSERT_EQ(smtp.sent.size(), 1u);
  const net::OutgoingMail& mail = smtp.sent[0];
  EXPECT_EQ(mail.to, "field@field.example");
  EXPECT_EQ(mail.subject, "Schedule 42");
  EXPECT_EQ(mail.body, ScheduleFile());
  ASSERT_EQ(mail.attachments.size(), 1u);
  EXPECT_EQ(mail.attachments[0].fileName, "Schedule42.xml");
  EXPECT_EQ(mail.attachments[0].bytes, "<Schedule/>");
  // The e-mail rules hold: it writes the dispatch's record.
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].Result, "Email sent");
  EXPECT_EQ(History()[0].Event, "Sample Collected");
}

TEST_F(DispatchTest, InternalThenForwardByEmailGivesAFurtherRecord) {
  WriteAll(ScheduleFile(), "<Schedule/>");
  SAMPLESPACE::SEvent e = Event("Internal", "12", "Sample Required");
  e.SendToField = true;
  DispatchEvent(e);
  ASSERT_EQ(History().size(), 2u);
  EXPECT_EQ(History()[0].Result, "Internal message sent");
  EXPECT_EQ(History()[1].Result, "Email sent");
  // Both records are copies of the one event in the Delivering, so they share its number.
  EXPECT_EQ(History()[0].EventID, History()[1].EventID);
}

TEST_F(DispatchTest, ScheduleUploadedByFtpOneLevelAboveTheLogin) {
  WriteAll(ScheduleFile(), "<Schedule id='42'/>");
  ftp.folders["/home/Uploads"];
  ftp.folders["/home/Uploads/Schedules"];
  // ForwardSchedule compares the method with 0 alone, so 1 and 2 must both go by FTP.
  for (int method : {1, 2}) {
    SCOPED_TRACE(method);
    ftp.calls.clear();
    ftp.folders["/home/Uploads/Schedules"].clear();
    SAMPLESPACE::SEvent e = Event("Email", "7", "Sample Required");
    e.FieldSendMethod = method;
    ForwardSchedule(e, Person(7, "field"));

    EXPECT_EQ(ftp.calls, (std::vector<std::string>{"open", "put 7_Schedule_42.xml", "close"}));
    EXPECT_EQ(ftp.folders["/home/Uploads/Schedules"]["7_Schedule_42.xml"], "<Schedule id='42'/>");
    EXPECT_FALSE(ftp.open);
  }
  EXPECT_TRUE(smtp.sent.empty());
  // An upload records no outcome, unlike a forwarded mail, and this direct call sends no
  // notification either.
  EXPECT_TRUE(History().empty());
}

TEST_F(DispatchTest, FtpFailureIsLoggedOnceAndTheDispatchGoesOn) {
  WriteAll(ScheduleFile(), "<Schedule/>");
  // Entering Schedules now fails after the connection was opened; ForwardSchedule must catch that
  // and close.
  ftp.folders.erase("/home/Uploads/Schedules");
  SAMPLESPACE::SEvent e = Event("Email", "12; 15", "Sample Collected");
  e.SendToField = true;
  e.FieldSendMethod = 1;
  EXPECT_NO_THROW(DispatchEvent(e));

  EXPECT_EQ(smtp.sent.size(), 2u);  // both notifications still went out
  EXPECT_EQ(History().size(), 1u);
  EXPECT_FALSE(ftp.open);
  std::string log = Log();
  EXPECT_NE(log.find("<ftp> Schedule upload 12_Schedule_42.xml failed: 550 no such folder"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("<ftp> Schedule upload 15_Schedule_42.xml failed"), std::string::npos);
  EXPECT_EQ(tally.failures, 2);  // each missed upload counts

  // The same failure again is not logged again.
  DispatchEvent(e);
  // The problem key holds the remote name, so the two people's uploads are separate problems, each
  // logged once; both are still open on the second dispatch.
  EXPECT_EQ(Log(), log);
}

TEST_F(DispatchTest, MissingScheduleFileSkipsTheForwarding) {
  // A missing file means nothing was exported. That check comes before the method is looked at, so
  // both ways end without a mail, a connection or a log entry.
  for (int method : {0, 1}) {
    SAMPLESPACE::SEvent e = Event("Internal", "7", "Sample Required");
    e.FieldSendMethod = method;
    ForwardSchedule(e, Person(7, "field"));
  }
  EXPECT_TRUE(smtp.sent.empty());
  EXPECT_TRUE(ftp.calls.empty());
  EXPECT_EQ(Log(), "");
}

}  // namespace
