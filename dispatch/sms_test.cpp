/*
 * Checks the SMS route from its text helpers up to whole dispatches. The first tests call the
 * helpers directly; one then calls SendSms on a Delivering of its own, and the SmsTest ones go
 * through DispatchEvent with an HTTP client whose outcome and answer are set beforehand. SendSms
 * pauses, posts, stores the answer in a result file and has it read back from there, so the tests
 * watch the requests, the clock, that file, the history, the log and the tally. Loops over cases
 * either clear what the last round left or add it up.
 */
#include "dispatch/sms_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "dispatch/context_fixture.h"
#include "dispatch/dispatch_fixture.h"
#include "dispatch/sms.h"
#include "platform/datetime.h"
#include "platform/text_encoding.h"

namespace {

using dispatch_testing::ContextTest;
using dispatch_testing::Event;
using dispatch_testing::Person;

// A carriage return and the character after it become one line feed: "\r Date" loses its blank,
// and "a\r\nb" gets a single line break. A return at the very end still becomes a line feed.
// "Boring or Well Required" is reworded in the status line, while "Boring or Well Completed" is
// not.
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

// Country code and number are joined, and both lose dashes and blanks. A plus sign and brackets
// are kept, and input of dashes and blanks alone gives an empty string, not an error.
TEST(SmsPhoneNumber, DashesAndBlanksGoOtherCharactersStay) {
  EXPECT_EQ(dispatch::SmsPhoneNumber("1", "555-123 4567"), "15551234567");
  EXPECT_EQ(dispatch::SmsPhoneNumber("+ 44", "(0)20 7946-0000"), "+44(0)2079460000");
  EXPECT_EQ(dispatch::SmsPhoneNumber("", " - "), "");
}

TEST(PercentEncode, OnlyUnreservedCharactersStay) {
  EXPECT_EQ(dispatch::PercentEncode("aZ09-._~"), "aZ09-._~");
  EXPECT_EQ(dispatch::PercentEncode("a b\n&=+%/"), "a%20b%0A%26%3D%2B%25%2F");
  // Bytes are encoded one by one, so a two-byte UTF-8 character gives two triplets.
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
  // In Windows-1252 the byte 80 is the euro sign and 96 the en dash. 81 has no character there and
  // is carried over as U+0081 instead of being dropped.
  EXPECT_EQ(platform::Windows1252ToUtf8("caf\xE9 \x80\x96\x81"),
            "caf\xC3\xA9 \xE2\x82\xAC\xE2\x80\x93\xC2\x81");
}

TEST(SmsFormBody, MembersInOrderEncoded) {
  // Values are encoded, names and separators are not: a raw & in the key would end api_key early
  // and start another member.
  EXPECT_EQ(dispatch::SmsFormBody("k&y", "s=c", "+1 555", "15551234567", "Hi\nthere"),
            "api_key=k%26y&api_secret=s%3Dc&from=%2B1%20555&to=15551234567&text=Hi%0Athere");
  // Text in the Windows code page is converted before it is encoded.
  EXPECT_EQ(dispatch::SmsFormBody("k", "s", "f", "t", "caf\xE9"),
            "api_key=k&api_secret=s&from=f&to=t&text=caf%C3%A9");
  // Text that is valid UTF-8 already must not be converted again, or C3 A9 would go out as
  // %C3%83%C2%A9.
  EXPECT_EQ(dispatch::SmsFormBody("k", "s", "f", "t", "caf\xC3\xA9"),
            "api_key=k&api_secret=s&from=f&to=t&text=caf%C3%A9");
}

// The first message's status decides: 0 followed by 2 counts as sent. A refusal returns its
// error-text, or an empty string where there is none. An answer that does not parse, such as one
// cut off before its closing brackets, is searched as plain text; with no status in it the result
// is empty too.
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
  // The empty secret must be skipped, since an empty string is found at every position.
  EXPECT_EQ(dispatch::HideSecrets("key=abc&s=xyz abc", {"abc", "xyz", ""}), "key=***&s=*** ***");
  // The replacement holds the secret itself, so the search has to go on behind the inserted stars;
  // starting again at them would never end.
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
    // False stands for a later recipient of a dispatch whose outcome is already recorded: the
    // count must still come back, the record must not.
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

namespace {

using dispatch_testing::DispatchTest;
using dispatch_testing::Event;
using testing_support::ReadAll;
using testing_support::WriteAll;

// Adds what the whole-dispatch tests share: the dispatch itself, the path of the stored answer,
// written out so that a moved file is noticed, and the log entry expected for a failure.
class SmsTest : public DispatchTest {
 protected:
  // Dispatches a "Sample Required" event by SMS to `recipients`.
  void Text(const std::string& recipients = "12") {
    DispatchEvent(Event("SMS", recipients, "Sample Required"));
  }
  std::string ResultFile() { return store + "/Service/sms_result.txt"; }
  // The entry of a request that failed at `at`.
  std::string FailureLog(const std::string& category, double at) {
    // The event name is fixed to the one Text() dispatches. Tests compare this entry whole, down
    // to its time, so `at` must be the moment of the failure.
    return "\r\n<" + category + ">Sample Required Date: " + platform::DateText(at) +
           " Time: " + platform::TimeText(at) + "</" + category + ">\n";
  }
};

TEST_F(SmsTest, RequestGoesAsAFormPostAfterAPause) {
  Text();

  ASSERT_EQ(http.calls.size(), 1u);
  const testing_support::HttpCall& call = http.calls[0];
  EXPECT_EQ(call.url, "https://sms.gateway.example/sms/json");
  EXPECT_EQ(call.body,
            "api_key=key12345&api_secret=sec67890&from=15550009999&to=155501012&text="
            "Karrowin%20Message%0APrj%20ID%3A%20P-100%0AStatus%3A%20Sample%20Required%0A"
            "%0ADate%20Required%3A%2001%2F02%2F26%0AStations%3A%20MW-1");
  EXPECT_EQ(ReadAll(ResultFile()), http.answer);
  EXPECT_EQ(clock.slept_ms, 1000);

  Text("12; 15");
  EXPECT_EQ(http.calls.size(), 3u);
  EXPECT_EQ(clock.slept_ms, 3000);  // every request waits its second
}

// Each outcome of the first request is recorded and logged; the second
// recipient's adds neither.
TEST_F(SmsTest, EachGatewayOutcome) {
  struct Case {
    net::HttpOutcome outcome;
    const char* result;
    const char* category;  // of the log entry, or nullptr for none
  } cases[] = {
      {net::HttpOutcome::Done, "SMS sent", nullptr},
      {net::HttpOutcome::ConnectError, "Can not send", "SMS Connect Error"},
      {net::HttpOutcome::TransferError, "Can not send", "SMS Copy Error"},
      {net::HttpOutcome::NotFound, "Wrong Cell Number", "SMS URL Not Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    std::filesystem::remove(paths.LogFile);
    historyRecords.clear();
    std::filesystem::remove(paths.NotificationHistoryFile);
    http.outcome = c.outcome;
    // The clock counts in days, and a day has 86,400,000 milliseconds, so the one-second pause is
    // 1000 / 86,400,000 of a day. The entry bears the time after the pause, because SendSms sleeps
    // before it posts.
    const double firstRequest = clock.Now() + 1000 / 86400000.0;  // after its pause

    Text("12; 15");

    EXPECT_EQ(http.calls.size(), 2u);
    http.calls.clear();
    ASSERT_EQ(History().size(), 1u);
    EXPECT_EQ(History()[0].Result, c.result);
    EXPECT_EQ(History()[0].Event, "Sample Required");
    // The whole log is compared, so an entry for the second recipient, one second later, would
    // fail here.
    EXPECT_EQ(Log(), c.category ? FailureLog(c.category, firstRequest) : "");
  }
}

TEST_F(SmsTest, GatewayErrorTextIsTheResult) {
  http.answer =
      R"({"message-count":"1","messages":[{"status":"3","error-text":"Invalid to number"}]})";
  Text();
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].Result, "Invalid to number");
  // The request itself was Done, so SmsFailed does not run: a refusal is recorded and counted but
  // not logged.
  EXPECT_EQ(Log(), "");
}

// The tick's summary counts every text that did not go out as a failure,
// also those whose outcome the history does not show: the second
// recipient's.
TEST_F(SmsTest, TextsThatDidNotGoOutCountAsFailures) {
  struct Case {
    net::HttpOutcome outcome;
    const char* answer;
    int sent, failures;  // of each request
  } cases[] = {
      {net::HttpOutcome::Done, R"({"messages":[{"status":"0"}]})", 1, 0},
      {net::HttpOutcome::Done, R"({"messages":[{"status":"4","error-text":"Bad Credentials"}]})", 0,
       1},
      {net::HttpOutcome::ConnectError, "", 0, 1},
      {net::HttpOutcome::TransferError, "", 0, 1},
      {net::HttpOutcome::NotFound, "", 0, 1},
  };
  // The fixture's tally is not reset between rounds, so the expected sums grow with it, by two
  // requests a round: 2 sent and 8 failed at the end.
  int sent = 0, failures = 0;
  for (const Case& c : cases) {
    http.outcome = c.outcome;
    http.answer = c.answer;
    Text("12; 15");
    sent += 2 * c.sent;
    failures += 2 * c.failures;
    EXPECT_EQ(tally.notificationsSent, sent) << c.answer;
    EXPECT_EQ(tally.failures, failures) << c.answer;
  }
}

// The answer file is replaced at once, never removed first; the outcome of a
// request is never read from an older answer.
TEST_F(SmsTest, AnOldAnswerIsNeverRead) {
  // An answer that means success: were it read by mistake, the history would say "SMS sent".
  const std::string old = R"({"messages":[{"status":"0"}]})";
  WriteAll(ResultFile(), old);
  http.outcome = net::HttpOutcome::ConnectError;
  Text();
  EXPECT_EQ(History().back().Result, "Can not send");
  EXPECT_EQ(ReadAll(ResultFile()), old);

  // An answer that cannot be stored is a transfer error, logged.
  faults.Fail(platform::FaultFileSystem::Op::OpenForWriting, ENOSPC, "sms_result");
  // The request succeeds but its answer cannot be stored. SendSms turns that into a transfer
  // error, which keeps WebCopy1CopyDone from reading the old file.
  http.outcome = net::HttpOutcome::Done;
  Text();
  EXPECT_EQ(History().back().Result, "Can not send");
  EXPECT_EQ(ReadAll(ResultFile()), old);
  EXPECT_NE(Log().find("<error> Cannot store the SMS gateway's answer in " + ResultFile() +
                       " (No space left on device)"),
            std::string::npos)
      << Log();
  // Without this the next answer could not be stored either, and the outcome would be "Can not
  // send" instead of an empty result.
  faults.Heal();

  // A completed download whose answer cannot be read back records an
  // empty result.
  faults.Fail(platform::FaultFileSystem::Op::OpenForReading, EIO, "sms_result");
  Text();
  // The answer is read back from the file, not taken from memory, so the failed read leaves the
  // result empty and counts as a failure.
  EXPECT_EQ(History().back().Result, "");
}

// A gateway that answers the requests with these outcomes in turn.
class GatewayInTurn : public testing_support::FakeHttp {
 public:
  explicit GatewayInTurn(std::vector<net::HttpOutcome> outcomes) : outcomes_(std::move(outcomes)) {}
  net::HttpOutcome Post(const std::string& url, const std::string& body,
                        std::string* reply) override {
    // Taken before the base call adds this request, the number of calls so far is the index of its
    // outcome. More requests than outcomes make at() throw, which SendSms would catch and treat as
    // a transfer error.
    outcome = outcomes_.at(calls.size());
    return FakeHttp::Post(url, body, reply);
  }

