#include "net/mime_shape.h"

#include <cstring>
#include <vector>

#include "net/gmime_support.h"

namespace net {

namespace {

// A header value longer than this says nothing more about the part's shape.
constexpr size_t kMostHeaderBytes = 16 * 1024;

// A multipart (its boundaries: a part with two Content-Type headers may be
// read by either) or, with none, a message inside a part.
struct Level {
  std::vector<std::string> boundaries;
};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// What the Content-Type headers of a part make of its body: a multipart
// with its boundaries, or a message inside it.
struct BodyKind {
  bool message = false;
  std::vector<std::string> boundaries;
};

void AddKind(const std::string& contentType, BodyKind& kind) {
  EnsureGMime();
  GPtr<GMimeContentType> type(g_mime_content_type_parse(nullptr, contentType.c_str()));
  if (!type) return;
  if (g_mime_content_type_is_type(type.get(), "multipart", "*")) {
    const char* boundary = g_mime_content_type_get_parameter(type.get(), "boundary");
    if (boundary && *boundary) kind.boundaries.emplace_back(boundary);
  } else if (g_mime_content_type_is_type(type.get(), "message", "rfc822") ||
             g_mime_content_type_is_type(type.get(), "message", "global") ||
             g_mime_content_type_is_type(type.get(), "message", "news")) {
    kind.message = true;
  }
}

// The innermost level one of whose boundaries begins the line after "--",
// or -1; `*closing` when "--" follows the boundary. Whatever else follows,
// the line is taken for a boundary: counting a part too many is harmless,
// one too few is not.
int BoundaryLevel(std::string_view line, const std::vector<Level>& levels, bool* closing) {
  if (line.size() < 3 || line[0] != '-' || line[1] != '-') return -1;
  line.remove_prefix(2);
  for (int i = static_cast<int>(levels.size()) - 1; i >= 0; --i) {
    for (const std::string& boundary : levels[i].boundaries) {
      if (!line.starts_with(boundary)) continue;
      *closing = line.substr(boundary.size()).starts_with("--");
      return i;
    }
  }
  return -1;
}

}  // namespace

MimeShape CountMimeShape(std::string_view raw, int maxParts, int maxDepth) {
  MimeShape shape;
  std::vector<Level> levels;  // the multiparts and messages the line is inside
  bool inHeaders = true;      // the message's own headers come first
  bool inContentType = false;
  std::string contentType;  // the header being read
  BodyKind kind;            // of the headers read so far
  shape.parts = 1;
  auto over = [&] { return shape.parts > maxParts || shape.depth > maxDepth; };
  auto enter = [&](Level level) {
    levels.push_back(std::move(level));
    if (static_cast<int>(levels.size()) > shape.depth) shape.depth = static_cast<int>(levels.size());
  };

  for (size_t at = 0; at < raw.size() && !over();) {
    const size_t end = raw.find('\n', at);
    std::string_view line = raw.substr(at, end == std::string_view::npos ? raw.size() - at : end - at);
    at = end == std::string_view::npos ? raw.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    bool closing = false;
    const int level = BoundaryLevel(line, levels, &closing);
    if (level >= 0) {
      // The parts inside it end here too, closed or not.
      levels.resize(static_cast<size_t>(level) + (closing ? 0 : 1));
      inHeaders = !closing;
      inContentType = false;
      contentType.clear();
      kind = {};
      if (!closing) ++shape.parts;
      continue;
    }
    if (!inHeaders) continue;
    if (line.empty()) {
      // The headers end: the body is a multipart, a message, or a leaf.
      if (inContentType) AddKind(contentType, kind);
      inContentType = false;
      contentType.clear();
      if (!kind.boundaries.empty()) {
        enter({std::move(kind.boundaries)});
        inHeaders = false;
      } else if (kind.message) {
        enter({});
        ++shape.parts;  // its headers come next
      } else {
        inHeaders = false;
      }
      kind = {};
      continue;
    }
    if (line[0] == ' ' || line[0] == '\t') {
      if (inContentType && contentType.size() < kMostHeaderBytes) contentType.append(line);
      continue;
    }
    if (inContentType) AddKind(contentType, kind);
    inContentType = StartsWithNoCase(line, "content-type:");
    if (inContentType) contentType.assign(line.substr(std::strlen("content-type:")));
  }
  return shape;
}

std::string MimeShapeProblem(const MimeShape& shape, int maxParts, int maxDepth) {
  if (shape.parts > maxParts)
    return "it has more than " + std::to_string(maxParts) + " MIME parts ([Other] MaxMailParts)";
  if (shape.depth > maxDepth)
    return "its MIME parts are nested more than " + std::to_string(maxDepth) + " deep";
  return {};
}

}  // namespace net
