// A report that kills the service while it is handled: the binary against
// the real test servers, killed with SIGKILL from outside at the moment its
// intake ledger shows the report being handled, twice. The next start keeps
// the report aside on its server and handles the rest; a person releases it
// and the cycle after handles it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "intake/intake_ledger.h"
#include "tests/integration/e2e_fixture.h"

namespace e2e {
namespace {

using integration::DeliverToMailbox;
using integration::MailboxSize;

// Whether a ledger's text holds a "being handled" mark not yet ended.
bool OpenMark(const std::string& ledger) {
  std::vector<std::string> open;
  size_t start = 0;
  for (size_t end; (end = ledger.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = ledger.substr(start, end - start);
    if (line.rfind("handling\t", 0) == 0) {
      open.push_back(line.substr(9));
      continue;
    }
    const std::string ended = line.rfind("done\t", 0) == 0 ? line.substr(5) : line;
    open.erase(std::remove(open.begin(), open.end(), ended), open.end());
  }
  return !open.empty();
}

class CrashLoopTest : public E2ETest {
 protected:
  std::string Ledger() const { return Read("Intake_Ledger.txt"); }

  // Runs the service until its ledger shows a report being handled, and
  // kills it there; false when it never got there. (The mark a killed run
  // left is the start's to count first: the ledger changes before a new
  // mark is open.)
  bool KillWhileHandling() {
    std::filesystem::remove(dir / "notify.sock");  // the last run's
    const std::string before = Ledger();
    auto service = StartService(600);
    const bool caught = WaitUntilQuick(
        [&] {
          const std::string now = Ledger();
          return now != before && OpenMark(now);
        },
        120000);
    service->Signal(SIGKILL);
    const int status = service->Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << service->Stdout();
    return caught && OpenMark(Ledger());
  }

  // Polls every millisecond: the handling of one report is short.
  static bool WaitUntilQuick(const std::function<bool()>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

TEST_F(CrashLoopTest, AReportTheServiceDiedOnTwiceIsKeptAsideUntilReleased) {
  // A report whose handling lasts long enough to be caught: a large
  // certificate to decode and file.
  WriteSettings({{"Other/MaxReportMB", "200"}});
  DeliverToMailbox(RawMail("lab@northfield.test", "Project attached",
                           "Project ID: P41\r\n\r\nThis message was sent.\r\n",
                           {{"P41_certificate.pdf", std::string(60 << 20, 'c')}}));
  ASSERT_TRUE(KillWhileHandling()) << Ledger();
  ASSERT_TRUE(KillWhileHandling()) << Ledger() << Log();
  EXPECT_NE(Log().find("The service died while handling the message of UIDL "), std::string::npos)
      << Log();

  // What the killed runs wrote of it (nothing, unless a kill fell after its
  // history entry) stays as it is while it is kept aside.
  const int written = Count(Read("Project_History.xml"), "<ProjectID>P41");

  // The next start keeps it aside, named once, and handles what came after.
  DeliverToMailbox(RawMail("field@karrowin.test", "Project attached",
                           "Project ID: P42\r\n\r\nThis message was sent.\r\n"));
  RunResult run = RunOnce();
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(Count(Log(), "The service died twice in a row while handling the message of UIDL "), 1)
      << Log();
  EXPECT_EQ(MailboxSize(), 1);
  const std::string projects = Read("Project_History.xml");
  EXPECT_EQ(Count(projects, "<ProjectID>P42"), 1);
  EXPECT_EQ(Count(projects, "<ProjectID>P41"), written);

  RunResult status = Run({"--status"});
  EXPECT_EQ(status.exitCode, 1) << status.out;
  std::smatch digest;
  ASSERT_TRUE(std::regex_search(
      status.out, digest,
      std::regex("reports kept aside: 1\n  ([0-9a-f]{12})  the message of UIDL ")))
      << status.out;
  EXPECT_NE(status.out.find("the service died twice while handling it"), std::string::npos)
      << status.out;

  // Kept aside, it stays: the next cycle neither handles nor names it again.
  run = RunOnce();
  EXPECT_EQ(MailboxSize(), 1);
  EXPECT_EQ(Count(Log(), "kept aside until a person releases it"), 0) << Log();

  // A person releases it (the service stopped: --release does it at once).
  RunResult release = Run({"--release", digest[1]});
  EXPECT_EQ(release.exitCode, 0) << release.out;
  EXPECT_NE(release.out.find("released " + digest[1].str() + ": the message of UIDL "),
            std::string::npos)
      << release.out;
  run = RunOnce();
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(MailboxSize(), 0);
  EXPECT_EQ(Count(Read("Project_History.xml"), "<ProjectID>P41"), written + 1);
  status = Run({"--status"});
  EXPECT_NE(status.out.find("reports kept aside: 0\n"), std::string::npos) << status.out;
  EXPECT_FALSE(Exists("Intake_Ledger.txt")) << Ledger();
}

}  // namespace
}  // namespace e2e
