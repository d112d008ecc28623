/*
 * Starts GMime once, even with concurrent callers, and copies a memory stream's bytes out.
 */
#include "net/gmime_support.h"

#include <mutex>

namespace net {

void EnsureGMime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

std::string MemStreamBytes(GMimeStream* stream) {
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
  // An absent or empty array gives an empty string.
  if (!bytes || bytes->len == 0) return {};
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

}  // namespace net
