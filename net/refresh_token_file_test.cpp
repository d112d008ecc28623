#include "net/refresh_token_file.h"

#include <gtest/gtest.h>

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

TEST(RefreshTokenFile, AFolderThatCannotBeWrittenFails) {
  TempDir dir;
  EXPECT_FALSE(net::SaveRotatedRefreshToken(dir.path() + "/missing/kept", "rt-0", "rt-1"));
}

}  // namespace
