// The HTTPS client against the test gateway stub.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "net/http_client.h"
#include "tests/integration/test_servers.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;
using integration::Env;
using testing_support::ReadAll;

namespace {

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_SERVERS();
    http.Configure(Env("TEST_CA_FILE"), 10);
  }
  // The text is already percent-encoded: %20 is a space and %0A a line feed. Post must send it
  // unchanged, which the first test checks; encoding it again would turn %20 into %2520.
  std::string Form() {
    return "api_key=" + Env("TEST_SMS_API_KEY") + "&api_secret=" + Env("TEST_SMS_API_SECRET") +
           "&from=Karrowin&to=4915112345678&text=Sample%20Required%0AP1";
  }
  std::string LastRequest() {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(Env("TEST_SMS_REQUESTS_DIR")))
      files.push_back(e.path());
    // Directory order is unspecified, so the newest request is taken to be the one whose file name
    // sorts last. With no files the result is empty, and the searches in it fail the test.
    std::sort(files.begin(), files.end());
    return files.empty() ? "" : ReadAll(files.back());
  }
  net::CurlHttpClient http;
};

TEST_F(HttpTest, AnswerIsStoredWhenDone) {
  std::string answer;
  EXPECT_EQ(http.Post(Env("TEST_SMS_URL") + "/sms/json", Form(), &answer), net::HttpOutcome::Done);
  EXPECT_NE(answer.find("\"status\":\"0\""), std::string::npos) << answer;
  std::string request = LastRequest();
  EXPECT_NE(request.find("\"method\": \"POST\""), std::string::npos) << request;
  EXPECT_NE(request.find("\"query\": \"\""), std::string::npos) << "secrets stay out of the URL";
  EXPECT_NE(request.find("application/x-www-form-urlencoded"), std::string::npos) << request;
  EXPECT_NE(request.find("text=Sample%20Required%0AP1"), std::string::npos) << request;
}

// Done only says that the HTTP exchange was completed. A refusal by the gateway stands in the
// answer, so a caller has to read that before it counts a message as sent.
TEST_F(HttpTest, GatewayErrorAnswerIsStillDone) {
  std::string answer;
  EXPECT_EQ(http.Post(Env("TEST_SMS_URL") + "/sms/json", "api_key=x&api_secret=y&to=1", &answer),
            net::HttpOutcome::Done);
  EXPECT_NE(answer.find("Bad Credentials"), std::string::npos);
}

TEST_F(HttpTest, MissingPathIsNotFound) {
  std::string answer;
  EXPECT_EQ(http.Post(Env("TEST_SMS_URL") + "/no/such/path", Form(), &answer),
            net::HttpOutcome::NotFound);
}

TEST_F(HttpTest, ConnectErrors) {
  std::string answer;
  struct Case {
    const char* why;
    std::string url;
  } cases[] = {
      {"refused", "https://127.0.0.1:" + std::to_string(integration::ClosedPort()) + "/sms/json"},
      {"no host (an empty gateway setting)", "/sms/json"},
      {"plain http", "http://127.0.0.1:" + std::to_string(integration::ClosedPort()) + "/sms/json"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(http.Post(c.url, Form(), &answer), net::HttpOutcome::ConnectError) << c.why;

  // A second client keeps the fixture's own CA setting untouched. The certificate is checked
  // during the TLS handshake, before the form with its secrets is sent.
  net::CurlHttpClient untrusting;
  untrusting.Configure(Env("TEST_OTHER_CA_FILE"), 10);
  EXPECT_EQ(untrusting.Post(Env("TEST_SMS_URL") + "/sms/json", Form(), &answer),
            net::HttpOutcome::ConnectError)
      << "certificate of an unknown CA";
}

// The outcome depends on where the exchange stalls. The silent server never completes the TLS
// handshake, so no request went out: ConnectError. The stub's /stall path is reached only once the
// request has been sent, hence TransferError. Two waits of 2 seconds fit well within the limit of
// 12.
TEST_F(HttpTest, StallsEndWithinTheTimeout) {
  std::string answer;
  http.Configure(Env("TEST_CA_FILE"), 2);
  integration::SilentServer silent;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(http.Post("https://127.0.0.1:" + std::to_string(silent.port()) + "/sms/json", Form(),
                      &answer),
            net::HttpOutcome::ConnectError);
  EXPECT_EQ(http.Post(Env("TEST_SMS_URL") + "/stall", Form(), &answer),
            net::HttpOutcome::TransferError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(12));
}

}  // namespace
