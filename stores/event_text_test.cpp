/*
 * Checks CutEventText with a small limit, where each byte can be counted, and then with its
 * default limit.
 */
#include "stores/event_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using stores::CutEventText;

// Rebuilds the mark independently, so a change of its wording fails here.
std::string Mark(size_t length) {
  return "\r\n[text cut here: the report's text is " + std::to_string(length) + " bytes]";
}

// The cut keeps whole characters and line ends, and the mark fits in the
// limit with the text.
TEST(CutEventText, KeepsWholeCharactersWithinTheLimit) {
  // The long texts below are all 100 bytes, so their marks have the same length and exactly ten
  // bytes of text remain. With eight letters before the euro sign, byte 10 is its last byte, and
  // the cut goes back to 8.
  const size_t limit = Mark(100).size() + 10;  // room for ten bytes of text
  const std::string euro = "\xE2\x82\xAC";     // three bytes
  const struct {
    const char* name;
    std::string text, kept;
  } cases[] = {
      {"empty", "", ""},
      {"exactly the limit", std::string(limit, 'a'), std::string(limit, 'a')},
      {"one byte over", std::string(100, 'a'), std::string(10, 'a')},
      {"a character across the cut", std::string(8, 'a') + euro + std::string(89, 'b'),
       std::string(8, 'a')},
      {"a character ending at the cut", std::string(7, 'a') + euro + std::string(90, 'b'),
       std::string(7, 'a') + euro},
      {"CR LF across the cut", std::string(9, 'a') + "\r\n" + std::string(89, 'b'),
       std::string(9, 'a')},
      {"no UTF-8 at all", std::string(100, '\x80'), std::string(7, '\x80')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cut = CutEventText(c.text, limit);
    if (c.text.size() <= limit) {
      EXPECT_EQ(cut, c.text);
      continue;
    }
    EXPECT_EQ(cut, c.kept + Mark(c.text.size()));
    EXPECT_LE(cut.size(), limit);
    // A cut text already fits the limit, so it comes back unchanged.
    EXPECT_EQ(CutEventText(cut, limit), cut);  // never cut twice
  }
}

TEST(CutEventText, TheDefaultLimitIs64KiB) {
  // One MiB, far over the default limit.
  const std::string text(1 << 20, 'x');
  const std::string cut = CutEventText(text);
  EXPECT_EQ(cut.size(), 65536u);
  EXPECT_TRUE(cut.ends_with(Mark(text.size()))) << cut.substr(cut.size() - 80);
  EXPECT_EQ(CutEventText(std::string(65536, 'x')), std::string(65536, 'x'));
}

}  // namespace
