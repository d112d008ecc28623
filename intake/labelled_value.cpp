#include "intake/labelled_value.h"

namespace intake {

long Pos(std::string_view needle, std::string_view text) {
  if (needle.empty()) return 0;
  size_t p = text.find(needle);
  return p == std::string_view::npos ? 0 : static_cast<long>(p) + 1;
}

std::string SubText(std::string_view text, long start, long count) {
  const long length = static_cast<long>(text.size());
  if (start < 1) start = 1;
  if (start > length || count < 1) return {};
  if (count > length - start + 1) count = length - start + 1;
  return std::string(text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)));
}

std::string ValueFrom(std::string_view text, long start, std::string_view next, int gap) {
  const long end = next.empty() ? static_cast<long>(text.size()) + 1 : Pos(next, text);
  return SubText(text, start, end - start - gap);
}

std::string LabelledValue(std::string_view text, std::string_view label,
                          std::string_view next, int gap) {
  // Skips the label, its colon and the one blank after it.
  const long start = Pos(label, text) + static_cast<long>(label.size()) + 2;
  return ValueFrom(text, start, next, gap);
}

}  // namespace intake
