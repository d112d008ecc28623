#include "stores/queue_file.h"

#include <gtest/gtest.h>

#include "platform/convert.h"
#include "stores/store_fixture.h"

namespace {

using SAMPLESPACE::SEvent;
using testing_support::ReadAll;
using testing_support::StoreTest;
using testing_support::TempDir;
using testing_support::WriteAll;

SEvent Sample(int id) {
  SEvent e;
  e.ProjectID = "P<1>";
  e.ScheduleID = 3;
  e.TaskName = "Tom's \"deep\" well";
  e.EventID = id;
  e.Event = "Sample Collected";
  e.EventDate = 46152.123456789012;
  e.NotifyDate = 46153.5;
  e.Method = "Email and SMS";
  e.Personnel = "1;2";
  e.Message = "A & B <ok>\rsecond line";
  e.ExtendedMsg = "x > y";
  e.Result = "not kept";
  e.SendToField = true;
  e.FieldSendMethod = 2;
  return e;
}

void ExpectSameEvent(const SEvent& a, const SEvent& b) {
  EXPECT_EQ(a.ProjectID, b.ProjectID);
  EXPECT_EQ(a.ScheduleID, b.ScheduleID);
  EXPECT_EQ(a.TaskName, b.TaskName);
  EXPECT_EQ(a.EventID, b.EventID);
  EXPECT_EQ(a.Event, b.Event);
  EXPECT_NEAR(a.EventDate, b.EventDate, 1e-10);
  EXPECT_NEAR(a.NotifyDate, b.NotifyDate, 1e-10);
  EXPECT_EQ(a.Method, b.Method);
  EXPECT_EQ(a.Personnel, b.Personnel);
  EXPECT_EQ(a.Message, b.Message);
  EXPECT_EQ(a.ExtendedMsg, b.ExtendedMsg);
  EXPECT_EQ(a.SendToField, b.SendToField);
  EXPECT_EQ(a.FieldSendMethod, b.FieldSendMethod);
}

std::vector<SEvent> ReadEvents(const std::string& bytes) {
  TempDir dir;
  WriteAll(dir / "q.xml", bytes);
  KOVAXmlParser doc;
  doc.Load(*testing_support::Open(dir / "q.xml"));
  return stores::EventsFromDocument(doc);
}

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

TEST(QueueFileText, LayoutByteForByte) {
  SEvent e;
  e.ProjectID = "P&1";
  e.ScheduleID = -4;
  e.EventID = 12;
  e.EventDate = 46152.5;
  e.NotifyDate = 46152;
  e.Message = "it's";
  e.FieldSendMethod = 1;
  EXPECT_EQ(stores::QueueFileText({e}),
            kDecl +
                "\r\n<Event>\n"
                "\r\n\t<ProjectID>P&amp;1</ProjectID>\n"
                "\r\n\t<ScheduleID>-4</ScheduleID>\n"
                "\r\n\t<TaskName></TaskName>\n"
                "\r\n\t<EventID>12</EventID>\n"
                "\r\n\t<Event></Event>\n"
                "\r\n\t<EventDate>46152.5</EventDate>\n"
                "\r\n\t<NotifyDate>46152</NotifyDate>\n"
                "\r\n\t<Method></Method>\n"
                "\r\n\t<Personnel></Personnel>\n"
                "\r\n\t<Message>it&apos;s</Message>\n"
                "\r\n\t<ExtendedMsg></ExtendedMsg>\n"
                "\r\n\t<SendToField>0</SendToField>\n"
                "\r\n\t<FieldSendMethod>1</FieldSendMethod>\n"
                "\r\n</Event>\n");
  EXPECT_EQ(stores::QueueFileText({}), kDecl);
}

TEST(QueueFileText, ReadsBackWhatItWrote) {
  std::vector<SEvent> events = ReadEvents(stores::QueueFileText({Sample(1), Sample(2)}));
  ASSERT_EQ(events.size(), 2u);
  ExpectSameEvent(events[0], Sample(1));
  ExpectSameEvent(events[1], Sample(2));
  EXPECT_EQ(events[0].Result, "");
}

// A dead letter goes back into the queue as the event it was.
TEST(DeadLetterText, TheQueueReaderReadsTheEventAndPassesTheReasonOver) {
  const std::string text = stores::DeadLetterText(Sample(1), {"550 <no such user>", 15, "sms"});
  EXPECT_NE(text.find("\r\n\t<Reason>550 &lt;no such user&gt;</Reason>\n\r\n\t<PersonnelID>15"
                      "</PersonnelID>\n\r\n\t<Served>sms</Served>\n\r\n</Event>\n"),
            std::string::npos)
      << text;
  std::vector<SEvent> events = ReadEvents(kDecl + text + stores::QueueEventText(Sample(2)));
  ASSERT_EQ(events.size(), 2u);
  ExpectSameEvent(events[0], Sample(1));
  ExpectSameEvent(events[1], Sample(2));
}

TEST(EventsFromDocument, OtherRootsSkippedNumbersCarriedTextsEmptied) {
  std::vector<SEvent> events = ReadEvents(
      kDecl +
      "<Event><EventID>7</EventID><Message>first</Message><SendToField>2</SendToField></Event>"
      "<Other><EventID>99</EventID></Other>"
      "<Event><ProjectID>P</ProjectID></Event>");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].EventID, 7);
  EXPECT_TRUE(events[0].SendToField);
  EXPECT_EQ(events[1].EventID, 7);
  EXPECT_TRUE(events[1].SendToField);
  EXPECT_EQ(events[1].Message, "");
  EXPECT_EQ(events[1].ProjectID, "P");
}

