#include "platform/text_encoding.h"

#include <gtest/gtest.h>

namespace {

TEST(TextEncoding, Utf8Validity) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"Gr\xc3\xb6\xc3\x9f"
       "e \xe2\x82\xac \xf0\x9f\x98\x80",
       true},
      {"caf\xe9", false},           // Windows-1252 é
      {"\xc3", false},              // cut short
      {"\xe2\x82", false},          // cut short
      {"\xc0\xaf", false},          // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
      {"\x80 lone continuation", false},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::IsValidUtf8(c.text), c.valid) << c.text;
}

TEST(TextEncoding, Utf8SequenceLength) {
  struct Case {
    std::string text;
    size_t length;
  } cases[] = {
      {"a", 1},        {"\xc3\xa9", 2}, {"\xe2\x82\xac", 3}, {"\xf0\x9f\x98\x80", 4},
      {"\xe9t", 0},     // Windows-1252 é
      {"\xe2\x82", 0},  // cut short
      {"\xa9", 0},      // lone continuation
      {"\xc0\xaf", 0},  // overlong
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::Utf8SequenceLength(c.text, 0), c.length) << c.text;
}

TEST(TextEncoding, InvalidUtf8IsReadAsWindows1252) {
  // E9 followed by a space is no UTF-8 sequence, so the whole text is read as Windows-1252, where
  // 80, 93, 94 and 9F are printable characters.
  EXPECT_EQ(platform::ToUtf8("caf\xe9 \x80 \x93quoted\x94 \x9f"), "café € “quoted” Ÿ");
  // The five bytes the code page leaves open keep their value.
  EXPECT_EQ(platform::ToUtf8("\x81\x8d\x8f\x90\x9d"), "\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d");
  EXPECT_EQ(platform::ToUtf8("already UTF-8: caf\xc3\xa9"), "already UTF-8: café");
}

// What reaches a terminal or the journal: no escape that moves the cursor or
// clears the screen, no line break that starts a line of its own.
TEST(TextEncoding, PrintSafeReplacesEveryControlCharacter) {
  struct Case {
    std::string text, printed;
  } cases[] = {
      {"plain text, caf\xc3\xa9 \xe2\x82\xac", "plain text, café €"},
      {"", ""},
      {"label\nDec 02 10:00:00 host sshd[1]: forged", "label?Dec 02 10:00:00 host sshd[1]: forged"},
      {"a\r\nb\tc", "a??b?c"},
      {"\x1b[2J\x1b]0;title\x07", "?[2J?]0;title?"},  // clear screen, window title
      {std::string("nul\0byte", 8), "nul?byte"},
      {"del\x7f", "del?"},
      {"csi \xc2\x9b"
       "2J, nel \xc2\x85, nbsp \xc2\xa0",
       "csi ?2J, nel ?, nbsp \xc2\xa0"},
      // Not UTF-8: read as Windows-1252, whose open bytes are C1 controls.
      {"caf\xe9 \x9b \x9d\n", "café › ??"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::PrintSafe(c.text), c.printed) << c.text;
}

TEST(TextEncoding, EveryLineBreakBecomesTheSameOne) {
  // CR CR LF is a lone CR and then a pair, and LF CR is two lone breaks, so both give two.
  EXPECT_EQ(platform::NormalizeLineBreaks("a\rb\nc\r\nd\r\r\ne\n\r", "\r\n"),
            "a\r\nb\r\nc\r\nd\r\n\r\ne\r\n\r\n");
  EXPECT_EQ(platform::NormalizeLineBreaks("a\r\nb\r", "\n"), "a\nb\n");
  EXPECT_EQ(platform::NormalizeLineBreaks("", "\r\n"), "");
}

}  // namespace
