// The service's account and its store: what --check-config finds of a store
// it cannot write, a requeue beside the running service and one by root,
// and the store's lock against what others leave at its path. Run as root
// with KARROWIN_TEST_USER, as scripts/test runs them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "tests/integration/e2e_fixture.h"

namespace fs = std::filesystem;
using integration::DeliverToMailbox;
using testing_support::ReadAll;
using testing_support::WriteAll;

namespace e2e {
namespace {

const Person kJane{
    1, "Jane", "Doe", "jane.doe@karrowin.test", "jane.field@karrowin.test", "170 555-2000", "+49"};
const std::string kLabReceived =
    "Project ID: P12 \r\n\r\nSample Number: S4 \r\n\r\nLab Reference ID: LR-9 \r\n\r\n"
    "Parameters: pH, Lead\r\n\r\nDate Received: 01/06/2026\r\n\r\n"
    "Laboratory: Northfield Analytical\r\n\r\nCOC: 4471\r\n";

class E2ERunAs : public E2ETest {
 protected:
  void SetUp() override {
    E2ETest::SetUp();
    if (IsSkipped()) return;
    account = TestServiceAccount();
    if (!account || ::geteuid() != 0)
      GTEST_SKIP() << "needs root and KARROWIN_TEST_USER (scripts/lib.sh's use_test_user)";
  }

  // The binary run by root itself, as an operator at the console does.
  RunResult AsRoot(const std::vector<std::string>& options) {
    std::string command = std::string("LC_ALL=C.UTF-8 ") + KARROWIN_BINARY;
    for (const std::string& o : options) command += " '" + o + "'";
    command += " --appdata '" + appData + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    RunResult result;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) result.out.append(buffer, n);
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

  // Jane's e-mail is refused for good, her text message goes out: she
  // becomes a dead letter whose text message was served.
  void JaneRefusedAfterHerTextMessage() {
    Person refused = kJane;
    refused.email = "jane.doe@reject.test";
    Drop("Personnel.xml", PersonnelXml({refused}));
    Task task;
    task.project = "P12";
    task.scheduleID = 1;
    task.name = "Weekly groundwater sampling";
    task.startDate = std::floor(Now()) + 30;
    Drop("Schedule.xml", ScheduleXml({task}));
    Drop("ScheduleNotifications.xml",
         NotificationsXml({{"P12", 1, 1, "Received by Lab", "Email and SMS", "Jane, Doe*1", ""}}));
    DeliverToMailbox(RawMail("lab@northfield.test", "Lab sample received", kLabReceived));
  }

  std::string DeadLetters() const { return Read("Backups/DeadLetters.xml"); }

  void ExpectTheServicesOwn(const std::string& path) const {
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_uid, account->uid) << path;
  }

  std::optional<ServiceAccount> account;
};

// A Service folder the service's account may not write: --check-config, as
// that account and as root (who tries it as that account), names the
// folder and the reason and exits 3; once the folder is the group's again,
// every folder is writable and every server, the SMS gateway too, answers.
TEST_F(E2ERunAs, AStoreTheServiceCannotWriteFailsCheckConfigAsRootAndAsItself) {
  ASSERT_EQ(::chmod(Service("").c_str(), 0755), 0);
  const std::string named = store + "/Service: CANNOT BE WRITTEN: Permission denied (owner root:";
  const RunResult itself = Run({"--check-config"});
  EXPECT_EQ(itself.exitCode, 3) << itself.out;
  EXPECT_NE(itself.out.find(named), std::string::npos) << itself.out;
  EXPECT_NE(itself.out.find("configuration has problems"), std::string::npos) << itself.out;
  const RunResult root = AsRoot({"--check-config"});
  EXPECT_EQ(root.exitCode, 3) << root.out;
  EXPECT_NE(root.out.find(named), std::string::npos) << root.out;
  EXPECT_NE(root.out.find("tried as " + std::string(std::getenv("KARROWIN_TEST_USER")) +
                          " (the owner of " + settingsFile + ")"),
            std::string::npos)
      << root.out;
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(store)) left.push_back(e.path());
  EXPECT_EQ(left, std::vector<std::string>{store + "/Service"}) << "the probes left nothing";

