#include "dispatch/dispatch.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "service/dispatch_fixture.h"

namespace {

using dispatch_testing::DispatchTest;
using dispatch_testing::Event;
using testing_support::ReadAll;
using testing_support::WriteAll;

// The record of a dispatch carries the next history number and the time
// the dispatch started, whichever route writes it; a later mail writes no
// record of the event, even when no e-mail or text of it wrote one.
TEST_F(DispatchTest, StampsTheEventWithTheNextHistoryNumberAndNow) {
  SAMPLESPACE::SEvent earlier = Event("Email", "12");
  earlier.EventID = 7;
  double start = 46001.25;
  for (const char* method : {"Email", "SMS", "Internal"}) {
    SCOPED_TRACE(method);
    Service().History.Clear();
    Service().History.Add(earlier);
    std::filesystem::remove(Service().Paths.NotificationHistoryFile);
    clock.Set(start += 1);

    Service().DispatchEvent(Event(method, "12"));
    AnswerALabReport();

    ASSERT_EQ(History().size(), 1u);
    EXPECT_EQ(History()[0].EventID, 8);
    EXPECT_DOUBLE_EQ(History()[0].EventDate, start);  // a text's is before its pause
  }

  Service().History.Clear();
  std::filesystem::remove(Service().Paths.NotificationHistoryFile);
  Service().DispatchEvent(Event("Email", "12"));
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].EventID, 1);
}

// Each method's routes for one known recipient, seen from the outside.
TEST_F(DispatchTest, MethodsReachTheirRoutes) {
  struct Case {
    const char* method;
    size_t mails, requests;
    const char* result;  // of the one history record, or nullptr for none
    bool internalFile;
  } cases[] = {
      {"Email", 1, 0, "Email sent", false},
      {"SMS", 0, 1, "SMS sent", false},
      {"Email and SMS", 1, 1, "Email sent", false},
      {"Internal", 0, 0, "Internal message sent", true},
      {"Fax", 0, 0, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    fakes.smtp->sent.clear();
    fakes.http->calls.clear();
    Service().History.Clear();
    std::filesystem::remove(Service().Paths.NotificationHistoryFile);
    std::filesystem::remove(Service().Paths.UserNotificationsFile);

    Service().DispatchEvent(Event(c.method, "Jane, Doe*12"));

    EXPECT_EQ(fakes.smtp->sent.size(), c.mails);
    EXPECT_EQ(fakes.http->calls.size(), c.requests);
    EXPECT_EQ(std::filesystem::exists(Service().Paths.UserNotificationsFile), c.internalFile);
    if (c.result) {
      ASSERT_EQ(History().size(), 1u);
      EXPECT_EQ(History()[0].Result, c.result);
    } else {
      EXPECT_TRUE(History().empty());
    }
  }
}

TEST_F(DispatchTest, EmailAndSmsToTwoRecipientsRecordsOnlyTheFirstEmail) {
  Service().DispatchEvent(Event("Email and SMS", "Jane, Doe*12; John, Roe*15"));

  EXPECT_EQ(MailRecipients(),
            (std::vector<std::string>{"jane@office.example", "john@office.example"}));
  const net::OutgoingMail& mail = fakes.smtp->sent[0];
  EXPECT_EQ(mail.subject, "Karrowin Message Sample Collected");
  EXPECT_EQ(mail.body, dispatch::NotificationBody(Event("Email", "")));
  EXPECT_TRUE(mail.attachments.empty());
  ASSERT_EQ(fakes.http->calls.size(), 2u);
  EXPECT_NE(fakes.http->calls[0].body.find("&to=155501012&text="), std::string::npos);
  EXPECT_NE(fakes.http->calls[1].body.find("&to=155501015&text="), std::string::npos);

  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].Result, "Email sent");
  EXPECT_EQ(History()[0].EventID, 1);
  EXPECT_NE(ReadAll(Service().Paths.NotificationHistoryFile).find("<Result>Email sent</Result>"),
            std::string::npos);
  EXPECT_EQ(Service().LastTick().notificationsSent, 4);  // two mails, two texts

  AnswerALabReport();
  EXPECT_EQ(History().size(), 1u);
}

