/*
 * Gets OAuth access tokens from a token endpoint and hands them out until shortly before they
 * expire. AccessToken returns the held token or calls Fetch, which picks the newest refresh token,
 * posts the form through Request and stores a rotated refresh token before the access token
 * becomes usable. Fail remembers a failure, and AccessToken throws it again without a new request
 * until NewTick is called. Refused drops a token so that a later call fetches another.
 */
#include "net/oauth_tokens.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <utility>
#include <vector>

#include "net/curl_session.h"
#include "net/refresh_token_file.h"

namespace net {
namespace {

// Ahead of the end of a token's lifetime, so it never expires in use.
constexpr double kMarginSeconds = 60;

// A missing member, one that is not a string and an answer that is no JSON object all give "", so
// callers test only for empty.
std::string Member(const nlohmann::json& answer, const char* name) {
  if (!answer.is_object()) return "";
  auto it = answer.find(name);
  return it != answer.end() && it->is_string() ? it->get<std::string>() : "";
}

// expires_in as a number, or as the digits some providers send.
std::optional<long> Seconds(const nlohmann::json& answer) {
  if (!answer.is_object() || !answer.contains("expires_in")) return std::nullopt;
  const nlohmann::json& value = answer["expires_in"];
  long seconds = -1;
  if (value.is_number_integer()) {
    seconds = value.get<long>();
  } else if (value.is_string()) {
    const std::string digits = value.get<std::string>();
    // At most nine digits, so stol stays in range even where long has 32 bits. "3600" is taken;
    // "+60" and "1h" are not.
    if (!digits.empty() && digits.size() < 10 &&
        digits.find_first_not_of("0123456789") == std::string::npos)
      seconds = std::stol(digits);
  }
  // Zero is kept and later counts as a lifetime too short to plan with.
  if (seconds < 0) return std::nullopt;
  return seconds;
}

// The token goes into the SASL message verbatim: a control character or a
// blank in it would change what the server reads.
bool Printable(const std::string& token) {
  // Accepts 0x21 to 0x7e. The unsigned type keeps bytes above 0x7f from comparing as negative.
  for (unsigned char c : token)
    if (c <= 0x20 || c >= 0x7f) return false;
  return !token.empty();
}

}  // namespace

// An empty refresh token selects the client_credentials grant, and empty settings are left out.
// With refresh token r1, client app and nothing else the body is
// grant_type=refresh_token&refresh_token=r1&client_id=app.
std::string TokenRequestBody(const OAuthSettings& settings, const std::string& refreshToken) {
  std::vector<std::pair<const char*, std::string>> fields;
  if (refreshToken.empty()) {
    fields.emplace_back("grant_type", "client_credentials");
  } else {
    fields.emplace_back("grant_type", "refresh_token");
    fields.emplace_back("refresh_token", refreshToken);
  }
  if (!settings.clientId.empty()) fields.emplace_back("client_id", settings.clientId);
  if (!settings.clientSecret.empty()) fields.emplace_back("client_secret", settings.clientSecret);
  if (!settings.scope.empty()) fields.emplace_back("scope", settings.scope);
  std::string body;
  for (const auto& [name, value] : fields)
    body += (body.empty() ? "" : "&") + std::string(name) + "=" + EscapeSegment(value);
  return body;
}

// Sets `kind` before each throw of its own, so the caller can tell failures apart by more than
// their text; on success it is left alone.
TokenAnswer ReadTokenAnswer(const HttpAnswer& answer, const std::string& endpoint,
                            std::string& kind) {
  // With exceptions off, a body that is not JSON becomes a discarded value, from which Member
  // reads "". An HTML error page thus still ends in a message with its HTTP status.
  const nlohmann::json json = nlohmann::json::parse(answer.body, nullptr, false);
  const std::string status = std::to_string(answer.status);
  if (answer.status >= 200 && answer.status <= 299) {
    TokenAnswer token;
    token.accessToken = Member(json, "access_token");
    if (!Printable(token.accessToken)) {
      kind = "no token";
      throw RouteFailure("OAuth token endpoint " + endpoint + " gave no usable access token");
    }
    token.expiresIn = Seconds(json);
    token.refreshToken = Member(json, "refresh_token");
    // An unusable refresh token is dropped without failing the request, and the current one stays
    // in use.
    if (!Printable(token.refreshToken)) token.refreshToken.clear();
    return token;
  }
  const std::string error = Member(json, "error");
  const std::string description = Member(json, "error_description");
  // The description is left out, so an answer whose wording varies remains the same kind, such as
  // "HTTP 400 invalid_grant".
  kind = "HTTP " + status + " " + error;
  std::string text = "OAuth token request to " + endpoint +
                     (answer.status >= 400 && answer.status <= 499 ? " refused" : " failed") +
                     " (HTTP " + status + ")";
  if (!error.empty()) text += ": " + error;
  if (!description.empty()) text += " (" + description + ")";
  throw RouteFailure(text);
}

std::string HttpsHost(const std::string& url) {
  const std::string scheme = "https://";
  if (url.size() <= scheme.size()) return "";
  for (size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return "";
  std::string authority =
      url.substr(scheme.size(), url.find_first_of("/?#", scheme.size()) - scheme.size());
  // Credentials in the address stay out of every message.
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  return authority;
}

OAuthTokens::OAuthTokens(OAuthSettings settings, const std::string& folder, HttpClient& http,
                         platform::Clock& clock, platform::FileSystem& files)
    : settings_(std::move(settings)), http_(http), clock_(clock), files_(files) {
  // Without a configured refresh token the file name stays empty; Fetch then never has a rotated
  // token to save.
  if (!settings_.refreshToken.empty())
    refreshTokenFile_ = RefreshTokenFile(folder, settings_.refreshToken);
}

std::string OAuthTokens::AccessToken() {
  if (failedThisTick_) throw RouteFailure(failureText_);
  // A token for this tick only skips the clock test: its validUntil_ is 0, so the test would fetch
  // again on each call.
  if (token_.empty() || (!thisTickOnly_ && clock_.MonotonicSeconds() >= validUntil_)) Fetch();
  return token_;
}

void OAuthTokens::Refused() { token_.clear(); }

// The kind and text of the last failure stay, so a failure that repeats in the next tick is
// reported in the same words.
void OAuthTokens::NewTick() {
  failedThisTick_ = false;
  if (thisTickOnly_) token_.clear();
}

void OAuthTokens::Fetch() {
  // Cleared first, so a throw further down leaves no old token behind.
  token_.clear();
  // Read before the request, so time spent waiting for the answer shortens the assumed lifetime
  // and never extends it.
  const double asked = clock_.MonotonicSeconds();
  const std::string current = CurrentRefreshToken();
  TokenAnswer answer = Request(current);
  // The provider may have retired `current` already: a new refresh token is
  // kept on disk before the access token that came with it is used.
  if (!current.empty() && !answer.refreshToken.empty() && answer.refreshToken != current)
    unsaved_ = answer.refreshToken;
  // May also hold a token whose write failed in an earlier fetch; the write is then tried again
  // even if this answer brought no new one.
  if (!unsaved_.empty()) {
    if (!SaveRotatedRefreshToken(files_, refreshTokenFile_, settings_.refreshToken, unsaved_))
      Fail("unsaved", "Cannot write the rotated OAuth refresh token to " + refreshTokenFile_ +
                          "; no access token is used until it is kept");
    unsaved_.clear();
  }
  token_ = answer.accessToken;
  thisTickOnly_ = !answer.expiresIn || static_cast<double>(*answer.expiresIn) <= kMarginSeconds;
  // A lifetime of 3600 asked for at 1000 is valid until 4540. One of 60 or less, or none at all,
  // lasts for this tick only.
  validUntil_ = thisTickOnly_ ? 0 : asked + static_cast<double>(*answer.expiresIn) - kMarginSeconds;
  failureKind_.clear();
  failureText_.clear();
}

TokenAnswer OAuthTokens::Request(const std::string& refreshToken) {
  const std::string endpoint = HttpsHost(settings_.tokenUrl);
  // Fail throws, so nothing is posted to an address without https.
  if (endpoint.empty()) Fail("not https", "OAuth TokenUrl is not an https:// address");
  HttpAnswer answer;
  try {
    answer = http_.PostForm(settings_.tokenUrl, TokenRequestBody(settings_, refreshToken));
  } catch (const NetError& e) {
    Fail("unreachable", "OAuth token endpoint " + endpoint + " cannot be reached: " + e.what());
  }
  std::string kind;
  try {
    return ReadTokenAnswer(answer, endpoint, kind);
  } catch (const RouteFailure& e) {
    Fail(kind, e.what());
  }
}

// Newest first: a rotated token not yet on disk, then the one in the file, then the configured
// one.
std::string OAuthTokens::CurrentRefreshToken() const {
  if (settings_.refreshToken.empty()) return "";
  if (!unsaved_.empty()) return unsaved_;
  std::string kept = ReadRotatedRefreshToken(files_, refreshTokenFile_, settings_.refreshToken);
  return kept.empty() ? settings_.refreshToken : kept;
}

// Throws on every path. A repeat of the same kind keeps the first text, even if the new one is
// worded differently; a success clears the kind, so the next failure is described afresh.
void OAuthTokens::Fail(const std::string& kind, const std::string& text) {
  if (kind != failureKind_) {
    failureKind_ = kind;
    failureText_ = text;
  }
  failedThisTick_ = true;
  throw RouteFailure(failureText_);
}

}  // namespace net