  ASSERT_EQ(::chmod(Service("").c_str(), 02770), 0);
  for (const RunResult& run : {Run({"--check-config"}), AsRoot({"--check-config"})}) {
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out.find("CANNOT"), std::string::npos) << run.out;
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\nSMS   127\\.0\\.0\\.1:\\d+: reached, TLS"
                                                      " verified \\(no message sent\\)\n")))
        << run.out;
    EXPECT_NE(run.out.find("warning: [LabMail] AllowedSenders is empty"), std::string::npos);
  }
  EXPECT_TRUE(SmsRequests().empty());
}

// With the service running, a requeue of a letter whose text message went
// out sends the e-mail alone: the text message does not go out again, in
// that tick or any later one.
TEST_F(E2ERunAs, ARequeueWhileTheServiceRunsSendsNoTextMessageAgain) {
  JaneRefusedAfterHerTextMessage();
  auto service = StartService(1);
  ASSERT_TRUE(service->WaitForNotify("READY=1")) << service->Stdout();
  ASSERT_NE(DeadLetters().find("<Served>sms</Served>"), std::string::npos) << DeadLetters();
  ASSERT_EQ(SmsRequests().size(), 1u);
  EXPECT_TRUE(SinkMails().empty());

  Drop("Personnel.xml", PersonnelXml({kJane}));  // her address mended
  const RunResult requeue = Run({"--requeue"});
  EXPECT_EQ(requeue.exitCode, 0) << requeue.out;
  EXPECT_NE(requeue.out.find("the running service puts them back"), std::string::npos)
      << requeue.out;
  ASSERT_TRUE(WaitUntil([&] { return SinkMails().size() >= 1; })) << service->Stdout();
  const int ticks = Count(service->Stdout(), "tick: ");
  ASSERT_TRUE(WaitUntil([&] { return Count(service->Stdout(), "tick: ") >= ticks + 2; }));
  service->Signal(SIGTERM);
  const int status = service->Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(SmsRequests().size(), 1u) << "the text message went out again";
  ASSERT_EQ(SinkMails().size(), 1u);
  EXPECT_EQ(SinkMails()[0].envelopeTo, std::vector<std::string>{"jane.doe@karrowin.test"});
  EXPECT_EQ(Count(DeadLetters(), "\r\n<Event>\n"), 0) << DeadLetters();
}

// Root's --once and --requeue work as the service's account: every file
// they write is the service's, and the next run locks the store and
// appends Jane, refused again, to the dead letters, still without a second
// text message.
TEST_F(E2ERunAs, ARequeueByRootLeavesTheStoreToTheService) {
  JaneRefusedAfterHerTextMessage();
  RunResult run = AsRoot({"--once"});
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("working as " + std::string(std::getenv("KARROWIN_TEST_USER")) +
                         ", the owner of " + settingsFile),
            std::string::npos)
      << run.out;
  ASSERT_EQ(Count(DeadLetters(), "\r\n<Event>\n"), 1) << DeadLetters();
  for (const auto& e : fs::recursive_directory_iterator(Service("")))
    if (e.path().filename() != "Personnel.xml" && e.path().filename() != "Schedule.xml" &&
        e.path().filename() != "ScheduleNotifications.xml")
      ExpectTheServicesOwn(e.path());

  const RunResult requeue = AsRoot({"--requeue"});
  EXPECT_EQ(requeue.exitCode, 0) << requeue.out;
  EXPECT_NE(requeue.out.find("working as " + std::string(std::getenv("KARROWIN_TEST_USER")) +
                             ", the owner of " + settingsFile),
            std::string::npos)
      << requeue.out;
  EXPECT_NE(requeue.out.find("requeued "), std::string::npos) << requeue.out;
  for (const char* file : {"Queue.xml", "Backups/DeadLetters.xml", "Service_State.json",
                           "Delivered_Events.txt", "service.lock"})
    ExpectTheServicesOwn(Service(file));

  run = RunOnce();
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(Count(DeadLetters(), "\r\n<Event>\n"), 1) << "appended again: " << DeadLetters();
  EXPECT_FALSE(Exists("Queue.xml"));
  EXPECT_EQ(SmsRequests().size(), 1u);
  EXPECT_TRUE(SinkMails().empty());
  struct stat lock {};
  ASSERT_EQ(::stat(Service("service.lock").c_str(), &lock), 0);
  EXPECT_EQ(lock.st_uid, account->uid);
  EXPECT_EQ(lock.st_mode & 07777, 0600u);
}

