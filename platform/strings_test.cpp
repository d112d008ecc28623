/*
 * Pins down which bytes the string helpers may touch: four blank characters when trimming, and
 * ASCII letters when changing case.
 */
#include "platform/strings.h"

#include <gtest/gtest.h>

namespace {

TEST(Strings, TrimTakesBlanksOffBothEndsOnly) {
  EXPECT_EQ(platform::Trim(" \t\r\n a b \r\n"), "a b");
  EXPECT_EQ(platform::Trim(" \t "), "");
  EXPECT_EQ(platform::Trim("\x01x\x01"), "\x01x\x01") << "other control characters stay";
}

TEST(Strings, CaseIsChangedForAsciiLettersOnly) {
  EXPECT_EQ(platform::Lower("MiXeD-1 \xC3\x89"), "mixed-1 \xC3\x89");
  EXPECT_EQ(platform::Upper("MiXeD-1 \xC3\xA9"), "MIXED-1 \xC3\xA9");
  EXPECT_TRUE(platform::EqualsNoCase("OAuth2", "oauth2"));
  EXPECT_FALSE(platform::EqualsNoCase("oauth", "oauth2"));
  // The UTF-8 capital and small e-acute differ in their second byte, 0x89 against 0xA9, and are
  // not folded together.
  EXPECT_FALSE(platform::EqualsNoCase("\xC3\x89", "\xC3\xA9"));
}

}  // namespace
