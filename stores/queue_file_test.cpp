/*
 * Checks how events are written to and read from the XML queue file, and how that file and its
 * mirror are brought together again. The first tests fix the written layout byte for byte and read
 * it back. Two helpers give the same bytes to a reader of the whole document and to one that goes
 * record by record, and the first is the measure for the second. The later tests work on real
 * files in temporary folders.
 */
#include "stores/queue_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/convert.h"
#include "stores/event_text.h"
#include "stores/store_test_data.h"
#include "tests/builders.h"
#include "tests/test_support.h"

namespace {

using SAMPLESPACE::SEvent;
using testing_support::EventBuilder;
using testing_support::ExpectSameEvent;
using testing_support::ReadAll;
using testing_support::Sample;
using testing_support::TempDir;
using testing_support::WriteAll;

// The readers read the bytes from memory: they see only an open file.
const std::string kQueuePath = "/store/Service/Backups/Queue.xml";

// Loads all the bytes as one document before taking the events from it. A number that does not
// convert leaves here as an exception.
std::vector<SEvent> ReadEvents(const std::string& bytes) {
  platform::BytesFile file(kQueuePath, bytes);
  KOVAXmlParser doc;
  doc.Load(file);
  return stores::EventsFromDocument(doc);
}

// QueueFileText begins its output with this declaration, while DeadLetterText and QueueEventText
// give bare records, so tests that join such records themselves put it in front.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

TEST(QueueFileText, LayoutByteForByte) {
  const SEvent e = EventBuilder::Blank()
                       .Project("P&1")
                       .Schedule(-4)
                       .Id(12)
                       .EventDate(46152.5)
                       .NotifyDate(46152)
                       .Message("it's")
                       .FieldMethod(1);
  // Each line of a record begins with CR LF and ends with a bare LF. Blank fields still get an
  // element, SendToField, not set here, comes out as 0, and the whole date 46152 has no decimal
  // point. The record's element and one of its fields are both called Event, so a reader has to
  // tell them apart by depth.
  EXPECT_EQ(stores::QueueFileText({e}), kDecl +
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
  // The layout has no Result element, so there is nothing to fill this field from on the way back.
  EXPECT_EQ(events[0].Result, "");
}

// A dead letter goes back into the queue as the event it was.
TEST(DeadLetterText, TheQueueReaderReadsTheEventAndPassesTheReasonOver) {
  // The reason's angle brackets must come out as entities, or they would open an element inside
  // the Reason text. The three extra lines stand directly before the end tag, so the record is
  // still one Event element.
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
  // The second Event leaves out EventID and SendToField and takes them over from the first: 7 and
  // true, not the 99 of the skipped Other element. Its missing Message is not carried over but
  // becomes empty.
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

std::vector<SEvent> ReadQueue(const std::string& bytes) {
  platform::BytesFile file(kQueuePath, bytes);
  return stores::ReadQueueFile(file);
}

// The queue file is read a record at a time, with the answers of the reader
// of the whole document.
TEST(ReadQueueFile, ReadsWhatTheDocumentReaderReads) {
  const std::string cases[] = {
      stores::QueueFileText({}),
      stores::QueueFileText({Sample(1), Sample(2)}),
      kDecl + stores::DeadLetterText(Sample(1), {"why", 15, "sms"}) +
          stores::QueueEventText(Sample(2)),
      kDecl +
          "<Event><EventID>7</EventID><Message>first</Message></Event>"
          "<Other><EventID>99</EventID></Other><Event><ProjectID>P</ProjectID></Event>",
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes);
    const std::vector<SEvent> read = ReadQueue(bytes), whole = ReadEvents(bytes);
    ASSERT_EQ(read.size(), whole.size());
    for (size_t i = 0; i < read.size(); ++i) ExpectSameEvent(read[i], whole[i]);
  }
  // A good record comes first, yet the call throws: a bad number fails the whole read instead of
  // returning the events before it.
  EXPECT_THROW(ReadQueue(stores::QueueFileText({Sample(1)}) +
                         "<Event><EventDate>tomorrow</EventDate></Event>"),
               platform::ConvertError);
}

// A queue written before event texts were bounded holds them cut once read.
TEST(ReadQueueFile, CutsTextsLongerThanAnEventHolds) {
  SEvent big = Sample(1);
  big.Message = std::string(200000, 'm');
  big.ExtendedMsg = std::string(300000, 'e');
  const std::vector<SEvent> read = ReadQueue(stores::QueueFileText({big, Sample(2)}));
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].Message, stores::CutEventText(big.Message));
  EXPECT_EQ(read[0].ExtendedMsg, stores::CutEventText(big.ExtendedMsg));
  ExpectSameEvent(read[1], Sample(2));
}

