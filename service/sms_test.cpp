#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/datetime.h"
#include "service/dispatch_fixture.h"

namespace {

using dispatch_testing::DispatchTest;
using dispatch_testing::Event;
using testing_support::ReadAll;
using testing_support::WriteAll;

class SmsTest : public DispatchTest {
 protected:
  // Dispatches a "Sample Required" event by SMS to `personnel`.
  void Text(const std::string& personnel = "12") {
    Service().DispatchEvent(Event("SMS", personnel, "Sample Required"));
  }
  std::string ResultFile() { return store + "/Service/sms_result.txt"; }
  // The entry of a request that failed at `at`.
  std::string FailureLog(const std::string& category, double at) {
    return "\r\n<" + category + ">Sample Required Date: " + platform::DateText(at) +
           " Time: " + platform::TimeText(at) + "</" + category + ">\n";
  }
};

TEST_F(SmsTest, RequestGoesAsAFormPostAfterAPause) {
  Text();

  ASSERT_EQ(fakes.http->calls.size(), 1u);
  const testing_support::HttpCall& call = fakes.http->calls[0];
  EXPECT_EQ(call.url, "https://sms.gateway.example/sms/json");
  EXPECT_EQ(call.body,
            "api_key=key12345&api_secret=sec67890&from=15550009999&to=155501012&text="
            "Karrowin%20Message%0APrj%20ID%3A%20P-100%0AStatus%3A%20Sample%20Required%0A"
            "%0ADate%20Required%3A%2001%2F02%2F26%0AStations%3A%20MW-1");
  EXPECT_EQ(ReadAll(ResultFile()), fakes.http->answer);
  EXPECT_EQ(clock.slept_ms, 1000);

  Text("12; 15");
  EXPECT_EQ(fakes.http->calls.size(), 3u);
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
    std::filesystem::remove(Service().Paths.LogFile);
    Service().History.Clear();
    std::filesystem::remove(Service().Paths.NotificationHistoryFile);
    fakes.http->outcome = c.outcome;
    const double firstRequest = clock.Now() + 1000 / 86400000.0;  // after its pause

    Text("12; 15");

    EXPECT_EQ(fakes.http->calls.size(), 2u);
    fakes.http->calls.clear();
    ASSERT_EQ(History().size(), 1u);
    EXPECT_EQ(History()[0].Result, c.result);
    EXPECT_EQ(History()[0].Event, "Sample Required");
    EXPECT_EQ(Log(), c.category ? FailureLog(c.category, firstRequest) : "");
  }
}

TEST_F(SmsTest, GatewayErrorTextIsTheResult) {
  fakes.http->answer =
      R"({"message-count":"1","messages":[{"status":"3","error-text":"Invalid to number"}]})";
  Text();
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].Result, "Invalid to number");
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
  int sent = 0, failures = 0;
  for (const Case& c : cases) {
    fakes.http->outcome = c.outcome;
    fakes.http->answer = c.answer;
    Text("12; 15");
    sent += 2 * c.sent;
    failures += 2 * c.failures;
    EXPECT_EQ(Service().LastTick().notificationsSent, sent) << c.answer;
    EXPECT_EQ(Service().LastTick().failures, failures) << c.answer;
  }
}

// The answer file is replaced at once, never removed first; the outcome of a
// request is never read from an older answer.
TEST_F(SmsTest, AnOldAnswerIsNeverRead) {
  const std::string old = R"({"messages":[{"status":"0"}]})";
  WriteAll(ResultFile(), old);
  fakes.http->outcome = net::HttpOutcome::ConnectError;
  Text();
  EXPECT_EQ(History().back().Result, "Can not send");
  EXPECT_EQ(ReadAll(ResultFile()), old);

  // An answer that cannot be stored is a transfer error, logged.
  faults.Fail(platform::FaultFileSystem::Op::OpenForWriting, ENOSPC, "sms_result");
  fakes.http->outcome = net::HttpOutcome::Done;
  Text();
  EXPECT_EQ(History().back().Result, "Can not send");
  EXPECT_EQ(ReadAll(ResultFile()), old);
  EXPECT_NE(Log().find("<error> Cannot store the SMS gateway's answer in " + ResultFile() +
                       " (No space left on device)"),
            std::string::npos)
      << Log();
  faults.Heal();

  // A completed download whose answer cannot be read back records an
  // empty result.
  faults.Fail(platform::FaultFileSystem::Op::OpenForReading, EIO, "sms_result");
  Text();
  EXPECT_EQ(History().back().Result, "");
}