TEST(EventsFromDocument, ANumberThatDoesNotConvertThrows) {
  EXPECT_THROW(ReadEvents("<Event><EventDate>tomorrow</EventDate></Event>"),
               platform::ConvertError);
}

TEST(HoldsEvents, OnlyWhenAnEventIsWritten) {
  EXPECT_FALSE(stores::HoldsEvents(stores::QueueFileText({})));
  EXPECT_TRUE(stores::HoldsEvents(stores::QueueFileText({SEvent()})));
  EXPECT_FALSE(stores::HoldsEvents(""));
}

using QueueTest = StoreTest;

TEST_F(QueueTest, SaveReplacesTheFileWhole) {
  WriteAll(Service().Paths.QueueFile, std::string(5000, 'x'));
  Service().Schedule.Events = {Sample(1)};
  Service().SaveQueue(Service().Paths.QueueFile);
  EXPECT_EQ(ReadAll(Service().Paths.QueueFile), stores::QueueFileText({Sample(1)}));
  EXPECT_TRUE(testing_support::TemporaryFilesIn(store + "/Service").empty());

  Service().Schedule.Events.clear();
  Service().SaveQueueMirror();
  EXPECT_EQ(Service().QueueMirrorFile(), InBackups("Queue.xml"));
  EXPECT_EQ(ReadAll(InBackups("Queue.xml")), kDecl);
}

TEST_F(QueueTest, ASaveThatFailsIsLoggedOnce) {
  Service().SaveQueue(store + "/missing/Queue.xml");
  Service().SaveQueue(store + "/missing/Queue.xml");
  const std::string log = Log();
  const std::string entry = "Cannot write the event queue to " + store + "/missing/Queue.xml";
  ASSERT_NE(log.find(entry), std::string::npos) << log;
  EXPECT_EQ(log.find(entry, log.find(entry) + 1), std::string::npos) << log;
}

