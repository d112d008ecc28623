/*
 * Computes SHA-256 through OpenSSL's EVP interface and writes it as hex. Both public functions
 * follow one sequence: NewContext, Feed, then Hex, which finalises the context and so comes last
 * and once. A file is fed in pieces, so memory use does not grow with its size.
 */
#include "platform/digest.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace platform {
namespace {

// OpenSSL's SHA-256 uses the processor's SHA instructions: a 22 kB
// message costs microseconds, not the tenth of a millisecond a portable C
// implementation takes for every message drained.
struct ContextFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

Context NewContext() {
  Context context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 is not available");
  return context;
}

void Feed(EVP_MD_CTX* context, std::string_view bytes) {
  EVP_DigestUpdate(context, bytes.data(), bytes.size());
}

std::string Hex(EVP_MD_CTX* context) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  // Set by the final call: 32 bytes for SHA-256, hence 64 hex digits.
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0xf];
  }
  return hex;
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  Context context = NewContext();
  Feed(context.get(), bytes);
  return Hex(context.get());
}

std::optional<std::string> FileSha256Hex(ReadableFile& file) {
  Context context = NewContext();
  char buffer[65536];
  for (std::uint64_t at = 0;;) {
    size_t got = 0;
    // A failure midway gives no value, so the digest of a mere prefix is never returned.
    if (!file.Read(at, sizeof buffer, buffer, &got).ok()) return std::nullopt;
    if (got == 0) break;
    Feed(context.get(), std::string_view(buffer, got));
    // Advances by the bytes received, so a short read leaves no gap.
    at += got;
  }
  return Hex(context.get());
}

}  // namespace platform
