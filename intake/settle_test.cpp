#include "intake/settle.h"

#include <gtest/gtest.h>

namespace {

using intake::Settle;
using intake::SizeLook;

constexpr std::int64_t kNow = 1799057730;

TEST(Settle, ByTheFilesExactTime) {
  const struct {
    std::int64_t modified;
    int settle;
    Settle verdict;
  } cases[] = {
      {kNow - 61, 60, Settle::Settled},
      {kNow - 60, 60, Settle::Settled},
      {kNow - 59, 60, Settle::Changing},
      {kNow, 60, Settle::Changing},
      {kNow - std::int64_t{86400} * 400, 60, Settle::Settled},
      {kNow - 299, 300, Settle::Changing},
      {kNow, 0, Settle::Settled},
      // Ahead of our clock: never settled; more than a minute ahead is the
      // clocks' fault, which the operator is told of.
      {kNow + 1, 0, Settle::Changing},
      {kNow + 60, 60, Settle::Changing},
      {kNow + 61, 60, Settle::Ahead},
      {kNow + 86400, 0, Settle::Ahead},
  };
  for (const auto& c : cases)
    EXPECT_EQ(intake::SettleByTime(c.modified, kNow, c.settle), c.verdict)
        << c.modified - kNow << " s, settle " << c.settle;
}

TEST(Settle, WithoutATimeTwoLooksFarEnoughApartAgreeOnTheSize) {
  const struct {
    std::optional<SizeLook> earlier;
    std::int64_t size;
    bool settled;
  } cases[] = {
      {std::nullopt, 100, false},             // the first look
      {SizeLook{100, kNow - 60}, 100, true},  // a later cycle, same size
      {SizeLook{100, kNow - 600}, 100, true},
      {SizeLook{100, kNow - 59}, 100, false},   // too soon
      {SizeLook{90, kNow - 600}, 100, false},   // it grew
      {SizeLook{100, kNow - 600}, 90, false},   // rewritten shorter
      {SizeLook{-1, kNow - 600}, -1, true},     // no size either: time alone
      {SizeLook{100, kNow + 600}, 100, false},  // seen "later" than now: the clock went back
  };
  for (const auto& c : cases)
    EXPECT_EQ(intake::SettledBySize(c.earlier, c.size, kNow, 60), c.settled)
        << (c.earlier ? c.earlier->size : -2) << " then " << c.size;
}

TEST(Settle, TheDownloadMustBeTheFileListed) {
  const net::RemoteFile listed{"a.xml", 100, kNow - 600};
  const struct {
    net::RemoteFile listed;
    std::int64_t downloaded;
    net::RemoteFile after;
    bool unchanged;
  } cases[] = {
      {listed, 100, {"a.xml", 100, kNow - 600}, true},
      {listed, 120, {"a.xml", 120, kNow - 600}, false},  // grew while listed and read
      {listed, 100, {"a.xml", 130, kNow}, false},        // grew after it was read
      {listed, 100, {"a.xml", 100, kNow}, false},        // rewritten, same size
      {listed, 100, {"a.xml", 100, -1}, true},           // no time afterwards: the size says
      {listed, 100, {"a.xml", -1, -1}, true},
      {{"a.xml", -1, -1}, 100, {"a.xml", 100, -1}, true},   // a listing without sizes
      {{"a.xml", -1, -1}, 100, {"a.xml", 140, -1}, false},  // ... whose file grew meanwhile
  };
  for (const auto& c : cases)
    EXPECT_EQ(intake::UnchangedByDownload(c.listed, c.downloaded, c.after), c.unchanged)
        << c.downloaded << " bytes, then " << c.after.size << " at " << c.after.modified;
}

}  // namespace
