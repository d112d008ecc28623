// How much of a report's text an event carries. A sender chooses the size of
// the text, and every rule that fires on the report copies it into an event
// that lives in memory, in the queue mirror and in the queue file until it
// is delivered: each copy is cut to a bound of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace stores {

// The most bytes of text an event holds in Message, and in ExtendedMsg.
inline constexpr size_t kMaxEventTextBytes = size_t{64} * 1024;

// `text` as it stands when it fits in `limit` bytes; otherwise its start,
// cut before a UTF-8 character that would not fit whole (and never between
// CR and LF), followed by a mark that says it was cut and how long it was,
// all within `limit`. A text cut once is not cut again.
std::string CutEventText(std::string_view text, size_t limit = kMaxEventTextBytes);

}  // namespace stores
