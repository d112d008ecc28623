/*
 * Drives SendEmail against a fake mail server and checks the message sent, the closing of the
 * connection and the history record. The record hangs on state shared with DispatchEvent:
 * CurrentEvent holds the event, and HistoryPending says that its record is still owed. A mail that
 * goes out while the flag is set writes the record and clears the flag; a mail that fails writes
 * nothing and leaves it set.
 */
#include <gtest/gtest.h>

#include "service/dispatch_fixture.h"

namespace {

using dispatch_testing::DispatchTest;
using dispatch_testing::Event;
using testing_support::ReadAll;
using testing_support::WriteAll;

TEST_F(DispatchTest, SendEmailFillsTheMessage) {
  Service().SendEmail("a@x.example; b@x.example", "Subject", "line 1\rline 2\n",
                    {{"report.pdf", "%PDF"}});

  ASSERT_EQ(fakes.smtp->sent.size(), 1u);
  const net::OutgoingMail& mail = fakes.smtp->sent[0];
  EXPECT_EQ(mail.from, "karrowin@lab.example");
  EXPECT_EQ(mail.to, "a@x.example; b@x.example");
  EXPECT_EQ(mail.subject, "Subject");
  // The lone \r and the \n arrive as given: line ends are not rewritten before the message reaches
  // the mail client.
  EXPECT_EQ(mail.body, "line 1\rline 2\n");
  ASSERT_EQ(mail.attachments.size(), 1u);
  EXPECT_EQ(mail.attachments[0].fileName, "report.pdf");
  EXPECT_EQ(mail.attachments[0].bytes, "%PDF");
  EXPECT_FALSE(fakes.smtp->open);
}

TEST_F(DispatchTest, SendEmailSenderIsTheUserNameEvenWhenEmpty) {
  Service().Prefs.EMail.Username = "";
  Service().SendEmail("a@x.example", "S", "B");
  ASSERT_EQ(fakes.smtp->sent.size(), 1u);
  EXPECT_EQ(fakes.smtp->sent[0].from, "");
}

TEST_F(DispatchTest, SendEmailRecordsThePendingDispatchOnce) {
  Service().CurrentEvent = Event("Email", "12");
  Service().CurrentEvent.EventID = 5;
  Service().HistoryPending = true;
  Service().SendEmail("a@x.example", "S", "B");
  // The first mail settled the record, so this one finds the flag cleared and adds no HistoryID 2.
  Service().SendEmail("b@x.example", "S", "B");

  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].Result, "Email sent");
  EXPECT_EQ(History()[0].EventID, 5);
  EXPECT_EQ(Service().CurrentEvent.Result, "Email sent");
  EXPECT_FALSE(Service().HistoryPending);
  std::string file = ReadAll(Service().Paths.NotificationHistoryFile);
  EXPECT_NE(file.find("<HistoryID>1</HistoryID>"), std::string::npos);
  EXPECT_EQ(file.find("<HistoryID>2</HistoryID>"), std::string::npos);
}

// A dispatch that found nobody, or wrote only internal messages, leaves
// no record for a later mail (a lab receipt) to write in its name.
TEST_F(DispatchTest, SendEmailRecordsNoEarlierDispatch) {
  // Nobody is found here, so no record is left; the one counted below comes from the internal
  // message.
  Service().DispatchEvent(Event("Email", "40", "Received by Lab"));
  Service().DispatchEvent(Event("Internal", "12", "Sample Collected"));
  ASSERT_EQ(History().size(), 1u);
  Service().SendEmail("lab@x.example", "Receipt", "Thanks");
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].Result, "Internal message sent");
}

TEST_F(DispatchTest, SendEmailFailuresPropagateWithoutRecord) {
  struct Case {
    const char* name;
    bool failOpen;
    // The failed open has to come last: after it no further mail is tried in this tick, so the
    // send case would never reach its own failure.
    int failSendAt;
  } cases[] = {{"send", false, 1}, {"open", true, 0}};  // a failed open ends the tick's tries
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes.smtp->failOpen = c.failOpen;
    fakes.smtp->failSendAt = c.failSendAt;
    fakes.smtp->sends = 0;
    Service().HistoryPending = true;
    EXPECT_THROW(Service().SendEmail("a@x.example", "S", "B"), net::NetError);
    EXPECT_TRUE(Service().HistoryPending);
    EXPECT_TRUE(History().empty());
    EXPECT_FALSE(fakes.smtp->open);  // the connection is closed on failure too
  }
}

}  // namespace
