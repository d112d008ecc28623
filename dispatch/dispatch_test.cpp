/*
 * Checks dispatch from its text parsing up to whole deliveries against fake mail, HTTP and clock
 * objects. The first tests call the pure functions with tables of texts. The ContextTest cases
 * call EventDispatch and DispatchEvent directly and look at what they hand back, while the
 * DispatchTest cases go through the fixture's own DispatchEvent and look at the mails, requests,
 * files and log left behind. Several of the latter send a receipt afterwards, to see that a later
 * mail does not record the event.
 */
#include "dispatch/dispatch.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include <filesystem>
#include "dispatch/context_fixture.h"
#include "dispatch/dispatch_fixture.h"
#include "stores/notification_history_file.h"

namespace {

using dispatch::Route;
using dispatch_testing::ContextTest;
using dispatch_testing::Event;

// Methods are matched whole: another case, a trailing blank or the two names in reverse order
// gives no route at all, not a partial match.
TEST(RoutesFor, MethodTable) {
  struct Case {
    const char* method;
    bool email, sms, internal;
  } cases[] = {
      {"Email", true, false, false},          {"SMS", false, true, false},
      {"Email and SMS", true, true, false},   {"Internal", false, false, true},
      {"email", false, false, false},         {"Email ", false, false, false},
      {"SMS and Email", false, false, false}, {"", false, false, false},
  };
  for (const Case& c : cases) {
    dispatch::Routes r = dispatch::RoutesFor(c.method);
    EXPECT_EQ(r.email, c.email) << c.method;
    EXPECT_EQ(r.sms, c.sms) << c.method;
    EXPECT_EQ(r.internal, c.internal) << c.method;
  }
}

// The near misses differ by case or by one trailing blank, so a looser comparison would fail here.
TEST(IsForwardingEvent, OnlyTheFourWorkEvents) {
  for (const char* e : {"Sample Required", "Sample Collected", "Boring or Well Required",
                        "Boring or Well Completed"})
    EXPECT_TRUE(dispatch::IsForwardingEvent(e)) << e;
  for (const char* e : {"Received by Lab", "Non-compliant: Sample Not Collected", "sample required",
                        "Sample Required ", ""})
    EXPECT_FALSE(dispatch::IsForwardingEvent(e)) << e;
}

// An ID that is missing or not a number still yields an entry, with an empty ID, so the position
// and number of entries follow the separators. "12;;15" gives three entries and "12;" gives two.
TEST(ParsePersonnelList, TextForms) {
  struct Case {
    const char* text;
    std::vector<std::optional<int>> ids;
  } cases[] = {
      {"Jane, Doe*12; John, Roe*15", {12, 15}},
      {"12; 15", {12, 15}},
      {"12", {12}},
      {"Jane, Doe*12", {12}},
      // The blank after ";" is skipped only when it is there.
      {"12;15", {12, 15}},
      {"Jane, Doe*12;John, Roe*15", {12, 15}},
      {"12;;15", {12, std::nullopt, 15}},
      {"12;", {12, std::nullopt}},
      {"", {std::nullopt}},
      {"Jane, Doe*12; ", {12, std::nullopt}},
      {"Jane, Doe*", {std::nullopt}},
      {"Jane, Doe*x1", {std::nullopt}},
      {"Jane, Doe", {std::nullopt}},
      {"Doe*15", {15}},
  };
  for (const Case& c : cases) {
    std::vector<dispatch::RecipientEntry> entries = dispatch::ParsePersonnelList(c.text);
    std::vector<std::optional<int>> ids;
    for (const auto& e : entries) ids.push_back(e.ID);
    // Comparing the whole vectors checks the number of entries as well as their IDs.
    EXPECT_EQ(ids, c.ids) << '"' << c.text << '"';
  }
}

TEST(ParsePersonnelList, NamesAndEntryText) {
  auto entries = dispatch::ParsePersonnelList("Jane, Doe*12; John, Roe*15");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].FirstName, "Jane");
  EXPECT_EQ(entries[0].LastName, "Doe");
  EXPECT_EQ(entries[1].FirstName, "John");
  EXPECT_EQ(entries[1].LastName, "Roe");
  EXPECT_EQ(entries[1].Text, "John, Roe*15");

  // Without the blank after ";" the second name must still start with its "J"; skipping a
  // character unconditionally would give "ohn".
  entries = dispatch::ParsePersonnelList("Jane, Doe*12;John, Roe*15");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].FirstName, "John");
  EXPECT_EQ(entries[1].Text, "John, Roe*15");
}

