#include "stores/event_text.h"

namespace stores {

namespace {

bool ContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string CutEventText(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  const std::string mark =
      "\r\n[text cut here: the report's text is " + std::to_string(text.size()) + " bytes]";
  size_t keep = limit > mark.size() ? limit - mark.size() : 0;
  // Back to the first byte of the character the cut would split; a stray
  // continuation byte of a text that is no UTF-8 costs at most three bytes.
  for (int back = 0; back < 3 && keep > 0 && ContinuationByte(text[keep]); ++back) --keep;
  if (keep > 0 && text[keep - 1] == '\r' && text[keep] == '\n') --keep;
  return std::string(text.substr(0, keep)) + mark;
}

}  // namespace stores
