#include "dispatch/dispatch.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "dispatch/dispatch_fixture.h"

namespace {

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
  for (const char* e : {"Received by Lab", "Non-compliant: Sample Not Collected",
                        "sample required", "Sample Required ", ""})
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

}  // namespace
