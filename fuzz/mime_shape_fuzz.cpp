// The count of a message's MIME parts and nesting, made from its bytes
// before the MIME parser sees them, must never fall short of the tree the
// parser builds: a message it counts within the limit must not be one
// whose tree is larger.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/gmime_support.h"
#include "net/mime_shape.h"

namespace {

// Parts and nesting as the shape counts them: the message, each part of a
// multipart, each message inside a part; a level for each multipart and
// each message inside a part.
void Walk(GMimeObject* object, int levels, net::MimeShape& tree) {
  if (!object) return;
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    const int count = g_mime_multipart_get_count(multipart);
    if (count == 0) return;
    if (levels + 1 > tree.depth) tree.depth = levels + 1;
    for (int i = 0; i < count; ++i) {
      ++tree.parts;
      Walk(g_mime_multipart_get_part(multipart, i), levels + 1, tree);
    }
  } else if (GMIME_IS_MESSAGE_PART(object)) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    if (!inner) return;
    if (levels + 1 > tree.depth) tree.depth = levels + 1;
    ++tree.parts;
    Walk(g_mime_message_get_mime_part(inner), levels + 1, tree);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const net::MimeShape counted = net::CountMimeShape(raw, INT_MAX, INT_MAX);
  net::EnsureGMime();
  net::GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.data(), raw.size()));
  net::GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  net::GPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
  if (!message) return 0;
  net::MimeShape tree;
  tree.parts = 1;
  Walk(g_mime_message_get_mime_part(message.get()), 0, tree);
  if (tree.parts > counted.parts || tree.depth > counted.depth) std::abort();
  return 0;
}
