#include <gtest/gtest.h>

#include "net/pop3_client.h"

namespace {

TEST(Pop3Uid, TakesTheUidOutOfTheUidlAnswer) {
  const std::pair<const char*, const char*> cases[] = {
      {"+OK 1 000000014f7e4c1b", "000000014f7e4c1b"},
      {"+OK 12  whq<3@x>", "whq<3@x>"},
      {"+OK 3 abc extra words", "abc"},
      {"+OK 3 abc\r\n", "abc"},
      {"+OK 3", ""},
      {"+OK", ""},
      {"-ERR no such message", ""},
      {"", ""},
  };
  for (const auto& [line, uid] : cases) EXPECT_EQ(net::UidFromLine(line), uid) << line;
}

}  // namespace
