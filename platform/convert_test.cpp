#include "platform/convert.h"

#include <gtest/gtest.h>

#include "platform/datetime.h"

namespace {

TEST(StrToInt, AcceptsWhatStoredFilesWrite) {
  const std::pair<const char*, int> cases[] = {
      {"42", 42},
      {"-7", -7},
      {" 12 ", 12},
      {"+3", 3},
      {"$1F", 31},
      {"0x10", 16},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"$FFFFFFFF", -1},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(platform::StrToInt(text), value) << text;
}

TEST(StrToInt, RefusesEverythingElse) {
  const char* bad[] = {"", " ", "1.5", "12a", "a12", "2147483648", "--1", "0x", "$"};
  for (const char* text : bad)
    EXPECT_THROW(platform::StrToInt(text), platform::ConvertError) << text;
  EXPECT_EQ(platform::StrToIntDef("x", 60), 60);
}

TEST(StrToFloat, ReadsDayNumbersWithTheLocaleSeparator) {
  // The text locale is shared by the whole process; "1,5" is a bad text only while the separator
  // is a point.
  platform::SetTextLocale("C");
  EXPECT_DOUBLE_EQ(platform::StrToFloat("46152.5"), 46152.5);
  EXPECT_DOUBLE_EQ(platform::StrToFloat(" 3 "), 3);
  EXPECT_DOUBLE_EQ(platform::StrToFloat("-0.25"), -0.25);
  EXPECT_DOUBLE_EQ(platform::StrToFloat("1E3"), 1000);
  const char* bad[] = {"", "two", "1,5", "inf", "nan", "0x10", "1.2.3"};
  for (const char* text : bad)
    EXPECT_THROW(platform::StrToFloat(text), platform::ConvertError) << text;
}

TEST(StrToBool, AnyIntegerButZeroIsTrue) {
  EXPECT_TRUE(platform::StrToBool("2"));
  EXPECT_TRUE(platform::StrToBool("-1"));
  EXPECT_FALSE(platform::StrToBool("0"));
  EXPECT_THROW(platform::StrToBool("yes"), platform::ConvertError);
}

}  // namespace