 private:
  std::vector<net::HttpOutcome> outcomes_;
};

// Once the dispatch's first outcome is recorded, the later requests are
// neither logged nor recorded, whatever their outcome.
TEST_F(SmsTest, AfterTheFirstOutcomeNothingIsLoggedOrRecorded) {
  auto gateway = std::make_unique<GatewayInTurn>(std::vector<net::HttpOutcome>{
      net::HttpOutcome::Done, net::HttpOutcome::Done, net::HttpOutcome::ConnectError,
      net::HttpOutcome::TransferError, net::HttpOutcome::NotFound});
  // Taken before the pointer is moved away: the object stays where it is, and its calls can still
  // be read once the fixture holds it.
  const GatewayInTurn& requests = *gateway;
  UseGateway(std::move(gateway));
  Text("12; 15; 7; 15; 12");  // a name listed twice is texted twice
  EXPECT_EQ(requests.calls.size(), 5u);
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].Result, "SMS sent");
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(ReadAll(ResultFile()), requests.answer);  // the one answer that came
}

TEST_F(SmsTest, TwoRecipientsOnlyTheFirstOutcomeIsRecorded) {
  http.outcome = net::HttpOutcome::NotFound;
  DispatchEvent(Event("SMS", "12; 15"));
  EXPECT_EQ(http.calls.size(), 2u);
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].Result, "Wrong Cell Number");
  std::string log = Log();
  size_t entry = log.find("<SMS URL Not Found>Sample Collected Date: ");
  ASSERT_NE(entry, std::string::npos) << log;
  // Searching on from one past the first entry would find the second recipient's, had it been
  // logged.
  EXPECT_EQ(log.find("<SMS URL Not Found>", entry + 1), std::string::npos) << log;
}

