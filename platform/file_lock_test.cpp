#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/test_support.h"

namespace {

TEST(FileLock, HeldElsewhereSeesAHolderAndCreatesNothing) {
  testing_support::TempDir dir;
  const std::string path = dir / "service.lock";
  EXPECT_FALSE(platform::FileLock::HeldElsewhere(path));
  EXPECT_FALSE(platform::FileExists(path));
  {
    platform::FileLock lock;
    ASSERT_TRUE(lock.TryLock(path));
    ASSERT_TRUE(lock.held());
    // flock locks belong to an open file: another open sees this one too.
    EXPECT_TRUE(platform::FileLock::HeldElsewhere(path));
  }
  EXPECT_FALSE(platform::FileLock::HeldElsewhere(path));
}

}  // namespace
