/*
 * Hands listing texts straight to the two parsers, with no server, and compares whole maps, so an
 * entry wrongly made from a malformed line fails as surely as a missing one.
 */
#include <gtest/gtest.h>

#include "net/pop3_client.h"

namespace {

TEST(Pop3Uid, TakesTheUidsOutOfTheUidlListing) {
  using Uids = std::map<int, std::string>;
  const std::pair<const char*, Uids> cases[] = {
      {"1 000000014f7e4c1b\r\n2 whq<3@x>\r\n", {{1, "000000014f7e4c1b"}, {2, "whq<3@x>"}}},
      {"3  abc extra words\r\n", {{3, "abc"}}},
      {"4 abc", {{4, "abc"}}},  // last line without its line break
      {"5\r\nnot a number\r\n\r\n6 def\n", {{6, "def"}}},
      {"", {}},
  };
  for (const auto& [listing, uids] : cases)
    EXPECT_EQ(net::UidsFromListing(listing), uids) << listing;
}

TEST(Pop3Size, TakesTheSizesOutOfTheListListing) {
  using Sizes = std::map<int, std::int64_t>;
  // The third row must give nothing: a negative size, digits followed by a letter, no size, and a
  // number above the int64_t maximum of about 9.2e18.
  const std::pair<const char*, Sizes> cases[] = {
      {"1 120\r\n2 52428801\r\n", {{1, 120}, {2, 52428801}}},
      {"3 4294967296\r\n", {{3, 4294967296LL}}},  // above 4 GB
      {"4 -5\r\n5 12x\r\n6\r\n7 99999999999999999999\r\n", {}},
      {"8 7", {{8, 7}}},
      {"", {}},
  };
  for (const auto& [listing, sizes] : cases)
    EXPECT_EQ(net::SizesFromListing(listing), sizes) << listing;
}

}  // namespace
