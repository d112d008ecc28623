#include "intake/labelled_value.h"

#include <algorithm>
#include <vector>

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

// The byte offset at which each character of `text` starts, then the size.
std::vector<size_t> CharStarts(std::string_view text) {
  std::vector<size_t> starts;
  starts.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size(); i += std::max<size_t>(1, platform::Utf8SequenceLength(text, i)))
    starts.push_back(i);
  starts.push_back(text.size());
  return starts;
}

long CharCount(const std::vector<size_t>& starts) {
  return static_cast<long>(starts.size()) - 1;
}

// The 1-based character holding the 1-based byte `bytePos` (0 stays 0).
long CharAt(const std::vector<size_t>& starts, long bytePos) {
  if (bytePos < 1) return 0;
  const auto after = std::upper_bound(starts.begin(), starts.end() - 1,
                                      static_cast<size_t>(bytePos - 1));
  return static_cast<long>(after - starts.begin());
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
  return CharAt(CharStarts(text), Pos(needle, text));
}

std::string ValueFrom(std::string_view text, long start, std::string_view next, int gap) {
  const std::vector<size_t> starts = CharStarts(text);
  const long end = next.empty() ? CharCount(starts) + 1 : CharAt(starts, Pos(next, text));
  const Range r = SubRange(CharCount(starts), start, end - start - gap);
  return std::string(text.substr(starts[r.first], starts[r.first + r.count] - starts[r.first]));
}

std::string LabelledValue(std::string_view text, std::string_view label,
                          std::string_view next, int gap) {
  // Skips the label, its colon and the one blank after it.
  const long start = CharPos(label, text) + CharCount(CharStarts(label)) + 2;
  return ValueFrom(text, start, next, gap);
}

}  // namespace intake