TEST_F(SmsTest, AGatewayAddressWithATrailingSlashReachesTheSamePath) {
  prefs.SMSUrl = "https://sms.gateway.example/";
  Text();
  ASSERT_EQ(http.calls.size(), 1u);
  EXPECT_EQ(http.calls[0].url, "https://sms.gateway.example/sms/json");
}

TEST_F(SmsTest, WithoutAGatewayAddressEverySmsFailsAsConnectError) {
  prefs.SMSUrl = "";
  Text();
  EXPECT_TRUE(http.calls.empty());
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].Result, "Can not send");
  EXPECT_EQ(Log(), FailureLog("SMS Connect Error", clock.Now()));
}

// A client that fails outright, with the request in its error text.
class ThrowingHttp : public net::HttpClient {
 public:
  void Configure(const std::string&, int) override {}
  net::HttpOutcome Post(const std::string& url, const std::string& body, std::string*) override {
    // The body holds the key and secret percent-encoded, so the error text carries what
    // HideSecrets has to blank.
    throw net::NetError("cannot reach " + url + "?" + body);
  }
  net::HttpAnswer PostForm(const std::string& url, const std::string& body) override {
    throw net::NetError("cannot reach " + url + "?" + body);
  }
  void Reach(const std::string& url) override { throw net::NetError("cannot reach " + url); }
};