// A gateway that answers the requests with these outcomes in turn.
class GatewayInTurn : public testing_support::FakeHttp {
 public:
  explicit GatewayInTurn(std::vector<net::HttpOutcome> outcomes) : outcomes_(std::move(outcomes)) {}
  net::HttpOutcome Post(const std::string& url, const std::string& body,
                        std::string* reply) override {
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
  const GatewayInTurn& requests = *gateway;
  Service().WebCopy1 = std::move(gateway);
  Text("12; 15; 7; 15; 12");  // a name listed twice is texted twice
  EXPECT_EQ(requests.calls.size(), 5u);
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].Result, "SMS sent");
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(ReadAll(ResultFile()), requests.answer);  // the one answer that came
}

TEST_F(SmsTest, TwoRecipientsOnlyTheFirstOutcomeIsRecorded) {
  fakes.http->outcome = net::HttpOutcome::NotFound;
  Service().DispatchEvent(Event("SMS", "12; 15"));
  EXPECT_EQ(fakes.http->calls.size(), 2u);
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].Result, "Wrong Cell Number");
  std::string log = Log();
  size_t entry = log.find("<SMS URL Not Found>Sample Collected Date: ");
  ASSERT_NE(entry, std::string::npos) << log;
  EXPECT_EQ(log.find("<SMS URL Not Found>", entry + 1), std::string::npos) << log;
}

TEST_F(SmsTest, AGatewayAddressWithATrailingSlashReachesTheSamePath) {
  Service().Prefs.SMSUrl = "https://sms.gateway.example/";
  Text();
  ASSERT_EQ(fakes.http->calls.size(), 1u);
  EXPECT_EQ(fakes.http->calls[0].url, "https://sms.gateway.example/sms/json");
}

TEST_F(SmsTest, WithoutAGatewayAddressEverySmsFailsAsConnectError) {
  Service().Prefs.SMSUrl = "";
  Text();
  EXPECT_TRUE(fakes.http->calls.empty());
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].Result, "Can not send");
  EXPECT_EQ(Log(), FailureLog("SMS Connect Error", clock.Now()));
}

// A client that fails outright, with the request in its error text.
class ThrowingHttp : public net::HttpClient {
 public:
  void Configure(const std::string&, int) override {}
  net::HttpOutcome Post(const std::string& url, const std::string& body, std::string*) override {
    throw net::NetError("cannot reach " + url + "?" + body);
  }
  net::HttpAnswer PostForm(const std::string& url, const std::string& body) override {
    throw net::NetError("cannot reach " + url + "?" + body);
  }
  void Reach(const std::string& url) override { throw net::NetError("cannot reach " + url); }
};

TEST_F(SmsTest, AClientFailureIsACopyErrorAndKeepsTheSecretsOutOfTheLog) {
  Service().Prefs.SMSApiSecret = "s/c 6789";  // differs once percent-encoded
  Service().WebCopy1 = std::make_unique<ThrowingHttp>();
  EXPECT_NO_THROW(Text());

  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].Result, "Can not send");
  std::string log = Log();
  EXPECT_NE(log.find("<error> SMS request failed: cannot reach"), std::string::npos) << log;
  EXPECT_NE(log.find("<SMS Copy Error>Sample Required Date: "), std::string::npos) << log;
  EXPECT_EQ(log.find("key12345"), std::string::npos) << log;
  EXPECT_EQ(log.find("s%2Fc%206789"), std::string::npos) << log;
  EXPECT_EQ(log.find("6789"), std::string::npos) << log;
}

TEST_F(SmsTest, AClientFailingAgainAfterItWorkedIsLoggedAgain) {
  for (bool fails : {true, true, false, true}) {
    if (fails)
      Service().WebCopy1 = std::make_unique<ThrowingHttp>();
    else
      Service().WebCopy1 = std::make_unique<testing_support::FakeHttp>();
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