// The expected body ends with the event's extended text; the fixture's other message, with the
// date and stations, does not appear in it. Lines are separated by a bare carriage return.
TEST(NotificationTexts, SubjectAndBodyByteForByte) {
  SAMPLESPACE::SEvent e = Event("Email", "12");
  EXPECT_EQ(dispatch::NotificationSubject(e), "Karrowin Message Sample Collected");
  EXPECT_EQ(dispatch::NotificationBody(e),
            "Message automatically generated.\r\r Project ID: P-100\r Task: Quarterly wells"
            "\r Status: Sample Collected\r Sampling of MW-1 is due.");
}

// What one dispatch hands back, route by route: each route taken as it is
// taken (for the delivery ledger), a refused one with its refusal; the
// first e-mail is the dispatch's own record, numbered after the history's
// records and handed back for the history in memory; the counts cover what
// went out.
TEST_F(ContextTest, DispatchHandsBackEachRouteAsItIsTaken) {
  // Sends are counted over the whole dispatch: Jane's mail is the first and John's the second, as
  // the texts between them are not mails.
  smtp.failSendAt = 2;               // John's mailbox refuses for now
  const double start = clock.Now();  // each text waits its second after it
  // The last EventID 7 makes this event 8, in place of the fixture's 99. The 3 records already
  // known make its history record number 4. The two numbers are counted separately.
  dispatch::EventDispatch one(Context(), Event("Email and SMS", "12; John, Roe*15"), 7, 3, {});
  EXPECT_EQ(one.delivering().event.EventID, 8);
  EXPECT_TRUE(one.delivering().historyPending);

  std::optional<dispatch::Taken> taken = one.TakeNext();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->personnelID, 12);
  EXPECT_EQ(taken->route, Route::Email);
  EXPECT_FALSE(taken->refusal);
  ASSERT_TRUE(taken->record);
  EXPECT_TRUE(taken->ownRecord);
  EXPECT_EQ(taken->record->Result, "Email sent");
  EXPECT_EQ(taken->record->EventID, 8);
  EXPECT_DOUBLE_EQ(taken->record->EventDate, start);
  // The record is in the file before the next route is asked for, so stopping here would not lose
  // it.
  EXPECT_EQ(testing_support::ReadAll(paths.NotificationHistoryFile),
            stores::HistoryRecordText(*taken->record, 4));
  // Writing the record used up the flag, which is why the text message that follows hands none
  // back.
  EXPECT_FALSE(one.delivering().historyPending);

  taken = one.TakeNext();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->route, Route::Sms);
  EXPECT_FALSE(taken->record) << "the first outcome alone is recorded";
  EXPECT_EQ(taken->tally.notificationsSent, 1);

  taken = one.TakeNext();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->personnelID, 15);
  // The refusal carries the entry as it stood in the personnel text, name included, and not just
  // the ID.
  ASSERT_TRUE(taken->refusal);
  EXPECT_EQ(taken->refusal->route, Route::Email);
  EXPECT_EQ(taken->refusal->entry, "John, Roe*15");
  // The delivery threw before it could return its counts, so they stay at zero.
  EXPECT_EQ(taken->tally.notificationsSent, 0);

  taken = one.TakeNext();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->route, Route::Sms);
  EXPECT_FALSE(taken->refusal);
  // Two recipients with two routes each make four calls that return something; the fifth is empty.
  EXPECT_FALSE(one.TakeNext());
}