TEST_F(DispatchTest, InternalToTwoRecipientsWritesTwoMessagesAndTwoRecords) {
  Service().DispatchEvent(Event("Internal", "Jane, Doe*12; John, Roe*15"));

  std::string messages = ReadAll(Service().Paths.UserNotificationsFile);
  EXPECT_EQ(messages.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
  EXPECT_NE(messages.find("<PersonnelID>12</PersonnelID>"), std::string::npos);
  EXPECT_NE(messages.find("<PersonnelID>15</PersonnelID>"), std::string::npos);

  ASSERT_EQ(History().size(), 2u);
  EXPECT_EQ(History()[0].EventID, History()[1].EventID);
  EXPECT_EQ(History()[1].Result, "Internal message sent");
  EXPECT_TRUE(fakes.smtp->sent.empty());

  // Internal messages leave the dispatch's record to an e-mail of the same
  // dispatch only.
  AnswerALabReport();
  EXPECT_EQ(History().size(), 2u);
}

TEST_F(DispatchTest, UnknownRecipientsGetNothingNotEvenTheSchedule) {
  WriteAll(ScheduleFile(), "<Schedule/>");
  SAMPLESPACE::SEvent e = Event("Email and SMS", "Ann, Oak*40; 41", "Sample Required");
  e.SendToField = true;
  Service().DispatchEvent(e);

  EXPECT_TRUE(fakes.smtp->sent.empty());
  EXPECT_TRUE(fakes.http->calls.empty());
  EXPECT_TRUE(History().empty());
  EXPECT_EQ(Log(), "");  // unknown IDs are not a fault of the entry

  AnswerALabReport();
  EXPECT_TRUE(History().empty());
}

TEST_F(DispatchTest, EntryWithoutNumericIdIsLoggedAndTheOthersServed) {
  Service().DispatchEvent(Event("Email", "Jane, Doe*; John, Roe*15"));

  EXPECT_EQ(MailRecipients(), std::vector<std::string>{"john@office.example"});
  std::string log = Log();
  EXPECT_NE(log.find("<error> Notification \"Sample Collected\" of task Quarterly wells"
                     " (project P-100): personnel entry \"Jane, Doe*\" has no numeric ID"
                     " and is skipped, Date: "),
            std::string::npos)
      << log;
}

TEST_F(DispatchTest, EmptyPersonnelTextIsLoggedNotThrown) {
  EXPECT_NO_THROW(Service().DispatchEvent(Event("Email", "")));
  EXPECT_NE(Log().find("personnel entry \"\" has no numeric ID"), std::string::npos);
  EXPECT_TRUE(fakes.smtp->sent.empty());
}

TEST_F(DispatchTest, UnknownMethodStillForwardsTheSchedule) {
  WriteAll(ScheduleFile(), "<Schedule/>");
  SAMPLESPACE::SEvent e = Event("Pager", "12", "Boring or Well Completed");
  e.SendToField = true;
  Service().DispatchEvent(e);

  ASSERT_EQ(fakes.smtp->sent.size(), 1u);
  EXPECT_EQ(fakes.smtp->sent[0].to, "jane@field.example");
  EXPECT_EQ(fakes.smtp->sent[0].subject, "Schedule 42");
}

TEST_F(DispatchTest, ForwardingNeedsSendToFieldAndAWorkEvent) {
  WriteAll(ScheduleFile(), "<Schedule/>");
  SAMPLESPACE::SEvent notAsked = Event("Internal", "12", "Sample Required");
  Service().DispatchEvent(notAsked);
  SAMPLESPACE::SEvent otherEvent = Event("Internal", "12", "Received by Lab");
  otherEvent.SendToField = true;
  Service().DispatchEvent(otherEvent);
  EXPECT_TRUE(fakes.smtp->sent.empty());
}

// A refused route is returned with its recipient; the other routes and
// recipients are still served.
TEST_F(DispatchTest, ARefusalIsReturnedAndTheOthersServed) {
  fakes.smtp->failSendAt = 2;
  dispatch::DispatchOutcome outcome =
      Service().DispatchEvent(Event("Email and SMS", "12; John, Roe*15; 7"));
  EXPECT_EQ(MailRecipients(),
            (std::vector<std::string>{"jane@office.example", "field@office.example"}));
  EXPECT_EQ(fakes.http->calls.size(), 3u) << "John still gets his text message";
  ASSERT_EQ(outcome.refusals.size(), 1u);
  const dispatch::Refusal& r = outcome.refusals[0];
  EXPECT_EQ(r.personnelID, 15);
  EXPECT_EQ(r.entry, "John, Roe*15");
  EXPECT_EQ(r.route, dispatch::Route::Email);
  EXPECT_EQ(r.kind, net::FailureKind::Temporary);
  ASSERT_EQ(History().size(), 1u);
}

// What earlier attempts did is not done again, and their record is not
// written again.
TEST_F(DispatchTest, RoutesTakenBeforeAreSkipped) {
  dispatch::DeliveryMemory before;
  before.done = {
      {12, dispatch::Route::Email}, {12, dispatch::Route::Sms}, {15, dispatch::Route::Sms}};
  before.finished = {7};
  before.recorded = true;
  dispatch::DispatchOutcome outcome =
      Service().DispatchEvent(Event("Email and SMS", "12; 15; 7"), before);
  EXPECT_TRUE(outcome.refusals.empty());
  EXPECT_EQ(MailRecipients(), std::vector<std::string>{"john@office.example"});
  EXPECT_TRUE(fakes.http->calls.empty());
  EXPECT_TRUE(History().empty());

  before.recorded = false;  // nothing of it recorded yet: the first outcome is
  Service().DispatchEvent(Event("Email and SMS", "12; 15; 7"), before);
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].Result, "Email sent");
}

TEST_F(DispatchTest, ANameListedTwiceInOneAttemptIsServedTwice) {
  Service().DispatchEvent(Event("Email", "12; 12"));
  EXPECT_EQ(fakes.smtp->sent.size(), 2u);
}

}  // namespace
