/*
 * Saves and reads rotated tokens through a ConfinedFileSystem on a real temporary directory, so
 * that file modes and owners can be checked with the system's own calls. The cases follow a token
 * from its file name through save, replacement and read, then cover access rights and a save that
 * fails.
 */
#include "net/refresh_token_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/confined_file_system.h"
#include "tests/test_support.h"

namespace {

using testing_support::ReadAll;
using testing_support::TempDir;
using testing_support::WriteAll;

class RefreshTokenFileTest : public ::testing::Test {
 protected:
  // The body runs once both members are built, so dir already has its path when it becomes the
  // only root.
  RefreshTokenFileTest() { files.SetRoots({dir.path()}); }
  TempDir dir;
  platform::ConfinedFileSystem files;
};

TEST(RefreshTokenFile, EachGrantHasItsOwnFileBesideTheSettings) {
  const std::string a = net::RefreshTokenFile("/var/lib/KOVA/Karrowin4/Network/", "rt-a");
  EXPECT_EQ(a.rfind("/var/lib/KOVA/Karrowin4/Network/oauth-", 0), 0u) << a;
  EXPECT_NE(a, net::RefreshTokenFile("/var/lib/KOVA/Karrowin4/Network/", "rt-b"));
  EXPECT_EQ(a.find("rt-a"), std::string::npos);
}

TEST_F(RefreshTokenFileTest, KeptForItsSettingOnly) {
  const std::string path = net::RefreshTokenFile(dir.path() + "/", "rt-0");
  EXPECT_EQ(net::ReadRotatedRefreshToken(files, path, "rt-0"), "");  // none yet
  ASSERT_TRUE(net::SaveRotatedRefreshToken(files, path, "rt-0", "rt-1"));
  EXPECT_EQ(net::ReadRotatedRefreshToken(files, path, "rt-0"), "rt-1");
  ASSERT_TRUE(net::SaveRotatedRefreshToken(files, path, "rt-0", "rt-2"));
  EXPECT_EQ(net::ReadRotatedRefreshToken(files, path, "rt-0"), "rt-2");
  // Same file, but its first line holds the digest of rt-0, which does not match that of rt-other.
  EXPECT_EQ(net::ReadRotatedRefreshToken(files, path, "rt-other"), "");
  // A file cut short or edited by hand gives nothing rather than half a token.
  const std::string text = ReadAll(path);
  // Only the final line break goes: the digest still matches and rt-2 is complete, yet without
  // that end mark the reader cannot tell it from a shortened token.
  WriteAll(path, text.substr(0, text.size() - 1));
  EXPECT_EQ(net::ReadRotatedRefreshToken(files, path, "rt-0"), "");
}

TEST_F(RefreshTokenFileTest, OnlyTheServiceUserCanReadIt) {
  const std::string path = dir.path() + "/kept";
  // The file exists with wider rights beforehand, so a save that kept the old mode would fail
  // here.
  WriteAll(path, "an older file, readable to all");
  ::chmod(path.c_str(), 0644);
  ASSERT_TRUE(net::SaveRotatedRefreshToken(files, path, "rt-0", "rt-1"));
  EXPECT_EQ(testing_support::Mode(path), 0600u);
  EXPECT_EQ(testing_support::Mode(path + ".lock"), 0600u);
}

// --check-config run as root must not leave the service a file it cannot
// read: it would refresh with a retired token and lose the grant.
TEST_F(RefreshTokenFileTest, WrittenByRootItStaysTheFolderOwners) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const std::string folder = dir.path() + "/Network";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  // An owner other than root's 0, so a file left with its writer's ids shows up below.
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  ASSERT_TRUE(net::SaveRotatedRefreshToken(files, folder + "/kept", "rt-0", "rt-1"));
  // The lock file counts too, as the save hands over each file in a separate step.
  for (const std::string& file : {folder + "/kept", folder + "/kept.lock"}) {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_uid, 65534u) << file;
    EXPECT_EQ(st.st_gid, 65534u) << file;
  }
}

TEST_F(RefreshTokenFileTest, AFolderThatCannotBeWrittenFails) {
  EXPECT_FALSE(net::SaveRotatedRefreshToken(files, dir.path() + "/missing/kept", "rt-0", "rt-1"));
}

}  // namespace
