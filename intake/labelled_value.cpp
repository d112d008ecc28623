#include "intake/labelled_value.h"

#include <algorithm>

#include "platform/text_encoding.h"

namespace intake {

namespace {

// The 0-based [first, first + count) of `length` units that the substring
// rule takes for a 1-based `start` and a `count`.
struct Range {
  size_t first = 0, count = 0;
};

Range SubRange(long length, long start, long count) {
  if (start < 1) start = 1;
  if (start > length || count < 1) return {};
  if (count > length - start + 1) count = length - start + 1;
  return {static_cast<size_t>(start - 1), static_cast<size_t>(count)};
}

// Characters are counted by walking the text, not from a table of where
// each one starts: such a table costs eight bytes for every byte of a text
// whose size a sender chooses.

// The byte after the character that starts at byte `i`.
size_t NextChar(std::string_view text, size_t i) {
  return i + std::max<size_t>(1, platform::Utf8SequenceLength(text, i));
}

// How many characters begin before byte offset `end`.
long CharsBefore(std::string_view text, size_t end) {
  long n = 0;
  for (size_t i = 0; i < text.size() && i < end; i = NextChar(text, i)) ++n;
  return n;
}

long CharCount(std::string_view text) { return CharsBefore(text, text.size()); }

// The byte offset `count` characters on from byte `from` (a character's
// start), or the text's size.
size_t CharsOn(std::string_view text, size_t from, size_t count) {
  for (; count > 0 && from < text.size(); --count) from = NextChar(text, from);
  return std::min(from, text.size());
}

// The 1-based character holding the 1-based byte `bytePos` (0 stays 0).
long CharAt(std::string_view text, long bytePos) {
  if (bytePos < 1) return 0;
  return CharsBefore(text, static_cast<size_t>(bytePos));
}

}  // namespace

long Pos(std::string_view needle, std::string_view text) {
  if (needle.empty()) return 0;
  size_t p = text.find(needle);
  return p == std::string_view::npos ? 0 : static_cast<long>(p) + 1;
}

std::string SubText(std::string_view text, long start, long count) {
  const Range r = SubRange(static_cast<long>(text.size()), start, count);
  return std::string(text.substr(r.first, r.count));
}

long CharPos(std::string_view needle, std::string_view text) {
  return CharAt(text, Pos(needle, text));
}

std::string ValueFrom(std::string_view text, long start, std::string_view next, int gap) {
  const long count = CharCount(text);
  const long end = next.empty() ? count + 1 : CharAt(text, Pos(next, text));
  const Range r = SubRange(count, start, end - start - gap);
  const size_t first = CharsOn(text, 0, r.first);
  return std::string(text.substr(first, CharsOn(text, first, r.count) - first));
}

std::string LabelledValue(std::string_view text, std::string_view label, std::string_view next,
                          int gap) {
  // Skips the label, its colon and the one blank after it.
  const long start = CharPos(label, text) + CharCount(label) + 2;
  return ValueFrom(text, start, next, gap);
}

}  // namespace intake
