#include <gtest/gtest.h>

#include "intake/intake_fixture.h"
#include "stores/event_text.h"

namespace {

using namespace intake_testing;

// The lab's reports pad the three key values with one blank, which the
// handler's gap of 5 leaves out and the history's gap of 4 keeps.
const std::string kKeys =
    "Project ID: P12 \r\n\r\nSample Number: S4 \r\n\r\nLab Reference ID: LR-9 \r\n\r\n"
    "Parameters: pH, Lead\r\n\r\n";
const std::string kDisposedText =
    kKeys +
    "Date Disposed: 03/06/2026\r\n\r\nDisposal Method: Incinerated & sealed\r\n\r\n"
    "Laboratory: Acme Labs\r\n";
const std::string kAttachedText = kKeys +
                                  "Date Analysed: 02/06/2026\r\n\r\nProvided by: J. Doe\r\n\r\n"
                                  "Laboratory: Acme Labs\r\n\r\nContact Name: K. Roe\r\n";

// The first line of a newly created intake file; a history without entries consists of exactly
// this.
const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

using LabMailTest = IntakeTest;

TEST_F(LabMailTest, DisposedSampleWritesNoticeEventsAndHistory) {
  tasks = {
      Task(7, "P1", "", "",
           {Rule("Sample"), Rule(""), Rule("Sample Stored"),
            Rule("Sample Disposed", "1 days after")}),
      Task(8, "Other", "", "", {Rule("Disposed")}),
  };
  Mail("Lab sample disposed - P12 S4", kDisposedText, "lab@acme.example");

  ProcessLabMessage(mail);
  ProcessLabMessage(mail);  // sent twice: processed twice

  const std::string notice = "\r\n<LabSampleDisposed>" + kKeys +
                             "Date Disposed: 03/06/2026\r\n\r\nDisposal Method: Incinerated "
                             "&amp; sealed\r\n\r\nLaboratory: Acme Labs\r\n</LabSampleDisposed>\n";
  EXPECT_EQ(ReadAll(paths.NotificationsFile), kDeclaration + notice + notice);

  // Every task takes part; a rule fires when its Event is part of the status.
  ASSERT_EQ(Events().size(), 6u);
  const SAMPLESPACE::SEvent& e = Events()[1];
  EXPECT_EQ(e.ProjectID, "P12");
  EXPECT_EQ(e.ScheduleID, 7);
  EXPECT_EQ(e.EventID, 1);
  EXPECT_EQ(e.Event, "Sample Disposed");
  EXPECT_DOUBLE_EQ(e.NotifyDate, clock.Now() + 1);
  EXPECT_EQ(e.Message, kDisposedText);
  EXPECT_EQ(e.ExtendedMsg, kDisposedText);
  EXPECT_EQ(Events()[2].ScheduleID, 8);
  EXPECT_EQ(Events()[5].EventID, 5);

  // The subject is not exactly the keyword: only the date is recorded.
  const std::string history = ReadAll(paths.LabHistoryFile);
  EXPECT_EQ(Count(history, "<LabHistory>"), 2);
  EXPECT_NE(history.find("\r\n\t<ProjectID></ProjectID>\n"), std::string::npos);
  EXPECT_NE(history.find("\r\n\t<Date>" + Today() + "</Date>\n"), std::string::npos);
}

TEST_F(LabMailTest, StoredNoticeGoesIntoAnExistingFileWithoutDeclaration) {
  testing_support::WriteAll(paths.NotificationsFile, "existing");
  Mail("Lab sample stored", kKeys +
                                "Date Stored: 04/06/2026\r\n\r\nStorage Location: Shelf\r\n"
                                "\r\nLaboratory: Acme Labs\r\n");
  ProcessLabMessage(mail);
  EXPECT_EQ(ReadAll(paths.NotificationsFile),
            "existing\r\n<LabSampleStored>" + mail.text + "</LabSampleStored>\n");
  const std::string history = ReadAll(paths.LabHistoryFile);
  EXPECT_NE(history.find("<ProjectID>P12 </ProjectID>"), std::string::npos) << history;
  EXPECT_NE(history.find("<Lab>Acme Labs</Lab>"), std::string::npos) << history;
  EXPECT_NE(history.find("<Status>Lab sample stored</Status>"), std::string::npos) << history;
}

TEST_F(LabMailTest, ReceivedSampleHasNoNoticeAndMissingParametersEmptyTheReference) {
  tasks = {Task(7, "P12", "", "", {Rule("Received by Lab")})};
  Mail("Lab sample received",
       "Project ID: P12 \r\n\r\nSample Number: S4 \r\n\r\n"
       "Lab Reference ID: LR-9 \r\n\r\nDate Received: 01/06/2026\r\n");
  ProcessLabMessage(mail);
  EXPECT_FALSE(testing_support::IsFile(paths.NotificationsFile));
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].ProjectID, "P12");
  EXPECT_EQ(Count(ReadAll(paths.LabHistoryFile), "<Reference></Reference>"), 1);
}