// The whole dispatch at once: the routes served, the refusals, the records
// and the counts.
TEST_F(ContextTest, DispatchTellsEachRouteTakenAndCountsWhatWentOut) {
  smtp.failSendAt = 2;  // John's mailbox refuses for now
  const dispatch::DispatchOutcome outcome =
      dispatch::DispatchEvent(Context(), Event("Email and SMS", "12; John, Roe*15"), 7, 0, {});

  // John's e-mail is absent from the served routes but his text is there, in the order the routes
  // were taken.
  EXPECT_EQ(outcome.served, (std::vector<std::pair<int, Route>>{
                                {12, Route::Email}, {12, Route::Sms}, {15, Route::Sms}}));
  ASSERT_EQ(outcome.refusals.size(), 1u);
  EXPECT_EQ(outcome.refusals[0].personnelID, 15);
  EXPECT_EQ(outcome.refusals[0].route, Route::Email);
  EXPECT_EQ(outcome.tally.notificationsSent, 3);  // one mail, two texts
  // A refused route is not counted as a failure; it shows up among the refusals only.
  EXPECT_EQ(outcome.tally.failures, 0);
  ASSERT_EQ(outcome.records.size(), 1u);
  EXPECT_EQ(outcome.records[0].Result, "Email sent");
  EXPECT_TRUE(outcome.recorded);
}

// An earlier attempt that wrote the record leaves none to write, and the
// routes it took are neither taken nor told again.
TEST_F(ContextTest, DispatchLeavesWhatAnEarlierAttemptDid) {
  // The e-mail counts as done and the record as written, which leaves the text message as the one
  // route to take.
  dispatch::DeliveryMemory before;
  before.done = {{12, Route::Email}};
  before.recorded = true;
  const dispatch::DispatchOutcome outcome =
      dispatch::DispatchEvent(Context(), Event("Email and SMS", "12"), 0, 0, before);

  EXPECT_TRUE(smtp.sent.empty());
  EXPECT_EQ(outcome.served, (std::vector<std::pair<int, Route>>{{12, Route::Sms}}));
  EXPECT_TRUE(outcome.records.empty());
  // False means that this dispatch wrote no record of its own, not that the event has none: the
  // earlier attempt's record stands.
  EXPECT_FALSE(outcome.recorded);
  EXPECT_EQ(outcome.tally.notificationsSent, 1);
}

}  // namespace

namespace {

using dispatch_testing::DispatchTest;
using dispatch_testing::Event;
using testing_support::ReadAll;
using testing_support::WriteAll;

// The record of a dispatch carries the next history number and the time
// the dispatch started, whichever route writes it; a later mail writes no
// record of the event, even when no e-mail or text of it wrote one.
TEST_F(DispatchTest, StampsTheEventWithTheNextHistoryNumberAndNow) {
  // The earlier event, with ID 7, goes only into the history in memory and the file is removed, so
  // the single record expected below is this dispatch's, with ID 8.
  SAMPLESPACE::SEvent earlier = Event("Email", "12");
  earlier.EventID = 7;
  double start = 46001.25;
  for (const char* method : {"Email", "SMS", "Internal"}) {
    SCOPED_TRACE(method);
    historyRecords.clear();
    historyRecords.push_back(earlier);
    std::filesystem::remove(paths.NotificationHistoryFile);
    // The clock moves on with each pass, so a time left from the pass before would not match.
    clock.Set(start += 1);

    DispatchEvent(Event(method, "12"));
    SendAReceipt();

    ASSERT_EQ(History().size(), 1u);
    EXPECT_EQ(History()[0].EventID, 8);
    EXPECT_DOUBLE_EQ(History()[0].EventDate, start);  // a text's is before its pause
  }

  // With no history at all the numbering starts from 0 + 1.
  historyRecords.clear();
  std::filesystem::remove(paths.NotificationHistoryFile);
  DispatchEvent(Event("Email", "12"));
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].EventID, 1);
}

// Each method's routes for one known recipient, seen from the outside.
TEST_F(DispatchTest, MethodsReachTheirRoutes) {
  // An unknown method such as "Fax" reaches nobody and leaves no record. "Email and SMS" makes one
  // mail and one request but still a single record, the mail's.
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
    // The fakes and files keep what earlier passes left, so they are emptied before each method to
    // make the counts below belong to one dispatch.
    smtp.sent.clear();
    http.calls.clear();
    historyRecords.clear();
    std::filesystem::remove(paths.NotificationHistoryFile);
    std::filesystem::remove(paths.UserNotificationsFile);

    DispatchEvent(Event(c.method, "Jane, Doe*12"));

    EXPECT_EQ(smtp.sent.size(), c.mails);
    EXPECT_EQ(http.calls.size(), c.requests);
    EXPECT_EQ(std::filesystem::exists(paths.UserNotificationsFile), c.internalFile);
    if (c.result) {
      ASSERT_EQ(History().size(), 1u);
      EXPECT_EQ(History()[0].Result, c.result);
    } else {
      EXPECT_TRUE(History().empty());
    }
  }
}