// Another account of the store's group may not open the service's lock
// (0600) and cannot tell whether the service runs: its requeue, with
// settings of its own naming the store, leaves a request file, and the
// next start applies it.
TEST_F(E2ERunAs, AnotherAccountsRequeueWhileTheServiceIsStoppedIsAppliedAtTheNextStart) {
  const char* name = std::getenv("KARROWIN_TEST_NEIGHBOUR");
  const passwd* user = name ? ::getpwnam(name) : nullptr;
  if (!user) GTEST_SKIP() << "needs KARROWIN_TEST_NEIGHBOUR, an account in the store's group";
  const uid_t uid = user->pw_uid;  // getpwnam's entry is overwritten by the next look-up
  const gid_t gid = user->pw_gid;
  JaneRefusedAfterHerTextMessage();
  RunResult run = RunOnce();
  ASSERT_EQ(run.exitCode, 0) << run.out;
  ASSERT_EQ(Count(DeadLetters(), "\r\n<Event>\n"), 1) << DeadLetters();
  Drop("Personnel.xml", PersonnelXml({kJane}));  // her address mended

  const std::string theirs = dir / "neighbour";
  WriteAll(theirs + "/KOVA/Karrowin4/Network/data_service.ini",
           "[Other]\nDatastoreDir=" + store + "\n");
  for (const auto& e : fs::recursive_directory_iterator(theirs))
    ASSERT_EQ(::chown(e.path().c_str(), uid, gid), 0);
  ASSERT_EQ(::chown(theirs.c_str(), uid, gid), 0);
  ::chmod((theirs + "/KOVA/Karrowin4/Network/data_service.ini").c_str(), 0600);
  const std::string command = "LC_ALL=C.UTF-8 setpriv --reuid=" + std::to_string(uid) +
                              " --regid=" + std::to_string(gid) + " --init-groups -- " +
                              KARROWIN_BINARY + " --requeue --appdata '" + theirs + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  const int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("at its next start when it is stopped"), std::string::npos) << out;
  auto requests = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(Service("")))
      n += e.path().filename().string().rfind("Requeue-", 0) == 0;
    return n;
  };
  EXPECT_EQ(requests(), 1);
  EXPECT_EQ(Count(DeadLetters(), "\r\n<Event>\n"), 1) << "the service's own files untouched";

  run = RunOnce();
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(requests(), 0);
  EXPECT_EQ(Count(DeadLetters(), "\r\n<Event>\n"), 0) << DeadLetters();
  ASSERT_EQ(SinkMails().size(), 1u);
  EXPECT_EQ(SinkMails()[0].envelopeTo, std::vector<std::string>{"jane.doe@karrowin.test"});
  EXPECT_EQ(SmsRequests().size(), 1u);
}

// A folder at the lock's path, and a lock file of another account that is
// held, refuse the start (exit 5, in both modes) with what stands there and
// who holds it; the same file, once free, is replaced by the service's own.
TEST_F(E2ERunAs, TheStoreLockRefusesAFolderAndAHolderAndTakesAFreeForeignFile) {
  const std::string lock = Service("service.lock");
  fs::create_directory(lock);
  RunResult run = RunOnce();
  EXPECT_EQ(run.exitCode, 5) << run.out;
  EXPECT_NE(run.out.find(lock + " cannot be taken: a folder, not a file"), std::string::npos)
      << run.out;
  fs::remove(lock);

  WriteAll(lock, std::to_string(::getpid()) + "\n");
  ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
  ::chmod(lock.c_str(), 0644);
  const int holder = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  const std::string held =
      "is held by process " + std::to_string(::getpid()) + " (the lock file belongs to nobody)";
  run = RunOnce();
  EXPECT_EQ(run.exitCode, 5) << run.out;
  EXPECT_NE(run.out.find(held), std::string::npos) << run.out;
  auto service = StartService(1);
  const int status = service->Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5) << status;
  EXPECT_NE(service->Stdout().find(held), std::string::npos) << service->Stdout();
  ::close(holder);

  run = RunOnce();
  EXPECT_EQ(run.exitCode, 0) << run.out;
  struct stat st {};
  ASSERT_EQ(::stat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, account->uid);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_TRUE(std::regex_match(ReadAll(lock), std::regex("[0-9]+\n")))
      << "[" << ReadAll(lock) << "]";
}

}  // namespace
}  // namespace e2e
