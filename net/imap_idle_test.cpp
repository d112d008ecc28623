// What the IDLE connection makes of the server's untagged lines.
#include "net/imap_idle.h"

#include <gtest/gtest.h>

namespace net {
namespace {

// Each case gives the count known before and after the line. Malformed lines must leave it alone:
// "* -5 EXISTS" fails on its sign, and the twenty-digit number overflows 64 bits.
TEST(ImapIdle, OnlyAMessageCountAboveTheKnownOneIsNewMail) {
  const struct {
    const char* line;
    long known, after;
    IdleNews news;
  } cases[] = {
      {"* 4 EXISTS", 3, 4, IdleNews::NewMail},
      {"* 4 exists", 3, 4, IdleNews::NewMail},
      {"* 3 EXISTS", 3, 3, IdleNews::None},
      {"* 2 EXISTS", 3, 2, IdleNews::None},  // after expunges seen elsewhere
      {"* 2 EXPUNGE", 3, 2, IdleNews::None},
      {"* 2 EXPUNGE", 0, 0, IdleNews::None},
      {"* 1 RECENT", 3, 3, IdleNews::None},
      {"* OK Still here", 3, 3, IdleNews::None},
      {"* BYE Autologout; idle for too long", 3, 3, IdleNews::Bye},
      {"* x EXISTS", 3, 3, IdleNews::None},
      {"* -5 EXISTS", 3, 3, IdleNews::None},
      {"* 99999999999999999999 EXISTS", 3, 3, IdleNews::None},
      {"*4 EXISTS", 3, 3, IdleNews::None},
      {"", 3, 3, IdleNews::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // A copy, because ReadIdleLine changes the count through the pointer and the table is const.
    long known = c.known;
    EXPECT_EQ(ReadIdleLine(c.line, &known), c.news);
    EXPECT_EQ(known, c.after);
  }
}

// 0 stands for no UIDNEXT, which cannot clash with a real one, as UIDs start at 1.
TEST(ImapIdle, UidNextComesFromTheSelectionsResponseCode) {
  EXPECT_EQ(UidNextOf("* OK [UIDNEXT 17] Predicted next UID"), 17u);
  EXPECT_EQ(UidNextOf("* ok [uidnext 4] x"), 4u);
  EXPECT_EQ(UidNextOf("* OK [UIDVALIDITY 1700000000] UIDs valid"), 0u);
  EXPECT_EQ(UidNextOf("* OK [UIDNEXT x]"), 0u);
  // This number fits in 64 bits, so it is the 32-bit limit that refuses it, not strtoull.
  EXPECT_EQ(UidNextOf("* OK [UIDNEXT 99999999999]"), 0u);
  EXPECT_EQ(UidNextOf("* OK [UIDNEXT 5"), 0u);
}

}  // namespace
}  // namespace net