// Two recipients with two routes each make four deliveries, but only the first outcome is written
// to the history.
TEST_F(DispatchTest, EmailAndSmsToTwoRecipientsRecordsOnlyTheFirstEmail) {
  DispatchEvent(Event("Email and SMS", "Jane, Doe*12; John, Roe*15"));

  EXPECT_EQ(MailRecipients(),
            (std::vector<std::string>{"jane@office.example", "john@office.example"}));
  const net::OutgoingMail& mail = smtp.sent[0];
  EXPECT_EQ(mail.subject, "Karrowin Message Sample Collected");
  // The body depends on neither method nor personnel, so an event built with an empty list gives
  // the same text.
  EXPECT_EQ(mail.body, dispatch::NotificationBody(Event("Email", "")));
  EXPECT_TRUE(mail.attachments.empty());
  ASSERT_EQ(http.calls.size(), 2u);
  EXPECT_NE(http.calls[0].body.find("&to=155501012&text="), std::string::npos);
  EXPECT_NE(http.calls[1].body.find("&to=155501015&text="), std::string::npos);

  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].Result, "Email sent");
  EXPECT_EQ(History()[0].EventID, 1);
  EXPECT_NE(ReadAll(paths.NotificationHistoryFile).find("<Result>Email sent</Result>"),
            std::string::npos);
  EXPECT_EQ(tally.notificationsSent, 4);  // two mails, two texts

  SendAReceipt();
  EXPECT_EQ(History().size(), 1u);
}

