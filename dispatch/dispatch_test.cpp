#include "dispatch/dispatch.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "dispatch/context_fixture.h"
#include "dispatch/dispatch_fixture.h"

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

// What the dispatch hands back, route by route: every route taken is told
// to its caller at once (for the delivery ledger), a refused one is not; the
// first e-mail is remembered and written as the dispatch's record; the
// counts cover what went out.
TEST_F(ContextTest, DispatchTellsEachRouteTakenAndCountsWhatWentOut) {
  smtp.failSendAt = 2;               // John's mailbox refuses for now
  const double start = clock.Now();  // each text waits its second after it
  dispatch::Context ctx = Context();
  const dispatch::DispatchOutcome outcome =
      dispatch::DispatchEvent(ctx, Event("Email and SMS", "12; John, Roe*15"), 7, {});

  EXPECT_EQ(served, (std::vector<std::pair<int, Route>>{
                        {12, Route::Email}, {12, Route::Sms}, {15, Route::Sms}}));
  ASSERT_EQ(outcome.refusals.size(), 1u);
  EXPECT_EQ(outcome.refusals[0].personnelID, 15);
  EXPECT_EQ(outcome.refusals[0].route, Route::Email);
  EXPECT_EQ(outcome.tally.notificationsSent, 3);  // one mail, two texts
  EXPECT_EQ(outcome.tally.failures, 0);

  ASSERT_EQ(remembered.size(), 1u);
  EXPECT_EQ(remembered[0].Result, "Email sent");
  EXPECT_EQ(remembered[0].EventID, 8);
  EXPECT_DOUBLE_EQ(remembered[0].EventDate, start);
  EXPECT_EQ(historyWritten, 1);
  EXPECT_EQ(current.EventID, 8);
  EXPECT_FALSE(pending) << "the flag ends with its dispatch";
}

// An earlier attempt that wrote the record leaves none to write, and the
// routes it took are neither taken nor told again.
TEST_F(ContextTest, DispatchLeavesWhatAnEarlierAttemptDid) {
  dispatch::DeliveryMemory before;
  before.done = {{12, Route::Email}};
  before.recorded = true;
  dispatch::Context ctx = Context();
  const dispatch::DispatchOutcome outcome =
      dispatch::DispatchEvent(ctx, Event("Email and SMS", "12"), 0, before);

  EXPECT_TRUE(smtp.sent.empty());
  EXPECT_EQ(served, (std::vector<std::pair<int, Route>>{{12, Route::Sms}}));
  EXPECT_TRUE(remembered.empty());
  EXPECT_EQ(historyWritten, 0);
  EXPECT_EQ(outcome.tally.notificationsSent, 1);
}

}  // namespace
