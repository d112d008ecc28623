#include "dispatch/sms_text.h"

#include <gtest/gtest.h>

#include "dispatch/context_fixture.h"
#include "dispatch/dispatch_fixture.h"
#include "dispatch/sms.h"
#include "platform/text_encoding.h"

namespace {

using dispatch_testing::ContextTest;
using dispatch_testing::Event;
using dispatch_testing::Person;

TEST(SmsText, LinesAndStatus) {
  struct Case {
    const char* event;
    const char* message;
    const char* text;
  } cases[] = {
      {"Sample Required", "\r Date Required: 01/02/26\r Stations: MW-1",
       "Karrowin Message\nPrj ID: P-100\nStatus: Sample Required\n"
       "\nDate Required: 01/02/26\nStations: MW-1"},
      {"Boring or Well Required", "Drill",
       "Karrowin Message\nPrj ID: P-100\n"
       "Status: Borings/Wells Required\nDrill"},
      {"Boring or Well Completed", "",
       "Karrowin Message\nPrj ID: P-100\n"
       "Status: Boring or Well Completed\n"},
      // A carriage return takes whatever follows it, a line feed or another CR too.
      {"X", "a\r\nb\r\rc", "Karrowin Message\nPrj ID: P-100\nStatus: X\na\nb\nc"},
      {"X", "ends\r", "Karrowin Message\nPrj ID: P-100\nStatus: X\nends\n"},
  };
  for (const Case& c : cases) {
    SAMPLESPACE::SEvent e = Event("SMS", "12", c.event);
    e.Message = c.message;
    EXPECT_EQ(dispatch::SmsText(e), c.text) << c.event << " / " << c.message;
  }
}

TEST(SmsEndpoint, TrailingSlashesOfTheBaseGo) {
  const struct {
    const char* base;
    const char* endpoint;
  } cases[] = {
      {"https://rest.nexmo.com", "https://rest.nexmo.com/sms/json"},
      {"https://rest.nexmo.com/", "https://rest.nexmo.com/sms/json"},
      {"https://rest.nexmo.com//", "https://rest.nexmo.com/sms/json"},
      {"https://gw.example/base/", "https://gw.example/base/sms/json"},
      {"https://127.0.0.1:8443", "https://127.0.0.1:8443/sms/json"},
  };
  for (const auto& c : cases) EXPECT_EQ(dispatch::SmsEndpoint(c.base), c.endpoint) << c.base;
}

TEST(SmsPhoneNumber, DashesAndBlanksGoOtherCharactersStay) {
  EXPECT_EQ(dispatch::SmsPhoneNumber("1", "555-123 4567"), "15551234567");
  EXPECT_EQ(dispatch::SmsPhoneNumber("+ 44", "(0)20 7946-0000"), "+44(0)2079460000");
  EXPECT_EQ(dispatch::SmsPhoneNumber("", " - "), "");
}

TEST(PercentEncode, OnlyUnreservedCharactersStay) {
  EXPECT_EQ(dispatch::PercentEncode("aZ09-._~"), "aZ09-._~");
  EXPECT_EQ(dispatch::PercentEncode("a b\n&=+%/"), "a%20b%0A%26%3D%2B%25%2F");
  EXPECT_EQ(dispatch::PercentEncode("\xC3\xA9"), "%C3%A9");
}

TEST(Utf8, ValidityAndWindows1252) {
  EXPECT_TRUE(platform::IsValidUtf8("plain"));
  EXPECT_TRUE(platform::IsValidUtf8("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
  EXPECT_FALSE(platform::IsValidUtf8("caf\xE9"));
  EXPECT_FALSE(platform::IsValidUtf8("\xC0\xAF"));          // overlong '/'
  EXPECT_FALSE(platform::IsValidUtf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(platform::IsValidUtf8("\xF4\x90\x80\x80"));  // past U+10FFFF
  EXPECT_FALSE(platform::IsValidUtf8("\xE2\x82"));          // cut short
  EXPECT_EQ(platform::Windows1252ToUtf8("caf\xE9 \x80\x96\x81"),
            "caf\xC3\xA9 \xE2\x82\xAC\xE2\x80\x93\xC2\x81");
}

TEST(SmsFormBody, MembersInOrderEncoded) {
  EXPECT_EQ(dispatch::SmsFormBody("k&y", "s=c", "+1 555", "15551234567", "Hi\nthere"),
            "api_key=k%26y&api_secret=s%3Dc&from=%2B1%20555&to=15551234567&text=Hi%0Athere");
  // Text in the Windows code page is converted before it is encoded.
  EXPECT_EQ(dispatch::SmsFormBody("k", "s", "f", "t", "caf\xE9"),
            "api_key=k&api_secret=s&from=f&to=t&text=caf%C3%A9");
  EXPECT_EQ(dispatch::SmsFormBody("k", "s", "f", "t", "caf\xC3\xA9"),
            "api_key=k&api_secret=s&from=f&to=t&text=caf%C3%A9");
}

TEST(SmsOutcome, JsonAndOtherAnswers) {
  struct Case {
    const char* answer;
    const char* outcome;
  } cases[] = {
      {R"({"message-count":"1","messages":[{"to":"1555","status":"0"}]})", "SMS sent"},
      {R"({"messages":[{"status":"0"},{"status":"2","error-text":"Missing to param"}]})",
       "SMS sent"},
      {R"({"message-count":"1","messages":[{"status":"3","error-text":"Invalid to number"}]})",
       "Invalid to number"},
      {R"({"messages":[{"status":"9"}]})", ""},
      // Spacing the fixed offsets would misread.
      {"{ \"messages\" : [ { \"status\" : \"0\" } ] }", "SMS sent"},
      {"{\n  \"messages\": [{\"status\": \"1\", \"error-text\": \"Throttled\"}]\n}", "Throttled"},
      {R"({"messages":[{"status":0}]})", "SMS sent"},
      {R"({"messages":[]})", ""},
      {"[]", ""},
      // Not JSON: the fixed offsets after "status" and "error".
      {R"({"messages":[{"status":"0"})", "SMS sent"},
      {R"({"messages":[{"status":"4","error-text":"Bad Credentials"})", "Bad Credentials"},
      {"<html>Service Unavailable</html>", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(dispatch::SmsOutcome(c.answer), c.outcome) << c.answer;
}

TEST(HideSecrets, EveryOccurrenceOfEverySecret) {
  EXPECT_EQ(dispatch::HideSecrets("key=abc&s=xyz abc", {"abc", "xyz", ""}), "key=***&s=*** ***");
  EXPECT_EQ(dispatch::HideSecrets("a*b", {"*"}), "a***b");
}

// Each request's outcome comes back as a count, whether or not it is the
// dispatch's first (the one recorded).
TEST_F(ContextTest, EachSmsOutcomeIsCountedAndOnlyTheFirstRecorded) {
  struct Case {
    net::HttpOutcome outcome;
    const char* answer;
    bool pending;
    int sent, failures;
    const char* recorded;  // nullptr: no record
  } cases[] = {
      {net::HttpOutcome::Done, R"({"messages":[{"status":"0"}]})", true, 1, 0, "SMS sent"},
      {net::HttpOutcome::Done, R"({"messages":[{"status":"0"}]})", false, 1, 0, nullptr},
      {net::HttpOutcome::Done, R"({"messages":[{"status":"4","error-text":"Bad Credentials"}]})",
       true, 0, 1, "Bad Credentials"},
      {net::HttpOutcome::ConnectError, "", true, 0, 1, "Can not send"},
      {net::HttpOutcome::NotFound, "", false, 0, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    http.outcome = c.outcome;
    http.answer = c.answer;
    dispatch::Delivering d;
    d.event = Event("SMS", "12");
    d.historyPending = c.pending;
    dispatch::Context ctx = Context();
    const dispatch::Tally tally = dispatch::SendSms(ctx, d, Person(12, "jane"));
    EXPECT_EQ(tally.notificationsSent, c.sent);
    EXPECT_EQ(tally.failures, c.failures);
    EXPECT_FALSE(d.historyPending);
    if (c.recorded) {
      ASSERT_TRUE(d.record);
      EXPECT_EQ(d.record->Result, c.recorded);
      EXPECT_TRUE(d.ownRecord);
    } else {
      EXPECT_FALSE(d.record);
    }
  }
}

}  // namespace
