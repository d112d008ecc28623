#include "dispatch/send_email.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>
#include "dispatch/context_fixture.h"

namespace {

using dispatch_testing::ContextTest;

// A route failure holds for the rest of the tick: later mails fail at once,
// without a connection of their own; the next tick's state tries again.
TEST_F(ContextTest, ARouteFailureEndsTheTicksMailsUntilTheNextTick) {
  smtp.failOpen = true;
  dispatch::Context ctx = Context();
  EXPECT_THROW(dispatch::SendEmail(ctx, "a@x.example", "S", "B"), net::NetError);
  EXPECT_EQ(tick.mailRouteFailure, "connection refused");
  smtp.failOpen = false;
  try {
    dispatch::SendEmail(ctx, "b@x.example", "S", "B");
    ADD_FAILURE() << "a second mail of the tick went out";
  } catch (const net::NetError& e) {
    EXPECT_EQ(e.kind(), net::FailureKind::Route);
  }
  EXPECT_EQ(smtp.opens, 1);
  EXPECT_NE(Log().find("<smtp> E-mail cannot be sent: connection refused"), std::string::npos)
      << Log();

  tick = {};
  dispatch::SendEmail(ctx, "b@x.example", "S", "B");
  EXPECT_EQ(smtp.sent.size(), 1u);
}

// A recipient refused for now is no route failure: the next mail is tried.
TEST_F(ContextTest, ARecipientRefusedForNowLeavesTheRouteOpen) {
  smtp.failSendAt = 1;
  dispatch::Context ctx = Context();
  EXPECT_THROW(dispatch::SendEmail(ctx, "a@x.example", "S", "B"), net::NetError);
  EXPECT_EQ(tick.mailRouteFailure, "");
  dispatch::SendEmail(ctx, "b@x.example", "S", "B");
  EXPECT_EQ(smtp.sent.size(), 1u);
}

}  // namespace

namespace {

using dispatch_testing::DispatchTest;
using dispatch_testing::Event;
using testing_support::ReadAll;
using testing_support::WriteAll;

TEST_F(DispatchTest, SendEmailFillsTheMessage) {
  SendEmail("a@x.example; b@x.example", "Subject", "line 1\rline 2\n", {{"report.pdf", "%PDF"}});

  ASSERT_EQ(smtp.sent.size(), 1u);
  const net::OutgoingMail& mail = smtp.sent[0];
  EXPECT_EQ(mail.from, "karrowin@lab.example");
  EXPECT_EQ(mail.to, "a@x.example; b@x.example");
  EXPECT_EQ(mail.subject, "Subject");
  EXPECT_EQ(mail.body, "line 1\rline 2\n");
  ASSERT_EQ(mail.attachments.size(), 1u);
  EXPECT_EQ(mail.attachments[0].fileName, "report.pdf");
  EXPECT_EQ(mail.attachments[0].bytes, "%PDF");
  EXPECT_FALSE(smtp.open);
}

TEST_F(DispatchTest, SendEmailSenderIsTheUserNameEvenWhenEmpty) {
  prefs.EMail.Username = "";
  SendEmail("a@x.example", "S", "B");
  ASSERT_EQ(smtp.sent.size(), 1u);
  EXPECT_EQ(smtp.sent[0].from, "");
}

// The dispatch's first e-mail writes its record, with the number and time
// the dispatch gave the event; the later ones write none.
TEST_F(DispatchTest, SendEmailRecordsTheDispatchOnce) {
  SAMPLESPACE::SEvent earlier = Event("Email", "12");
  earlier.EventID = 4;
  historyRecords.push_back(earlier);
  DispatchEvent(Event("Email", "12; 15"));

  EXPECT_EQ(MailRecipients(),
            (std::vector<std::string>{"jane@office.example", "john@office.example"}));
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].Result, "Email sent");
  EXPECT_EQ(History()[0].EventID, 5);
  EXPECT_DOUBLE_EQ(History()[0].EventDate, clock.Now());
  std::string file = ReadAll(paths.NotificationHistoryFile);
  EXPECT_NE(file.find("<HistoryID>2</HistoryID>"), std::string::npos);
  EXPECT_EQ(file.find("<HistoryID>3</HistoryID>"), std::string::npos);
}

// A dispatch that found nobody, or wrote only internal messages, leaves
// no record for a later mail (a lab receipt) to write in its name.
TEST_F(DispatchTest, SendEmailRecordsNoEarlierDispatch) {
  DispatchEvent(Event("Email", "40", "Received by Lab"));
  DispatchEvent(Event("Internal", "12", "Sample Collected"));
  ASSERT_EQ(History().size(), 1u);
  SendEmail("lab@x.example", "Receipt", "Thanks");
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].Result, "Internal message sent");
}

// A mail that fails is refused, its connection closed, and writes no
// record: the dispatch's next outcome, here its text message, writes it.
TEST_F(DispatchTest, SendEmailFailuresPropagateWithoutRecord) {
  struct Case {
    const char* name;
    bool failOpen;
    int failSendAt;
    net::FailureKind kind;
  } cases[] = {{"send", false, 1, net::FailureKind::Temporary},
               {"open", true, 0, net::FailureKind::Route}};  // a failed open ends the tick's tries
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    smtp.failOpen = c.failOpen;
    smtp.failSendAt = c.failSendAt;
    smtp.sends = 0;
    historyRecords.clear();
    std::filesystem::remove(paths.NotificationHistoryFile);

    dispatch::DispatchOutcome outcome = DispatchEvent(Event("Email and SMS", "12"));

    ASSERT_EQ(outcome.refusals.size(), 1u);
    EXPECT_EQ(outcome.refusals[0].route, dispatch::Route::Email);
    EXPECT_EQ(outcome.refusals[0].kind, c.kind);
    EXPECT_TRUE(smtp.sent.empty());
    EXPECT_FALSE(smtp.open);  // the connection is closed on failure too
    EXPECT_EQ(http.calls.size(), 1u);
    http.calls.clear();
    ASSERT_EQ(History().size(), 1u);
    EXPECT_EQ(History()[0].Result, "SMS sent");
  }
}

}  // namespace
