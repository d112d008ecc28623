#include <gtest/gtest.h>

#include <filesystem>

#include "dispatch/notification_history.h"
#include "stores/store_fixture.h"

namespace {

using SAMPLESPACE::SEvent;
using testing_support::ReadAll;
using testing_support::StoreTest;
using testing_support::WriteAll;

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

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

using ReadHistoryTest = StoreTest;

TEST_F(ReadHistoryTest, ReadsBackWhatTheWriterAppended) {
  for (int id : {1, 2}) {
    SEvent e = Record(id, "\r Date Required: 05/10/26\rA & B <c>");
    Service().Schedule.History.push_back(e);
    Service().WriteNotificationHistory(e);
  }
  Service().Schedule.History.resize(5);  // replaced, not added to
  Service().ReadNotificationHistory();
  ASSERT_EQ(Service().Schedule.History.size(), 2u);
  const SEvent& r = Service().Schedule.History[1];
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
  WriteAll(Service().NotificationHistoryFile,
           kDecl + dispatch::HistoryRecordText(Record(1, "a"), 10) +
               dispatch::HistoryRecordText(Record(2, "b"), 20) +
               dispatch::HistoryRecordText(Record(3, "c"), 30));
  Service().ReadNotificationHistory();
  ASSERT_EQ(Service().Schedule.History.size(), 3u);
  SEvent next = Record(4, "d");
  Service().Schedule.History.push_back(next);
  Service().WriteNotificationHistory(next);
  EXPECT_NE(ReadAll(Service().NotificationHistoryFile).find("<HistoryID>4</HistoryID>"),
            std::string::npos);
}

TEST_F(ReadHistoryTest, MissingFieldsCarryOverOtherElementsAreSkipped) {
  WriteAll(Service().NotificationHistoryFile,
           kDecl +
               "<History><ScheduleID>5</ScheduleID><Message>first</Message></History>\n"
               "<Notice><ScheduleID>9</ScheduleID></Notice>\n"
               "<History><EventID>8</EventID></History>\n"
               "<History><ScheduleID>6</ScheduleID><Message>last");  // cut short
  Service().ReadNotificationHistory();
  ASSERT_EQ(Service().Schedule.History.size(), 3u);
  EXPECT_EQ(Service().Schedule.History[1].ScheduleID, 5);
  EXPECT_EQ(Service().Schedule.History[1].Message, "first");
  EXPECT_EQ(Service().Schedule.History[1].EventID, 8);
  EXPECT_EQ(Service().Schedule.History[2].ScheduleID, 6);
  // The file ended inside the last Message: the element is there, its text
  // is not.
  EXPECT_EQ(Service().Schedule.History[2].Message, "");
}

TEST_F(ReadHistoryTest, ANumberThatDoesNotConvertEndsTheRecordsThere) {
  WriteAll(Service().NotificationHistoryFile,
           kDecl + dispatch::HistoryRecordText(Record(1, "a"), 1) +
               "<History><EventID>two</EventID></History>" +
               dispatch::HistoryRecordText(Record(3, "c"), 3));
  Service().ReadNotificationHistory();
  ASSERT_EQ(Service().Schedule.History.size(), 1u);
  EXPECT_EQ(Service().Schedule.History[0].EventID, 1);
}

TEST_F(ReadHistoryTest, AMalformedFileGivesNoRecords) {
  // Also when the fault comes after a record that did not convert.
  const std::string cases[] = {
      kDecl + dispatch::HistoryRecordText(Record(1, "a"), 1) + "<History>text</Histroy>",
      kDecl + dispatch::HistoryRecordText(Record(1, "a"), 1) +
          "<History><EventID>x</EventID></History>oops",
  };
  for (const std::string& bytes : cases) {
    WriteAll(Service().NotificationHistoryFile, bytes);
    Service().Schedule.History.resize(2);
    Service().ReadNotificationHistory();
    EXPECT_TRUE(Service().Schedule.History.empty());
    EXPECT_EQ(ReadAll(Service().NotificationHistoryFile), bytes);  // never moved or changed
  }
}

TEST_F(ReadHistoryTest, AMissingFileGivesNoRecords) {
  std::filesystem::remove(Service().NotificationHistoryFile);
  Service().Schedule.History.resize(2);
  Service().ReadNotificationHistory();
  EXPECT_TRUE(Service().Schedule.History.empty());
}

}  // namespace
