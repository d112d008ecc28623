// The shape of a received message, counted from its bytes before any tree
// of it is built: GMime's tree costs memory for every part, so a small mail
// of many tiny parts costs far more than its size.
#pragma once

#include <string>
#include <string_view>

namespace net {

struct MimeShape {
  int parts = 0;  // the message, each part of a multipart, each message inside
  int depth = 0;  // the deepest nesting of multiparts and messages
};

// The most levels of multiparts and messages inside each other that a
// message may have; real mail has a handful.
inline constexpr int kMaxMimeDepth = 32;

// Counts the parts and the nesting of `raw`, line by line, the way the MIME
// parser finds them (a boundary line of any enclosing multipart ends the
// parts inside it; the last Content-Type of a part decides), never fewer
// than the tree the parser would build (fuzz/mime_shape_fuzz.cpp holds it
// to that). Stops once the message has more than `maxParts` parts or is
// nested deeper than `maxDepth`: the counts then say which.
MimeShape CountMimeShape(std::string_view raw, int maxParts, int maxDepth = kMaxMimeDepth);

// Why a message of this shape is refused, or empty when it is not.
std::string MimeShapeProblem(const MimeShape& shape, int maxParts, int maxDepth = kMaxMimeDepth);

}  // namespace net
