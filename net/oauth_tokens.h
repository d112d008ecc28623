// OAuth 2.0 access tokens for one mail account (Auth=oauth2 in [LabMail] or
// [EMail]), fetched from the provider's token endpoint with the
// client-credentials grant, or with the refresh-token grant when the
// settings hold a RefreshToken.
#pragma once

#include <optional>
#include <string>

#include "net/clients.h"
#include "platform/clock.h"
#include "platform/file_system.h"

namespace net {

struct OAuthSettings {
  std::string tokenUrl;  // https only: the requests carry the secrets
  std::string clientId;
  std::string clientSecret;  // may be empty with a refresh token
  std::string scope;         // may be empty
  std::string refreshToken;  // empty: the client-credentials grant

  bool operator==(const OAuthSettings&) const = default;
};

struct TokenAnswer {
  std::string accessToken;
  std::optional<long> expiresIn;  // seconds
  std::string refreshToken;       // a new refresh token, or empty
};

// The percent-encoded form of a token request; `refreshToken` empty asks
// for the client-credentials grant.
std::string TokenRequestBody(const OAuthSettings& settings, const std::string& refreshToken);

// Reads the endpoint's answer. A refusal or an answer without a token is a
// RouteFailure naming `endpoint` and the provider's error code and
// description; `kind` is set to what stays the same while the problem does
// (the status and the error code), for telling a new problem from the last.
TokenAnswer ReadTokenAnswer(const HttpAnswer& answer, const std::string& endpoint,
                            std::string& kind);

// "host[:port]" of an https URL; empty when the URL is not https.
std::string HttpsHost(const std::string& url);

class OAuthTokens : public TokenSource {
 public:
  // A rotated refresh token is kept in `folder` (the settings file's,
  // ending with '/').
  OAuthTokens(OAuthSettings settings, const std::string& folder, HttpClient& http,
              platform::Clock& clock, platform::FileSystem& files);

  // The token held, while it has more than a minute left (one without a
  // lifetime that long: for this tick only); else a fresh one. Within a
  // tick, a failed request is not repeated: the same RouteFailure again.
  std::string AccessToken() override;
  void Refused() override;
  // A tick begins: forgets a token meant for the last tick only, and the
  // last tick's failure.
  void NewTick();
  const OAuthSettings& settings() const { return settings_; }

 private:
  // Requests a token and takes it; a RouteFailure when none came.
  void Fetch();
  TokenAnswer Request(const std::string& refreshToken);
  std::string CurrentRefreshToken() const;
  [[noreturn]] void Fail(const std::string& kind, const std::string& text);

  OAuthSettings settings_;
  std::string refreshTokenFile_;
  HttpClient& http_;
  platform::Clock& clock_;
  platform::FileSystem& files_;

  std::string token_;  // empty: none held
  bool thisTickOnly_ = false;
  double validUntil_ = 0;  // monotonic seconds
  // A rotated refresh token the file could not take: newer than the file.
  std::string unsaved_;
  bool failedThisTick_ = false;
  // The last failure: a repeat of the same kind keeps its first text, so
  // it is logged once even when the provider's text changes each time.
  std::string failureKind_, failureText_;
};

}  // namespace net
