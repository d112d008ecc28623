#include "net/mime_shape.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "net/gmime_support.h"

namespace net {

namespace {

// A header value longer than this says nothing more about the part's shape.
constexpr size_t kMostHeaderBytes = size_t{16} * 1024;

// A multipart (its boundary, which may be empty) or a message inside a part.
struct Level {
  bool multipart = false;
  std::string boundary;
};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// What a part's Content-Type makes of its body: a multipart with its
// boundary, a message inside it, or neither.
struct BodyKind {
  bool multipart = false, message = false;
  std::string boundary;
};

BodyKind KindOf(const std::string& contentType) {
  BodyKind kind;
  if (contentType.empty()) return kind;
  EnsureGMime();
  GPtr<GMimeContentType> type(g_mime_content_type_parse(nullptr, contentType.c_str()));
  if (!type) return kind;
  if (g_mime_content_type_is_type(type.get(), "multipart", "*")) {
    // Without a boundary the parser reads the body as one part.
    const char* boundary = g_mime_content_type_get_parameter(type.get(), "boundary");
    kind.multipart = boundary != nullptr;
    if (boundary) kind.boundary = boundary;
  } else if (g_mime_content_type_is_type(type.get(), "message", "*")) {
    // Whatever follows "message/": the parser reads more than rfc822 as a
    // message, and taking a part for one only counts more.
    kind.message = true;
  }
  return kind;
}

// The innermost level whose boundary the line is, as the MIME parser reads
// one: "--", the boundary, "--" for the last one, blanks; -1 for none.
// Anything else after the boundary makes it no boundary line at all.
int BoundaryLevel(std::string_view line, const std::vector<Level>& levels, bool* closing) {
  if (line.size() < 2 || line[0] != '-' || line[1] != '-') return -1;
  line.remove_prefix(2);
  for (int i = static_cast<int>(levels.size()) - 1; i >= 0; --i) {
    const std::string& boundary = levels[i].boundary;
    if (!levels[i].multipart || !line.starts_with(boundary)) continue;
    std::string_view rest = line.substr(boundary.size());
    *closing = rest.starts_with("--");
    if (*closing) rest.remove_prefix(2);
    if (rest.find_first_not_of(" \t\r") == std::string_view::npos) return i;
  }
  return -1;
}

// Appends a header's text as the parser keeps it: without carriage
// returns, and only so much of it.
void AppendHeaderText(std::string_view text, std::string& header) {
  for (char c : text) {
    if (header.size() >= kMostHeaderBytes) return;
    if (c != '\r') header += c;
  }
}

}  // namespace

MimeShape CountMimeShape(std::string_view raw, int maxParts, int maxDepth) {
  MimeShape shape;
  shape.parts = 1;
  std::vector<Level> levels;  // the multiparts and messages the line is inside
  bool inHeaders = true;      // the message's own headers come first
  bool inContentType = false;
  // The part's last Content-Type header, which is the one the parser takes,
  // and what it makes of the body once read.
  std::string contentType;
  std::optional<BodyKind> kind;
  auto bodyKind = [&]() -> const BodyKind& {
    if (!kind) kind = KindOf(contentType);
    return *kind;
  };
  auto enter = [&](Level level) {
    levels.push_back(std::move(level));
    if (static_cast<int>(levels.size()) > shape.depth)
      shape.depth = static_cast<int>(levels.size());
  };
  // The headers end: the body is a multipart, a message with headers of its
  // own, or a leaf.
  auto endHeaders = [&] {
    const BodyKind& body = bodyKind();
    if (body.multipart) {
      enter({true, body.boundary});
      inHeaders = false;
    } else if (body.message) {
      enter({});
      ++shape.parts;
    } else {
      inHeaders = false;
    }
    inContentType = false;
    contentType.clear();
    kind.reset();
  };

  for (size_t at = 0; at < raw.size() && shape.parts <= maxParts && shape.depth <= maxDepth;) {
    const size_t end = raw.find('\n', at);
    std::string_view line =
        raw.substr(at, end == std::string_view::npos ? raw.size() - at : end - at);
    at = end == std::string_view::npos ? raw.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    bool closing = false;
    int level = BoundaryLevel(line, levels, &closing);
    // A boundary line ends the headers before it as a blank line would; the
    // body they announce may be a multipart of that same boundary.
    if (inHeaders && level >= 0) {
      endHeaders();
      level = BoundaryLevel(line, levels, &closing);
    }
    if (level >= 0) {
      // The parts inside it end here too, closed or not.
      levels.resize(static_cast<size_t>(level) + (closing ? 0 : 1));
      inHeaders = !closing;
      inContentType = false;
      contentType.clear();
      kind.reset();
      if (!closing) ++shape.parts;
      continue;
    }
    if (!inHeaders) continue;
    if (line.empty()) {
      endHeaders();
      continue;
    }
    if (line[0] == ' ' || line[0] == '\t') {
      if (inContentType) AppendHeaderText(line, contentType);
      kind.reset();
      continue;
    }
    // The parser takes blanks between a header's name and its colon.
    const size_t colon = line.find(':');
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    inContentType = colon != std::string_view::npos && name.size() == 12 &&
                    StartsWithNoCase(name, "content-type");
    if (inContentType) {
      contentType.clear();
      AppendHeaderText(line.substr(colon + 1), contentType);
      kind.reset();
    }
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
