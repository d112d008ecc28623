#include "net/refresh_token_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "tests/test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteAll;

TEST(RefreshTokenFile, EachGrantHasItsOwnFileBesideTheSettings) {
  const std::string a = net::RefreshTokenFile("/var/lib/KOVA/Karrowin4/Network/", "rt-a");
  EXPECT_EQ(a.rfind("/var/lib/KOVA/Karrowin4/Network/oauth-", 0), 0u) << a;
  EXPECT_NE(a, net::RefreshTokenFile("/var/lib/KOVA/Karrowin4/Network/", "rt-b"));
  EXPECT_EQ(a.find("rt-a"), std::string::npos);
}

TEST(RefreshTokenFile, KeptForItsSettingOnly) {
  TempDir dir;
  const std::string path = net::RefreshTokenFile(dir.path() + "/", "rt-0");
  EXPECT_EQ(net::ReadRotatedRefreshToken(path, "rt-0"), "");  // none yet
  ASSERT_TRUE(net::SaveRotatedRefreshToken(path, "rt-0", "rt-1"));
  EXPECT_EQ(net::ReadRotatedRefreshToken(path, "rt-0"), "rt-1");
  ASSERT_TRUE(net::SaveRotatedRefreshToken(path, "rt-0", "rt-2"));
  EXPECT_EQ(net::ReadRotatedRefreshToken(path, "rt-0"), "rt-2");
  EXPECT_EQ(net::ReadRotatedRefreshToken(path, "rt-other"), "");
  // A file cut short or edited by hand gives nothing rather than half a token.
  const std::string text = *platform::ReadFile(path);
  WriteAll(path, text.substr(0, text.size() - 1));
  EXPECT_EQ(net::ReadRotatedRefreshToken(path, "rt-0"), "");
}

TEST(RefreshTokenFile, OnlyTheServiceUserCanReadIt) {
  TempDir dir;
  const std::string path = dir.path() + "/kept";
  // A temporary file left by a crash must not lend its wider mode.
  WriteAll(path + ".tmp", "old");
  ASSERT_TRUE(platform::SetFileMode(path + ".tmp", 0644));
  ASSERT_TRUE(net::SaveRotatedRefreshToken(path, "rt-0", "rt-1"));
  EXPECT_EQ(platform::FileMode(path), 0600);
  EXPECT_FALSE(platform::FileExists(path + ".tmp"));
}

// --check-config run as root must not leave the service a file it cannot
// read: it would refresh with a retired token and lose the grant.
TEST(RefreshTokenFile, WrittenByRootItStaysTheFolderOwners) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDir dir;
  const std::string folder = dir.path() + "/Network";
  ASSERT_TRUE(platform::CreateDirectory(folder));
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  ASSERT_TRUE(net::SaveRotatedRefreshToken(folder + "/kept", "rt-0", "rt-1"));
  for (const std::string& file : {folder + "/kept", folder + "/kept.lock"}) {
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_uid, 65534u) << file;
    EXPECT_EQ(st.st_gid, 65534u) << file;
  }
}

TEST(RefreshTokenFile, AFolderThatCannotBeWrittenFails) {
  TempDir dir;
  EXPECT_FALSE(net::SaveRotatedRefreshToken(dir.path() + "/missing/kept", "rt-0", "rt-1"));
}

}  // namespace