TEST_F(DispatchTest, InternalToTwoRecipientsWritesTwoMessagesAndTwoRecords) {
  DispatchEvent(Event("Internal", "Jane, Doe*12; John, Roe*15"));

  std::string messages = ReadAll(paths.UserNotificationsFile);
  // Searching backwards from position 0 can only match at the start, so this checks that the file
  // begins with the XML declaration.
  EXPECT_EQ(messages.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
  EXPECT_NE(messages.find("<PersonnelID>12</PersonnelID>"), std::string::npos);
  EXPECT_NE(messages.find("<PersonnelID>15</PersonnelID>"), std::string::npos);

  ASSERT_EQ(History().size(), 2u);
  // Both records come from the one event stamped when the dispatch began, so they share its ID.
  EXPECT_EQ(History()[0].EventID, History()[1].EventID);
  EXPECT_EQ(History()[1].Result, "Internal message sent");
  EXPECT_TRUE(smtp.sent.empty());

  // Internal messages leave the dispatch's record to an e-mail of the same
  // dispatch only.
  SendAReceipt();
  EXPECT_EQ(History().size(), 2u);
}

TEST_F(DispatchTest, UnknownRecipientsGetNothingNotEvenTheSchedule) {
  // The schedule file exists and the event asks for forwarding, so the unknown IDs are the only
  // thing that keeps the schedule from going out.
  WriteAll(ScheduleFile(), "<Schedule/>");
  SAMPLESPACE::SEvent e = Event("Email and SMS", "Ann, Oak*40; 41", "Sample Required");
  e.SendToField = true;
  DispatchEvent(e);

  EXPECT_TRUE(smtp.sent.empty());
  EXPECT_TRUE(http.calls.empty());
  EXPECT_TRUE(History().empty());
  EXPECT_EQ(Log(), "");  // unknown IDs are not a fault of the entry

  // The dispatch ended with its record still unwritten; the receipt must not write it in its
  // place.
  SendAReceipt();
  EXPECT_TRUE(History().empty());
}

// Nothing follows the star in "Jane, Doe*", so the ID is empty even though the names are readable.
TEST_F(DispatchTest, EntryWithoutNumericIdIsLoggedAndTheOthersServed) {
  DispatchEvent(Event("Email", "Jane, Doe*; John, Roe*15"));

  EXPECT_EQ(MailRecipients(), std::vector<std::string>{"john@office.example"});
  std::string log = Log();
  EXPECT_NE(log.find("<error> Notification \"Sample Collected\" of task Quarterly wells"
                     " (project P-100): personnel entry \"Jane, Doe*\" has no numeric ID"
                     " and is skipped, Date: "),
            std::string::npos)
      << log;
}

// An empty text parses to one entry with an empty text and no ID, hence the empty quotes in the
// log.
TEST_F(DispatchTest, EmptyPersonnelTextIsLoggedNotThrown) {
  EXPECT_NO_THROW(DispatchEvent(Event("Email", "")));
  EXPECT_NE(Log().find("personnel entry \"\" has no numeric ID"), std::string::npos);
  EXPECT_TRUE(smtp.sent.empty());
}

// "Pager" adds no route of its own, but forwarding is decided apart from the method, so the
// schedule is the one mail sent, to the field address.
TEST_F(DispatchTest, UnknownMethodStillForwardsTheSchedule) {
  WriteAll(ScheduleFile(), "<Schedule/>");
  SAMPLESPACE::SEvent e = Event("Pager", "12", "Boring or Well Completed");
  e.SendToField = true;
  DispatchEvent(e);

  ASSERT_EQ(smtp.sent.size(), 1u);
  EXPECT_EQ(smtp.sent[0].to, "jane@field.example");
  EXPECT_EQ(smtp.sent[0].subject, "Schedule 42");
}

// Each event meets one of the two conditions and lacks the other. Internal delivery sends no mail
// and the schedule file is there, so a mail could only be a wrongly forwarded schedule.
TEST_F(DispatchTest, ForwardingNeedsSendToFieldAndAWorkEvent) {
  WriteAll(ScheduleFile(), "<Schedule/>");
  SAMPLESPACE::SEvent notAsked = Event("Internal", "12", "Sample Required");
  DispatchEvent(notAsked);
  SAMPLESPACE::SEvent otherEvent = Event("Internal", "12", "Received by Lab");
  otherEvent.SendToField = true;
  DispatchEvent(otherEvent);
  EXPECT_TRUE(smtp.sent.empty());
}

// A refused route is returned with its recipient; the other routes and
// recipients are still served.
TEST_F(DispatchTest, ARefusalIsReturnedAndTheOthersServed) {
  // Three recipients make three mail attempts; the second, John's, is refused, and the person with
  // ID 7 after him is still reached.
  smtp.failSendAt = 2;
  dispatch::DispatchOutcome outcome = DispatchEvent(Event("Email and SMS", "12; John, Roe*15; 7"));
  EXPECT_EQ(MailRecipients(),
            (std::vector<std::string>{"jane@office.example", "field@office.example"}));
  EXPECT_EQ(http.calls.size(), 3u) << "John still gets his text message";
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
  // Of the six routes of three recipients, 12 has both done, 15 has the text done and 7 is
  // finished altogether. John's e-mail is the one left.
  before.done = {
      {12, dispatch::Route::Email}, {12, dispatch::Route::Sms}, {15, dispatch::Route::Sms}};
  before.finished = {7};
  before.recorded = true;
  dispatch::DispatchOutcome outcome = DispatchEvent(Event("Email and SMS", "12; 15; 7"), before);
  EXPECT_TRUE(outcome.refusals.empty());
  EXPECT_EQ(MailRecipients(), std::vector<std::string>{"john@office.example"});
  EXPECT_TRUE(http.calls.empty());
  EXPECT_TRUE(History().empty());

  // The memory is otherwise the same, so again only John's mail goes out, and this time its
  // outcome is recorded.
  before.recorded = false;  // nothing of it recorded yet: the first outcome is
  DispatchEvent(Event("Email and SMS", "12; 15; 7"), before);
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].Result, "Email sent");
}

// The memory of earlier attempts is empty and is not added to during the dispatch, so the second
// 12 is not seen as done.
TEST_F(DispatchTest, ANameListedTwiceInOneAttemptIsServedTwice) {
  DispatchEvent(Event("Email", "12; 12"));
  EXPECT_EQ(smtp.sent.size(), 2u);
}

}  // namespace
