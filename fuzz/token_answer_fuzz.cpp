// A token endpoint's answer on arbitrary bytes: it is whatever the provider
// (or something posing as it) sent back. The first byte picks the status.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/oauth_tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const long kStatuses[] = {200, 201, 400, 401, 302, 500};
  net::HttpAnswer answer{kStatuses[data[0] % 6],
                         std::string(reinterpret_cast<const char*>(data + 1), size - 1)};
  std::string kind;
  try {
    net::TokenAnswer token = net::ReadTokenAnswer(answer, "login.example.test", kind);
    // A token goes into the SASL message: never empty, never a blank or a
    // control character.
    if (token.accessToken.empty()) __builtin_trap();
    for (unsigned char c : token.accessToken + token.refreshToken)
      if (c <= 0x20 || c >= 0x7f) __builtin_trap();
  } catch (const net::RouteFailure&) {
    if (kind.empty()) __builtin_trap();
  }
  return 0;
}
