/*
 * Checks token handling from the text of a request up to a holder that lives across ticks. The
 * free functions get plain values; the holder runs in a fixture with a fake HTTP client, a fake
 * clock and real files in a temporary folder. A typical case queues endpoint answers, asks for a
 * token, moves the clock or begins a tick, then looks at the token and the recorded requests. The
 * order of steps matters, because a held token, a failure and a rotated refresh token carry over
 * between calls.
 */
#include "net/oauth_tokens.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "net/refresh_token_file.h"
#include "platform/confined_file_system.h"
#include "tests/test_support.h"

namespace {

using net::HttpAnswer;
using net::RouteFailure;
using testing_support::FakeClock;
using testing_support::FakeHttp;
using testing_support::TempDir;

TEST(TokenRequestBody, EachGrantWithItsFieldsPercentEncoded) {
  net::OAuthSettings s{"https://login.example.test/token", "client 1", "s3cr&t=+",
                       "https://outlook.office.com/.default offline_access", ""};
  // Unencoded, the & in the secret would begin a new form field and the plus would be decoded as a
  // space, so they leave as %26 and %2B.
  EXPECT_EQ(net::TokenRequestBody(s, ""),
            "grant_type=client_credentials&client_id=client%201&client_secret=s3cr%26t%3D%2B"
            "&scope=https%3A%2F%2Foutlook.office.com%2F.default%20offline_access");
  // Empty values are expected to drop their fields altogether, not to send "client_secret=" with
  // nothing after it. The grant follows the second argument; s.refreshToken is empty in both
  // calls.
  s.clientSecret.clear();  // a public client
  s.scope.clear();
  EXPECT_EQ(net::TokenRequestBody(s, "rt/1+x"),
            "grant_type=refresh_token&refresh_token=rt%2F1%2Bx&client_id=client%201");
}

TEST(ReadTokenAnswer, TokensLifetimesAndRefusals) {
  // A lifetime may be a number or digits in a string, so "3600" gives 3600. With -5 or "soon" the
  // token is still taken, but as one without a lifetime.
  struct Case {
    long status;
    const char* body;
    const char* token;  // null: a RouteFailure
    long expiresIn;     // -1: none
    const char* refresh;
    const char* failure;  // part of the failure's text
  } cases[] = {
      {200, R"({"access_token":"at-1","token_type":"Bearer","expires_in":3599})", "at-1", 3599, "",
       nullptr},
      {200, R"({"access_token":"at-2","expires_in":"3600","refresh_token":"rt-2"})", "at-2", 3600,
       "rt-2", nullptr},
      {200, R"({"access_token":"at-3"})", "at-3", -1, "", nullptr},
      {200, R"({"access_token":"at-4","expires_in":-5})", "at-4", -1, "", nullptr},
      {200, R"({"access_token":"at-5","expires_in":"soon"})", "at-5", -1, "", nullptr},
      {200, R"({"token_type":"Bearer"})", nullptr, 0, "", "gave no usable access token"},
      {200, "not json", nullptr, 0, "", "gave no usable access token"},
      // A token with a control character would change the SASL message.
      {200, R"({"access_token":"at\u0001user=x"})", nullptr, 0, "", "no usable access token"},
      {400, R"({"error":"invalid_grant","error_description":"Token has been revoked."})", nullptr,
       0, "", "refused (HTTP 400): invalid_grant (Token has been revoked.)"},
      {401, R"({"error":"invalid_client"})", nullptr, 0, "", "refused (HTTP 401): invalid_client"},
      {503, "<html>down</html>", nullptr, 0, "", "login.example.test failed (HTTP 503)"},
      {302, "", nullptr, 0, "", "failed (HTTP 302)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::string kind;
    if (c.token) {
      net::TokenAnswer answer =
          net::ReadTokenAnswer(HttpAnswer{c.status, c.body}, "login.example.test", kind);
      EXPECT_EQ(answer.accessToken, c.token);
      EXPECT_EQ(answer.expiresIn.value_or(-1), c.expiresIn);
      EXPECT_EQ(answer.refreshToken, c.refresh);
      continue;
    }
    // An error code in the JSON gives "refused" with that code; a body without one gives "failed"
    // and the status.
    try {
      net::ReadTokenAnswer(HttpAnswer{c.status, c.body}, "login.example.test", kind);
      ADD_FAILURE() << "no failure";
    } catch (const RouteFailure& e) {
      EXPECT_NE(std::string(e.what()).find(c.failure), std::string::npos) << e.what();
    }
  }
}

TEST(HttpsHost, OnlyHttpsAddressesAndNeverTheirCredentials) {
  EXPECT_EQ(net::HttpsHost("https://login.example.test/tenant/oauth2/v2.0/token"),
            "login.example.test");
  // The scheme matches in either case, the port stays in the result, and a ? ends the host as a
  // slash does.
  EXPECT_EQ(net::HttpsHost("HTTPS://127.0.0.1:8443?x=1"), "127.0.0.1:8443");
  EXPECT_EQ(net::HttpsHost("https://user:pw@auth.example.test/token"), "auth.example.test");
  EXPECT_EQ(net::HttpsHost("http://login.example.test/token"), "");
  EXPECT_EQ(net::HttpsHost("https://"), "");
  EXPECT_EQ(net::HttpsHost(""), "");
}

// `more` is raw JSON put in after a comma: Token("at-1") gives
// {"access_token":"at-1","expires_in":3600}. When it is empty the comma goes too, which leaves a
// valid answer without a lifetime.
HttpAnswer Token(const std::string& token, const std::string& more = R"("expires_in":3600)") {
  return {200, R"({"access_token":")" + token + R"(")" + (more.empty() ? "" : "," + more) + "}"};
}

class OAuthTokensTest : public ::testing::Test {
 protected:
  OAuthTokensTest() { files.SetRoots({dir.path()}); }
  // Builds the holder from the current settings and folder, so change those before the call. A
  // second call destroys the earlier holder, and references to it dangle; queued answers, clock
  // and files stay, as they would over a restart.
  net::OAuthTokens& Tokens(const std::string& refreshToken = "") {
    settings.refreshToken = refreshToken;
    tokens = std::make_unique<net::OAuthTokens>(settings, folder, http, clock, files);
    return *tokens;
  }
  std::string LastBody() const { return http.calls.back().body; }

  TempDir dir;
  std::string folder = dir.path() + "/";
  net::OAuthSettings settings{"https://login.example.test/token", "client-1", "secret-1", "mail",
                              ""};
  FakeHttp http;
  FakeClock clock;
  platform::ConfinedFileSystem files;
  // Declared last so that it is destroyed first: the holder keeps references to http, clock and
  // files.
  std::unique_ptr<net::OAuthTokens> tokens;
};

TEST_F(OAuthTokensTest, ATokenServesUntilAMinuteBeforeItsLifetimeEnds) {
  http.formAnswers = {Token("at-1"), Token("at-2")};
  net::OAuthTokens& t = Tokens();
  EXPECT_EQ(t.AccessToken(), "at-1");
  // Of 3600 seconds 61 are left here, more than the margin of a minute, so at-1 still serves, even
  // in a new tick. One second later 60 are left and it does not.
  clock.Advance(3539);
  t.NewTick();
  EXPECT_EQ(t.AccessToken(), "at-1");
  EXPECT_EQ(http.calls.size(), 1u);
  clock.Advance(1);  // a minute before the end: fetched anew, within the tick too
  EXPECT_EQ(t.AccessToken(), "at-2");
  EXPECT_EQ(http.calls.size(), 2u);
  EXPECT_EQ(http.calls[0].url, settings.tokenUrl);
  EXPECT_EQ(http.calls[0].body,
            "grant_type=client_credentials&client_id=client-1&client_secret=secret-1&scope=mail");
}

TEST_F(OAuthTokensTest, WallClockChangesDoNotStretchALifetime) {
  http.formAnswers = {Token("at-1"), Token("at-2")};
  net::OAuthTokens& t = Tokens();
  EXPECT_EQ(t.AccessToken(), "at-1");
  // Now() counts in days. A lifetime measured by the wall clock would seem a day longer after
  // this, and at-1 would be returned again below.
  clock.Set(clock.Now() - 1);  // set back a day
  clock.Advance(3540);
  EXPECT_EQ(t.AccessToken(), "at-2");
}

// Without a lifetime longer than the margin, a token serves this tick only.
TEST_F(OAuthTokensTest, ATokenWithoutALongerLifetimeServesOneTick) {
  for (const std::string lifetime : {"", R"("expires_in":60)"}) {
    SCOPED_TRACE(lifetime);
    // Both rounds share the fixture; without clearing, the second would count 4 calls instead of
    // 2.
    http.calls.clear();
    http.formAnswers = {Token("at-1", lifetime), Token("at-2", lifetime)};
    net::OAuthTokens& t = Tokens();
    EXPECT_EQ(t.AccessToken(), "at-1");
    // This is past the 60 seconds of the second round's token, yet it serves on: the tick ends it,
    // not the clock.
    clock.Advance(600);
    EXPECT_EQ(t.AccessToken(), "at-1");
    t.NewTick();
    EXPECT_EQ(t.AccessToken(), "at-2");
    EXPECT_EQ(http.calls.size(), 2u);
  }
}

TEST_F(OAuthTokensTest, ARefusedTokenIsFetchedAnew) {
  http.formAnswers = {Token("at-1"), Token("at-2")};
  net::OAuthTokens& t = Tokens();
  EXPECT_EQ(t.AccessToken(), "at-1");
  t.Refused();
  EXPECT_EQ(t.AccessToken(), "at-2");
}

// A refusal or an unreachable endpoint fails the route for the rest of the
// tick without asking again; the next tick asks once more.
TEST_F(OAuthTokensTest, AFailureIsNotRepeatedWithinATick) {
  http.formAnswers = {{400, R"({"error":"invalid_client","error_description":"bad secret"})"}};
  net::OAuthTokens& t = Tokens();
  EXPECT_THROW(t.AccessToken(), RouteFailure);
  EXPECT_THROW(t.AccessToken(), RouteFailure);
  EXPECT_EQ(http.calls.size(), 1u);
  // Clears the remembered failure, so the endpoint is asked again. The one queued answer is used
  // up by now.
  t.NewTick();
  EXPECT_THROW(t.AccessToken(), RouteFailure);  // no answer at all now
  EXPECT_EQ(http.calls.size(), 2u);
  http.formAnswers = {Token("at-1")};
  t.NewTick();
  EXPECT_EQ(t.AccessToken(), "at-1");
}

// Providers put trace ids and times into their descriptions: the same
// refusal keeps the text it had first, so the log has it once.
TEST_F(OAuthTokensTest, TheSameRefusalKeepsItsFirstText) {
  auto refusal = [](const std::string& when) {
    return HttpAnswer{400,
                      R"({"error":"invalid_grant","error_description":"expired )" + when + R"("})"};
  };
  http.formAnswers = {refusal("09:00"),
                      refusal("10:00"),
                      {401, R"({"error":"invalid_client","error_description":"x 11:00"})"}};
  net::OAuthTokens& t = Tokens("rt-0");
  std::vector<std::string> texts;
  // NewTick runs after the catch of each round. Without it the later rounds would get the first
  // failure back with no request made, and equal texts would prove nothing.
  for (int tick = 0; tick < 3; ++tick, t.NewTick()) {
    try {
      t.AccessToken();
    } catch (const RouteFailure& e) {
      texts.push_back(e.what());
    }
  }
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_NE(texts[0].find("invalid_grant (expired 09:00)"), std::string::npos) << texts[0];
  // The endpoint said 10:00 this time, but status 400 and invalid_grant are the same, so the 09:00
  // text returns. The 401 with invalid_client is a new kind and brings its own text.
  EXPECT_EQ(texts[1], texts[0]);
  EXPECT_NE(texts[2].find("invalid_client (x 11:00)"), std::string::npos) << texts[2];
  for (const std::string& text : texts) EXPECT_EQ(text.find("rt-0"), std::string::npos);
}

TEST_F(OAuthTokensTest, OnlyAnHttpsEndpointIsAsked) {
  settings.tokenUrl = "http://login.example.test/token";
  http.formAnswers = {Token("at-1")};
  try {
    Tokens().AccessToken();
    ADD_FAILURE() << "a token over plain http";
  } catch (const RouteFailure& e) {
    EXPECT_NE(std::string(e.what()).find("not an https:// address"), std::string::npos);
  }
  // An answer was queued, yet nothing was sent: the address is checked before a request with the
  // secret goes out.
  EXPECT_TRUE(http.calls.empty());
}

// A rotated refresh token is on disk before its access token is used, and
// serves every later refresh, also after a restart.
TEST_F(OAuthTokensTest, ARotatedRefreshTokenIsKeptAndUsedFromThenOn) {
  http.formAnswers = {Token("at-1", R"("expires_in":3600,"refresh_token":"rt-1")"),
                      Token("at-2", R"("expires_in":3600,"refresh_token":"rt-2")"),
                      Token("at-3", R"("expires_in":3600)")};
  net::OAuthTokens& t = Tokens("rt-0");
  EXPECT_EQ(t.AccessToken(), "at-1");
  EXPECT_EQ(LastBody(),
            "grant_type=refresh_token&refresh_token=rt-0&client_id=client-1&"
            "client_secret=secret-1&scope=mail");
  // The name is derived from the configured token rt-0, not from the rotated one, so a holder with
  // the same setting finds the file again.
  const std::string file = net::RefreshTokenFile(folder, "rt-0");
  EXPECT_EQ(net::ReadRotatedRefreshToken(files, file, "rt-0"), "rt-1");
  EXPECT_EQ(testing_support::Mode(file), 0600u);

  clock.Advance(3540);
  EXPECT_EQ(t.AccessToken(), "at-2");
  EXPECT_NE(LastBody().find("refresh_token=rt-1&"), std::string::npos) << LastBody();

  // The old holder is gone after this, so `t` must not be used. The new one has just rt-0 in its
  // settings; rt-2 in its request has to come from the file.
  net::OAuthTokens& restarted = Tokens("rt-0");
  EXPECT_EQ(restarted.AccessToken(), "at-3");
  EXPECT_NE(LastBody().find("refresh_token=rt-2&"), std::string::npos) << LastBody();
  EXPECT_EQ(net::ReadRotatedRefreshToken(files, file, "rt-0"), "rt-2");  // not rotated: kept
}

TEST_F(OAuthTokensTest, ANewRefreshTokenSettingWinsOverTheKeptOne) {
  ASSERT_TRUE(
      net::SaveRotatedRefreshToken(files, net::RefreshTokenFile(folder, "rt-0"), "rt-0", "rt-1"));
  http.formAnswers = {Token("at-1")};
  Tokens("rt-new").AccessToken();
  EXPECT_NE(LastBody().find("refresh_token=rt-new&"), std::string::npos) << LastBody();
}

// When the rotated refresh token cannot be kept, its access token is not
// used; the new refresh token is still the one the next refresh sends.
TEST_F(OAuthTokensTest, ARotatedTokenThatCannotBeKeptFailsTheRouteButIsNotLost) {
  // The folder does not exist yet, which makes writing the refresh token file fail.
  folder = dir.path() + "/later/";
  http.formAnswers = {Token("at-1", R"("expires_in":3600,"refresh_token":"rt-1")"),
                      Token("at-2", R"("expires_in":3600)")};
  net::OAuthTokens& t = Tokens("rt-0");
  try {
    t.AccessToken();
    ADD_FAILURE() << "used an access token whose refresh token is not kept";
  } catch (const RouteFailure& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot write the rotated OAuth refresh token"),
              std::string::npos);
    EXPECT_EQ(std::string(e.what()).find("rt-1"), std::string::npos);
  }
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  t.NewTick();
  EXPECT_EQ(t.AccessToken(), "at-2");
  // The setting still says rt-0 and no file was written, so rt-1 came from the holder's memory.
  EXPECT_NE(LastBody().find("refresh_token=rt-1&"), std::string::npos) << LastBody();
  // The second answer brought no refresh token: what is on disk now is the earlier rt-1, written
  // once the folder existed.
  EXPECT_EQ(net::ReadRotatedRefreshToken(files, net::RefreshTokenFile(folder, "rt-0"), "rt-0"),
            "rt-1");
}

}  // namespace