// The mirror is copied a piece at a time, byte for byte, however large, and
// only when it holds an event, wherever the first one begins.
TEST(RestoreQueueFromMirror, CopiesAMirrorThatHoldsAnEventWhole) {
  TempDir dir;
  testing_support::FakeClock clock;
  testing_support::DiskFiles files(dir.path());
  datafolder::ServiceLog log(files, clock);
  const std::string queue = dir / "Queue.xml", mirror = dir / "mirror.xml";
  // With the declaration the padding is 1048573 bytes long. An event text after it starts with CR
  // LF, so its '<' is the last byte of the first mebibyte and the rest of the tag begins the next.
  // A search that looked at each mebibyte by itself would miss this event.
  const std::string padding = kDecl + std::string((1 << 20) - 3 - kDecl.size(), ' ');
  for (const std::string& bytes :
       {padding + stores::QueueEventText(Sample(1)), padding + std::string(1 << 20, ' '),
        stores::QueueFileText({})}) {
    // The first round leaves a copied queue behind, which would make the check for a missing file
    // fail in the next.
    std::filesystem::remove(queue);
    WriteAll(mirror, bytes);
    stores::RestoreQueueFromMirror(files, log, queue, mirror);
    if (stores::HoldsEvents(bytes))
      EXPECT_EQ(ReadAll(queue), bytes);
    else
      EXPECT_FALSE(std::filesystem::exists(queue));
  }
}

// A queue file a stop left is taken into the queue; its backup is the
// mirror, unless a take-over moved the mirror to another store, which is
// then written with the whole queue.
TEST(QueueFiles, ATakenQueueFileIsTheMirrorOrWrittenIntoIt) {
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "mirror in another store" : "mirror beside the file");
    TempDir dir;
    testing_support::FakeClock clock;
    testing_support::DiskFiles files(dir.path());
    datafolder::ServiceLog log(files, clock);
    std::filesystem::create_directories(dir / "a/Service/Backups");
    std::filesystem::create_directories(dir / "b/Service/Backups");
    const std::string file = dir / "a/Service/Queue.xml";
    const std::string mirror =
        moved ? dir / "b/Service/Backups/Queue.xml" : dir / "a/Service/Backups/Queue.xml";
    const stores::QueueFiles queue(files, log, file, mirror);
    // The file holds sample 2 and the list in memory sample 1, so the origin of each entry can be
    // told after the take.
    WriteAll(file, stores::QueueFileText({Sample(2)}));
    stores::DropIns dropIns(files, log, clock);
    std::vector<SEvent> events = {Sample(1)};
    ASSERT_TRUE(queue.Take(dropIns, &events));
    ASSERT_EQ(events.size(), 2u);
    ExpectSameEvent(events[1], Sample(2));
    EXPECT_FALSE(std::filesystem::exists(file));
    // Beside the file, the mirror holds just what the file held, sample 2. In another store it
    // holds the whole list after the take, samples 1 and 2.
    EXPECT_EQ(ReadAll(mirror), stores::QueueFileText(moved ? events : std::vector{Sample(2)}));
    EXPECT_FALSE(queue.Take(dropIns, &events));  // nothing delivered any more
    EXPECT_EQ(events.size(), 2u);
  }
}

TEST(QueueFiles, AReaderLooksAtTheQueueFileThenTheMirror) {
  EXPECT_EQ(
      stores::QueueFiles::Places("/srv/k"),
      (std::vector<std::string>{"/srv/k/Service/Queue.xml", "/srv/k/Service/Backups/Queue.xml"}));
}

TEST(HoldsEvents, OnlyWhenAnEventIsWritten) {
  EXPECT_FALSE(stores::HoldsEvents(stores::QueueFileText({})));
  // An event with nothing filled in still counts, as its element is written all the same.
  EXPECT_TRUE(stores::HoldsEvents(stores::QueueFileText({SEvent()})));
  EXPECT_FALSE(stores::HoldsEvents(""));
}

}  // namespace
