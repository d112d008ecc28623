#include "platform/digest.h"

#include <glib.h>

#include <memory>

namespace platform {
namespace {

struct ChecksumFree {
  void operator()(GChecksum* c) const { g_checksum_free(c); }
};
using Checksum = std::unique_ptr<GChecksum, ChecksumFree>;

void Feed(GChecksum* sum, std::string_view bytes) {
  // g_checksum_update takes a signed length: feed large inputs in pieces.
  constexpr size_t kPiece = 1 << 30;
  for (size_t at = 0; at < bytes.size(); at += kPiece) {
    std::string_view piece = bytes.substr(at, kPiece);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(piece.data()),
                      static_cast<gssize>(piece.size()));
  }
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  Checksum sum(g_checksum_new(G_CHECKSUM_SHA256));
  Feed(sum.get(), bytes);
  return g_checksum_get_string(sum.get());
}

std::optional<std::string> FileSha256Hex(ReadableFile& file) {
  Checksum sum(g_checksum_new(G_CHECKSUM_SHA256));
  char buffer[65536];
  for (std::uint64_t at = 0;;) {
    size_t got = 0;
    if (!file.Read(at, sizeof buffer, buffer, &got).ok()) return std::nullopt;
    if (got == 0) break;
    Feed(sum.get(), std::string_view(buffer, got));
    at += got;
  }
  return g_checksum_get_string(sum.get());
}

}  // namespace platform
