#include "dispatch/dispatch.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "dispatch/context_fixture.h"
#include "dispatch/dispatch_fixture.h"
#include "stores/history_file.h"

namespace {

using dispatch::Route;
using dispatch_testing::ContextTest;
using dispatch_testing::Event;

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

TEST(IsForwardingEvent, OnlyTheFourWorkEvents) {
  for (const char* e : {"Sample Required", "Sample Collected", "Boring or Well Required",
                        "Boring or Well Completed"})
    EXPECT_TRUE(dispatch::IsForwardingEvent(e)) << e;
  for (const char* e : {"Received by Lab", "Non-compliant: Sample Not Collected", "sample required",
                        "Sample Required ", ""})
    EXPECT_FALSE(dispatch::IsForwardingEvent(e)) << e;
}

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

  entries = dispatch::ParsePersonnelList("Jane, Doe*12;John, Roe*15");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].FirstName, "John");
  EXPECT_EQ(entries[1].Text, "John, Roe*15");
}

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
  smtp.failSendAt = 2;               // John's mailbox refuses for now
  const double start = clock.Now();  // each text waits its second after it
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
  EXPECT_EQ(testing_support::ReadAll(paths.NotificationHistoryFile),
            stores::HistoryRecordText(*taken->record, 4));
  EXPECT_FALSE(one.delivering().historyPending);

  taken = one.TakeNext();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->route, Route::Sms);
  EXPECT_FALSE(taken->record) << "the first outcome alone is recorded";
  EXPECT_EQ(taken->tally.notificationsSent, 1);

  taken = one.TakeNext();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->personnelID, 15);
  ASSERT_TRUE(taken->refusal);
  EXPECT_EQ(taken->refusal->route, Route::Email);
  EXPECT_EQ(taken->refusal->entry, "John, Roe*15");
  EXPECT_EQ(taken->tally.notificationsSent, 0);

  taken = one.TakeNext();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->route, Route::Sms);
  EXPECT_FALSE(taken->refusal);
  EXPECT_FALSE(one.TakeNext());
}

// The whole dispatch at once: the routes served, the refusals, the records
// and the counts.
TEST_F(ContextTest, DispatchTellsEachRouteTakenAndCountsWhatWentOut) {
  smtp.failSendAt = 2;  // John's mailbox refuses for now
  const dispatch::DispatchOutcome outcome =
      dispatch::DispatchEvent(Context(), Event("Email and SMS", "12; John, Roe*15"), 7, 0, {});

  EXPECT_EQ(outcome.served, (std::vector<std::pair<int, Route>>{
                                {12, Route::Email}, {12, Route::Sms}, {15, Route::Sms}}));
  ASSERT_EQ(outcome.refusals.size(), 1u);
  EXPECT_EQ(outcome.refusals[0].personnelID, 15);
  EXPECT_EQ(outcome.refusals[0].route, Route::Email);
  EXPECT_EQ(outcome.tally.notificationsSent, 3);  // one mail, two texts
  EXPECT_EQ(outcome.tally.failures, 0);
  ASSERT_EQ(outcome.records.size(), 1u);
  EXPECT_EQ(outcome.records[0].Result, "Email sent");
  EXPECT_TRUE(outcome.recorded);
}

// An earlier attempt that wrote the record leaves none to write, and the
// routes it took are neither taken nor told again.
TEST_F(ContextTest, DispatchLeavesWhatAnEarlierAttemptDid) {
  dispatch::DeliveryMemory before;
  before.done = {{12, Route::Email}};
  before.recorded = true;
  const dispatch::DispatchOutcome outcome =
      dispatch::DispatchEvent(Context(), Event("Email and SMS", "12"), 0, 0, before);

  EXPECT_TRUE(smtp.sent.empty());
  EXPECT_EQ(outcome.served, (std::vector<std::pair<int, Route>>{{12, Route::Sms}}));
  EXPECT_TRUE(outcome.records.empty());
  EXPECT_FALSE(outcome.recorded);
  EXPECT_EQ(outcome.tally.notificationsSent, 1);
}

}  // namespace