TEST_F(SmsTest, AClientFailureIsACopyErrorAndKeepsTheSecretsOutOfTheLog) {
  prefs.SMSApiSecret = "s/c 6789";  // differs once percent-encoded
  UseGateway(std::make_unique<ThrowingHttp>());
  // The exception stops inside SendSms, which goes on as if the client had reported a transfer
  // error.
  EXPECT_NO_THROW(Text());

  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].Result, "Can not send");
  std::string log = Log();
  EXPECT_NE(log.find("<error> SMS request failed: cannot reach"), std::string::npos) << log;
  EXPECT_NE(log.find("<SMS Copy Error>Sample Required Date: "), std::string::npos) << log;
  EXPECT_EQ(log.find("key12345"), std::string::npos) << log;
  // The secret as it stood in the body; replacing just the plain form would have left it in the
  // log.
  EXPECT_EQ(log.find("s%2Fc%206789"), std::string::npos) << log;
  EXPECT_EQ(log.find("6789"), std::string::npos) << log;
}

TEST_F(SmsTest, AClientFailingAgainAfterItWorkedIsLoggedAgain) {
  // The second failure finds the problem open and stays silent, the success clears it, and the
  // last failure is logged again.
  for (bool fails : {true, true, false, true}) {
    if (fails)
      UseGateway(std::make_unique<ThrowingHttp>());
    else
      UseGateway(std::make_unique<testing_support::FakeHttp>());
    Text();
  }
  const std::string log = Log();
  size_t n = 0;
  for (size_t at = log.find("SMS request failed"); at != std::string::npos;
       at = log.find("SMS request failed", at + 1))
    ++n;
  EXPECT_EQ(n, 2u) << log;
}

}  // namespace