TEST_F(LabMailTest, NoLabKeywordNoEffect) {
  tasks = {Task(7, "P12", "", "", {Rule("Sample")})};
  Mail("Sample attached for Project P12", kKeys);
  ProcessLabMessage(mail);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(ReadAll(paths.LabHistoryFile), kDeclaration);
  EXPECT_FALSE(testing_support::IsFile(paths.NotificationsFile));
}

TEST_F(LabMailTest, BadTimingSkipsOnlyThatRule) {
  tasks = {Task(7, "P12", "", "",
                {Rule("Lab Analysis", "two days before"), Rule("Lab Analysis Complete", "2 hrs")})};
  Mail("Lab sample analysed", kKeys + "Date Analysed: 02/06/2026\r\n\r\nLaboratory: Acme\r\n");
  ProcessLabMessage(mail);
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_DOUBLE_EQ(Events()[0].NotifyDate, clock.Now() + 2.0 / 24);
  EXPECT_EQ(Count(ReadAll(paths.LabHistoryFile), "<LabHistory>"), 1);
  EXPECT_NE(Log().find("\"two days before\", which is not a number"), std::string::npos);
}

TEST_F(LabMailTest, AnalysisAttachedIsAnsweredWithAReceipt) {
  Mail("Lab analysis attached", kAttachedText, "lab@acme.example");
  EXPECT_TRUE(HandleRetrievedMessage(mail));
  ASSERT_EQ(smtp.sent.size(), 1u);
  const net::OutgoingMail& receipt = smtp.sent[0];
  EXPECT_EQ(receipt.to, "lab@acme.example");
  EXPECT_EQ(receipt.subject, "Lab Analysis Received by Client");
  EXPECT_TRUE(receipt.attachments.empty());
  EXPECT_EQ(receipt.body, "\n   Lab Reference ID: LR-9\n   Project ID: P12\n   Date Received: " +
                              platform::FloatText(clock.Now()) + "\n   Sample Number: S4");
}

TEST_F(LabMailTest, NoReceiptToAutomaticOrOwnMail) {
  prefs.EMail.Username = "service@karrowin.example";
  Mail("Lab analysis attached", kAttachedText, "lab@acme.example");
  mail.autoSubmitted = "auto-replied";
  EXPECT_TRUE(HandleRetrievedMessage(mail));
  Mail("Lab analysis attached", kAttachedText, "service@karrowin.example");
  EXPECT_TRUE(HandleRetrievedMessage(mail));
  EXPECT_TRUE(smtp.sent.empty());
  EXPECT_EQ(Count(ReadAll(paths.LabHistoryFile), "<LabHistory>"), 2);
}

// The report is kept whatever becomes of its receipt: a receipt whose
// e-mail route is down waits, with one log entry for the route.
TEST_F(LabMailTest, AReceiptThatCannotGoNowLeavesTheReportKept) {
  smtp.failOpen = true;
  Mail("Lab analysis attached", kAttachedText, "lab@acme.example");
  EXPECT_TRUE(HandleRetrievedMessage(mail));
  EXPECT_EQ(Count(ReadAll(paths.LabHistoryFile), "<LabHistory>"), 1);
  const std::string log = Log();
  EXPECT_EQ(Count(log, "<smtp> E-mail cannot be sent: connection refused"), 1) << log;
  EXPECT_EQ(Count(log, "ProcessLabMessage failed"), 0) << log;
}

// A lab report as long as a sender likes: each event of each rule carries
// at most 64 KiB of it, and so does the receipt; the history entry keeps the
// values it takes from the text whole.
TEST_F(LabMailTest, EventsAndTheReceiptCarryAtMost64KiBOfTheText) {
  tasks = {Task(7, "P1", "", "", {Rule("Lab Analysis"), Rule("Received")})};
  const std::string padding(300000, 'x');
  const std::string text =
      "Project ID: P12 \r\n\r\nSample Number: S4 \r\n\r\nLab Reference ID: " + padding +
      " \r\n\r\nParameters: pH\r\n" + padding + "\r\n";
  Mail("Lab analysis attached", text, "lab@acme.example");
  EXPECT_TRUE(HandleRetrievedMessage(mail));

  ASSERT_EQ(Events().size(), 2u);
  const std::string mark =
      "\r\n[text cut here: the report's text is " + std::to_string(text.size()) + " bytes]";
  for (const SAMPLESPACE::SEvent& e : Events()) {
    EXPECT_EQ(e.Message, stores::CutEventText(text));
    EXPECT_EQ(e.ExtendedMsg, e.Message);
  }
  EXPECT_EQ(Events()[0].Message.size(), 65536u);
  EXPECT_TRUE(Events()[0].Message.ends_with(mark));
  EXPECT_EQ(Events()[0].Message.substr(0, 1000), text.substr(0, 1000));
  ASSERT_EQ(smtp.sent.size(), 1u);
  EXPECT_EQ(smtp.sent[0].body.size(), 65536u);
  EXPECT_TRUE(smtp.sent[0].body.starts_with("\n   Lab Reference ID: xxx"));
  EXPECT_NE(ReadAll(paths.LabHistoryFile).find(padding), std::string::npos);
}

}  // namespace
