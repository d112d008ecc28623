// --release on a store: with no service running it releases the reports
// kept aside itself; beside a running service (its lock held) it leaves a
// request; a digest that names no report kept aside is refused.
#include "service/release_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "datafolder/store_layout.h"
#include "intake/intake_ledger.h"
#include "intake/release.h"
#include "tests/test_support.h"

namespace {

using testing_support::ReadAll;
using testing_support::WriteAll;

const std::string kMail = "pop\tu7\t" + std::string(64, 'a');
const std::string kFile =
    "ftp\t/Service/Uploads/Projects/Project_P7.xml\t10\t" + std::string(64, 'b');

class ReleaseCommandTest : public ::testing::Test {
 protected:
  ReleaseCommandTest() {
    ::mkdir((dir / "Service").c_str(), 0755);
    WriteAll(Ledger(), "aside\t" + kMail + "\naside\t" + kFile + "\n");
  }
  std::string Ledger() const { return datafolder::IntakeLedgerFile(dir.path()); }
  std::vector<std::string> Requests() const {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir / "Service"))
      if (intake::IsReleaseRequest(e.path().filename())) found.push_back(e.path());
    return found;
  }
  testing_support::TempDir dir;
  testing_support::FakeClock clock;
};

TEST_F(ReleaseCommandTest, AStoppedServicesReportsAreReleasedAtOnce) {
  EXPECT_EQ(service::ReleaseCommand(dir.path(), {"BBBBBBBBBBBB"}, clock), 0);
  EXPECT_EQ(ReadAll(Ledger()), "aside\t" + kMail + "\n");
  EXPECT_EQ(service::ReleaseCommand(dir.path(), {}, clock), 0);
  EXPECT_FALSE(testing_support::IsFile(Ledger()));
  EXPECT_TRUE(Requests().empty());
  // Nothing kept aside any more: a digest names nothing.
  EXPECT_EQ(service::ReleaseCommand(dir.path(), {"aaaa"}, clock), 1);
  EXPECT_EQ(service::ReleaseCommand(dir.path(), {}, clock), 0);
}

TEST_F(ReleaseCommandTest, DigestsThatNameNothingAreRefused) {
  EXPECT_EQ(service::ReleaseCommand(dir.path(), {"cccc", "not-a-digest"}, clock), 1);
  EXPECT_EQ(ReadAll(Ledger()), "aside\t" + kMail + "\naside\t" + kFile + "\n");
  // One that matches is released, the other named and skipped.
  EXPECT_EQ(service::ReleaseCommand(dir.path(), {"cccc", "aaaa"}, clock), 0);
  EXPECT_EQ(ReadAll(Ledger()), "aside\t" + kFile + "\n");
}

TEST_F(ReleaseCommandTest, ARunningServiceIsLeftARequest) {
  testing_support::DiskFiles files(dir.path());
  std::unique_ptr<platform::FileLock> held;
  ASSERT_TRUE(files.Lock(dir / "Service/service.lock", &held).ok());
  EXPECT_EQ(service::ReleaseCommand(dir.path(), {"aaaa"}, clock), 0);
  EXPECT_EQ(ReadAll(Ledger()), "aside\t" + kMail + "\naside\t" + kFile + "\n");
  const std::vector<std::string> requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(ReadAll(requests[0]), "aaaa\n");
}

}  // namespace
