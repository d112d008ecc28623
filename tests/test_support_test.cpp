// Tests of the test support itself, where a fault there would let the tests
// of the service pass or fail for the wrong reason.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "tests/test_support.h"

namespace {

using testing_support::ReachableFolder;
using testing_support::TempDir;

// The exit code of `binary --version`, run as nobody when the tests run as
// root; the shell's 126 when it may not be run.
int VersionExitCodeAsNobody(const std::string& binary) {
  const std::string code = testing_support::AsUnprivileged([&] {
    const int status = std::system(("'" + binary + "' --version >/dev/null 2>&1").c_str());
    return std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  });
  return std::atoi(code.c_str());
}

// A clone in root's home (0700) holds the build tree where no other account
// can pass: the tests run a copy of the binary from a folder everyone can.
TEST(ReachableFolderTest, ACopyOfABinaryBelowAPrivateFolderRunsAsAnotherAccount) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the binary as nobody";
  TempDir home;
  ASSERT_EQ(::chmod(home.path().c_str(), 0700), 0);
  const std::string hidden = home / "NetworkDataService";
  std::filesystem::copy_file(KARROWIN_BINARY, hidden);
  ASSERT_EQ(VersionExitCodeAsNobody(hidden), 126) << "nobody passed a 0700 folder";

  std::string folder;
  {
    ReachableFolder reachable;
    folder = reachable.path();
    const std::string copy = reachable.Copy(hidden);
    EXPECT_EQ(VersionExitCodeAsNobody(copy), 0);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
  }
  EXPECT_FALSE(std::filesystem::exists(folder)) << "the copy's folder is left behind";
}

TEST(ReachableFolderTest, ACopyOfAFileIsReadableAndNotExecutable) {
  TempDir home;
  testing_support::WriteAll(home / "ca.pem", "certificate");
  ASSERT_EQ(::chmod((home / "ca.pem").c_str(), 0600), 0);
  ReachableFolder reachable;
  const std::string copy = reachable.Copy(home / "ca.pem");
  EXPECT_EQ(testing_support::ReadAll(copy), "certificate");
  EXPECT_EQ(testing_support::Mode(copy), 0644u);
}

// A forked child that ends normally runs the static destructors too: the
// folder must outlive it.
TEST(ReachableFolderTest, AChildThatEndsLeavesTheFolder) {
  auto reachable = std::make_unique<ReachableFolder>();
  const std::string folder = reachable->path();
  const pid_t child = ::fork();
  if (child == 0) {
    reachable.reset();
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  reachable.reset();
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// A test in memory reads and writes its own files only, through the same
// helpers a test on disk uses, and nothing of it reaches the disk.
class InMemory : public ::testing::Test, protected testing_support::InMemoryFiles {};

TEST_F(InMemory, HelpersWorkOnTheTestsOwnFiles) {
  WriteAll(dir / "Service/Backups/Queue.xml", "queued");
  EXPECT_EQ(ReadAll(dir / "Service/Backups/Queue.xml"), "queued");
  EXPECT_TRUE(IsFile(dir / "Service/Backups/Queue.xml"));
  EXPECT_TRUE(Files().IsFolder(dir / "Service/Backups"));
  EXPECT_EQ(ReadAll(dir / "missing.xml"), "");
  ASSERT_TRUE(Open(dir / "Service/Backups/Queue.xml"));
  EXPECT_EQ(Open(dir / "Service/Backups/Queue.xml")->size(), 6u);
  EXPECT_FALSE(testing_support::IsFile(dir / "Service/Backups/Queue.xml")) << "not on disk";
  struct Other : testing_support::InMemoryFiles {
    bool Has(const std::string& path) { return IsFile(path); }
  } other;
  EXPECT_FALSE(other.Has(dir / "Service/Backups/Queue.xml")) << "nor in another test's";
}

}  // namespace
