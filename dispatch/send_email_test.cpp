#include <gtest/gtest.h>

#include "dispatch/dispatch_fixture.h"

namespace {

using dispatch_testing::DispatchTest;
using dispatch_testing::Event;
using testing_support::ReadAll;
using testing_support::WriteAll;

TEST_F(DispatchTest, SendEmailFillsTheMessage) {
  std::string pdf = dir / "report.pdf";
  WriteAll(pdf, "%PDF");
  service.SendEmail("a@x.example; b@x.example", "Subject", "line 1\rline 2\n", pdf);

  ASSERT_EQ(fakes.smtp->sent.size(), 1u);
  const net::OutgoingMail& mail = fakes.smtp->sent[0];
  EXPECT_EQ(mail.from, "karrowin@lab.example");
  EXPECT_EQ(mail.to, "a@x.example; b@x.example");
  EXPECT_EQ(mail.subject, "Subject");
  EXPECT_EQ(mail.body, "line 1\rline 2\n");
  EXPECT_EQ(mail.attachmentPath, pdf);
  EXPECT_FALSE(fakes.smtp->open);
}

TEST_F(DispatchTest, SendEmailAttachesOnlyAnExistingFile) {
  service.SendEmail("a@x.example", "S", "B", dir / "gone.pdf");
  service.SendEmail("a@x.example", "S", "B", dir.path());  // a folder is no file
  ASSERT_EQ(fakes.smtp->sent.size(), 2u);
  EXPECT_EQ(fakes.smtp->sent[0].attachmentPath, "");
  EXPECT_EQ(fakes.smtp->sent[1].attachmentPath, "");
}

TEST_F(DispatchTest, SendEmailSenderIsTheUserNameEvenWhenEmpty) {
  service.Prefs.EMailUsername = "";
  service.SendEmail("a@x.example", "S", "B", "");
  ASSERT_EQ(fakes.smtp->sent.size(), 1u);
  EXPECT_EQ(fakes.smtp->sent[0].from, "");
}

TEST_F(DispatchTest, SendEmailRecordsThePendingDispatchOnce) {
  service.CurrentEvent = Event("Email", "12");
  service.CurrentEvent.EventID = 5;
  service.HistoryPending = true;
  service.SendEmail("a@x.example", "S", "B", "");
  service.SendEmail("b@x.example", "S", "B", "");

  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].Result, "Email sent");
  EXPECT_EQ(History()[0].EventID, 5);
  EXPECT_EQ(service.CurrentEvent.Result, "Email sent");
  EXPECT_FALSE(service.HistoryPending);
  std::string file = ReadAll(service.NotificationHistoryFile);
  EXPECT_NE(file.find("<HistoryID>1</HistoryID>"), std::string::npos);
  EXPECT_EQ(file.find("<HistoryID>2</HistoryID>"), std::string::npos);
}

// A dispatch that found nobody, or wrote only internal messages, leaves
// no record for a later mail (a lab receipt) to write in its name.
TEST_F(DispatchTest, SendEmailRecordsNoEarlierDispatch) {
  service.DispatchEvent(Event("Email", "40", "Received by Lab"));
  service.DispatchEvent(Event("Internal", "12", "Sample Collected"));
  ASSERT_EQ(History().size(), 1u);
  service.SendEmail("lab@x.example", "Receipt", "Thanks", "");
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].Result, "Internal message sent");
}

TEST_F(DispatchTest, SendEmailFailuresPropagateWithoutRecord) {
  struct Case {
    const char* name;
    bool failOpen;
    int failSendAt;
  } cases[] = {{"send", false, 1}, {"open", true, 0}};  // a failed open ends the tick's tries
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes.smtp->failOpen = c.failOpen;
    fakes.smtp->failSendAt = c.failSendAt;
    fakes.smtp->sends = 0;
    service.HistoryPending = true;
    EXPECT_THROW(service.SendEmail("a@x.example", "S", "B", ""), net::NetError);
    EXPECT_TRUE(service.HistoryPending);
    EXPECT_TRUE(History().empty());
    EXPECT_FALSE(fakes.smtp->open);  // the connection is closed on failure too
  }
}

}  // namespace