TEST_F(QueueTest, LoadAppendsAndMovesTheFileOverTheMirror) {
  Service().Schedule.Events = {Sample(1)};
  const std::string file = stores::QueueFileText({Sample(2), Sample(3)});
  WriteAll(Service().Paths.QueueFile, file);
  WriteAll(InBackups("Queue.xml"), "old mirror");
  Service().LoadQueue();
  ASSERT_EQ(Service().Schedule.Events.size(), 3u);
  EXPECT_EQ(Service().Schedule.Events[0].EventID, 1);
  EXPECT_EQ(Service().Schedule.Events[2].EventID, 3);
  EXPECT_FALSE(testing_support::IsFile(Service().Paths.QueueFile));
  EXPECT_EQ(ReadAll(InBackups("Queue.xml")), file);
}

TEST_F(QueueTest, AnUnreadableQueueFileAddsNothingAndIsSetAside) {
  const std::string cases[] = {
      stores::QueueFileText({Sample(2)}) + "<Event><EventID>3</EventID></Eventt>",
      stores::QueueFileText({Sample(2)}) + "<Event><EventID>three</EventID></Event>",
  };
  int second = 0;
  for (const std::string& bytes : cases) {
    Service().Schedule.Events = {Sample(1)};
    WriteAll(InBackups("Queue.xml"), "mirror");
    clock.Set(46152.5 + (++second) / 86400.0);
    WriteAll(Service().Paths.QueueFile, bytes);
    Service().LoadQueue();
    Service().LoadQueue();  // the file is gone: nothing is queued twice
    ASSERT_EQ(Service().Schedule.Events.size(), 1u);
    EXPECT_EQ(Service().Schedule.Events[0].EventID, 1);
    EXPECT_FALSE(testing_support::IsFile(Service().Paths.QueueFile));
    EXPECT_EQ(ReadAll(InBackups("Queue.xml.bad-20260510-12000" + std::to_string(second))), bytes);
    EXPECT_EQ(ReadAll(InBackups("Queue.xml")), "mirror");
  }
  const std::string log = Log();
  EXPECT_NE(log.find("expected tag 'Event' got tag 'Eventt'"), std::string::npos) << log;
  EXPECT_NE(log.find("'three' is not a valid integer"), std::string::npos) << log;
}

TEST_F(QueueTest, RestoreFromTheMirrorOnlyWhenTheQueueFileIsMissing) {
  const std::string pending = stores::QueueFileText({Sample(4)});
  WriteAll(InBackups("Queue.xml"), stores::QueueFileText({}));
  Service().RestoreQueueFromMirror();
  EXPECT_FALSE(testing_support::IsFile(Service().Paths.QueueFile));

  WriteAll(InBackups("Queue.xml"), pending);
  Service().RestoreQueueFromMirror();
  EXPECT_EQ(ReadAll(Service().Paths.QueueFile), pending);

  WriteAll(Service().Paths.QueueFile, "left by the stop");
  Service().RestoreQueueFromMirror();
  EXPECT_EQ(ReadAll(Service().Paths.QueueFile), "left by the stop");
}

// The queue outlives the service object: after a stop through Queue.xml,
// after a kill through the mirror.
TEST_F(QueueTest, PendingEventsSurviveAStopAndAKill) {
  auto restart = [&] {
    TKarrowinDataManager& next = Restart();
    next.Prefs.DatastoreDir = store;
    next.Paths.QueueFile = store + "/Service/Queue.xml";
    next.RestoreQueueFromMirror();
    if (testing_support::IsFile(next.Paths.QueueFile)) next.LoadQueue();
    return next.Schedule.Events;
  };

  Service().Schedule.Events = {Sample(1), Sample(2)};
  Service().SaveQueueMirror();
  Service().SaveQueue(Service().Paths.QueueFile);  // a clean stop
  std::vector<SEvent> after = restart();
  ASSERT_EQ(after.size(), 2u);
  ExpectSameEvent(after[1], Sample(2));

  Service().Schedule.Events = {Sample(3)};
  Service().SaveQueueMirror();  // then killed: no stop handler
  after = restart();
  ASSERT_EQ(after.size(), 1u);
  ExpectSameEvent(after[0], Sample(3));
}

}  // namespace
