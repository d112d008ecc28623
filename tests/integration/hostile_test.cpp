// The hostile table: one row per attack on the installed service, by a
// neighbour (a second account in the store's group, KARROWIN_TEST_NEIGHBOUR)
// or by a sender through the real servers. Each row runs in both of the
// README's layouts of Service/ (plain: 2770, root's; hardened: 3770, the
// service user's) beside honest work: a lab mail, a project file by FTP
// and the e-mail the schedule asks for. Whatever the attack, the service
// must keep running its ticks, stay under the unit's memory cap (VmHWM, its
// peak resident size) and ping the watchdog at least every quarter of its
// time, name the attack once in the log and in --status, and still handle
// the honest work.
//
// A row is an Attack: what is done before the service starts, what is done
// while it runs (after its first tick), the text it must name, and checks
// of its own. Add a row to Attacks() below.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "tests/integration/e2e_fixture.h"

extern char** environ;

namespace fs = std::filesystem;
using integration::DeliverToMailbox;
using testing_support::ReadAll;
using testing_support::WriteAll;

namespace e2e {
namespace {

enum class Layout { Plain, Hardened };

// What the unit allows: MemoryMax=1G, and the watchdog time handed to the
// service here (the unit's is 5 min; a shorter one makes a long gap show
// within a test).
constexpr std::int64_t kMemoryMaxBytes = std::int64_t{1} << 30;
constexpr double kWatchdogSeconds = 20;
// A ping due at a quarter of the watchdog time may come that much later on
// a busy machine.
constexpr double kWakeUpSeconds = 1;

class HostileTest;

struct Attack {
  explicit Attack(const char* n) : name(n) {}
  const char* name;  // letters, digits and '_' (the test's name)
  std::vector<Layout> layouts = {Layout::Plain, Layout::Hardened};
  std::function<void(HostileTest&)> before;  // before the service starts
  std::function<void(HostileTest&)> during;  // after its first tick
  // Named once in the log and shown by --status; empty: nothing to name.
  std::string named;
  std::function<void(HostileTest&)> check;  // after the service stopped
};

const Person kJohn{2, "John", "Roe", "john.roe@karrowin.test", "john.field@karrowin.test",
                   "555-010 3000", "1"};
const std::string kLabReceived =
    "Project ID: P12 \r\n\r\nSample Number: S4 \r\n\r\nLab Reference ID: LR-9 \r\n\r\n"
    "Parameters: pH, Lead\r\n\r\nDate Received: 01/06/2026\r\n\r\n"
    "Laboratory: Northfield Analytical\r\n\r\nCOC: 4471\r\n";

struct Account {
  uid_t uid = 0;
  gid_t gid = 0;
};

std::optional<Account> Neighbour() {
  const char* name = std::getenv("KARROWIN_TEST_NEIGHBOUR");
  if (!name || !*name) return std::nullopt;
  const passwd* user = ::getpwnam(name);
  if (!user) throw std::runtime_error(std::string("KARROWIN_TEST_NEIGHBOUR: no user ") + name);
  return Account{user->pw_uid, user->pw_gid};
}

// The process's peak resident size in bytes (VmHWM), or -1.
std::int64_t PeakRss(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  return -1;
}

class HostileTest : public E2ETest,
                    public ::testing::WithParamInterface<std::pair<const Attack*, Layout>> {
 protected:
  void SetUp() override {
    E2ETest::SetUp();
    if (IsSkipped()) return;
    account = TestServiceAccount();
    neighbour = Neighbour();
    if (!account || !neighbour || ::geteuid() != 0)
      GTEST_SKIP() << "needs root, KARROWIN_TEST_USER and KARROWIN_TEST_NEIGHBOUR "
                      "(scripts/lib.sh's use_test_user)";
    LayOut(GetParam().second);
  }

 public:
  // What the rows use of the end-to-end fixture.
  using E2ETest::Drop;
  using E2ETest::Log;
  using E2ETest::Read;
  using E2ETest::Service;
  using E2ETest::settingsFile;
  using E2ETest::store;

  // The README's shared store: the root and EDMS/ sticky, so only their
  // owners rename what is in them; the folders others work in group-writable.
  void LayOut(Layout layout) {
    const uid_t service = account->uid;
    const gid_t group = account->gid;
    struct Folder {
      std::string path;
      uid_t owner;
      mode_t mode;
    };
    const bool hardened = layout == Layout::Hardened;
    for (const Folder& f : {Folder{store, 0, 03770}, Folder{store + "/EDMS", 0, 03770},
                            Folder{store + "/EDMS/COAs", service, 02770},
                            Folder{store + "/Service", hardened ? service : 0,
                                   mode_t(hardened ? 03770 : 02770)},
                            Folder{store + "/Service/Schedules", 0, 02770}}) {
      fs::create_directories(f.path);
      ASSERT_EQ(::chown(f.path.c_str(), f.owner, group), 0) << f.path;
      ASSERT_EQ(::chmod(f.path.c_str(), f.mode), 0) << f.path;
    }
  }

  // Runs a shell script as the neighbour, in the store's root folder; its
  // exit code. What it printed is kept in neighbourOutput.
  int AsNeighbour(const std::string& script) {
    std::vector<std::string> args = {"/usr/bin/setpriv",
                                     "--reuid=" + std::to_string(neighbour->uid),
                                     "--regid=" + std::to_string(neighbour->gid),
                                     "--init-groups",
                                     "--",
                                     "/bin/sh",
                                     "-c",
                                     "cd \"$1\" && " + script,
                                     "neighbour",
                                     store};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    char buffer[4096];
    ssize_t n;
    while (rc == 0 && (n = ::read(fds[0], buffer, sizeof buffer)) > 0)
      neighbourOutput.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    if (rc != 0) throw std::runtime_error("cannot start setpriv");
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Reports that must be handled whatever the attack.
  void HonestWork() {
    Drop("Personnel.xml", PersonnelXml({kJohn}));
    Task task;
    task.project = "P12";
    task.scheduleID = 1;
    task.name = "Weekly groundwater sampling";
    task.startDate = std::floor(Now()) + 30;
    Drop("Schedule.xml", ScheduleXml({task}));
    Drop("ScheduleNotifications.xml",
         NotificationsXml({{"P12", 1, 1, "Received by Lab", "Email", "John, Roe*2", ""}}));
    DeliverToMailbox(RawMail("lab@northfield.test", "Lab sample received", kLabReceived));
    WriteAll(FtpUploads("Projects/Project_P12.xml"), "<Project>P12</Project>\n");
  }

  void ExpectHonestWorkDone() {
    EXPECT_EQ(Count(Read("Lab_History.xml"), "<LabHistory>"), 1);
    EXPECT_EQ(Count(Read("Project_History.xml"), "<ProjectHistory>"), 1);
    std::vector<SentMail> mails = SinkMails();
    EXPECT_EQ(std::count_if(mails.begin(), mails.end(),
                            [](const SentMail& m) {
                              return m.subject == "Karrowin Message Received by Lab" &&
                                     m.envelopeTo ==
                                         std::vector<std::string>{"john.roe@karrowin.test"};
                            }),
              1);
  }

  int Ticks(ServiceProcess& service) { return Count(service.Stdout(), "tick: "); }

  void RunAttack(const Attack& attack) {
    HonestWork();
    if (attack.before) attack.before(*this);
    if (HasFatalFailure()) return;
    const std::int64_t watchdogUsec = static_cast<std::int64_t>(kWatchdogSeconds * 1e6);
    auto service = StartService(1, {"WATCHDOG_USEC=" + std::to_string(watchdogUsec)});
    ASSERT_TRUE(service->WaitForNotify("READY=1", 120000)) << service->Stdout();
    ASSERT_TRUE(WaitUntil([&] { return Ticks(*service) >= 1; })) << service->Stdout();
    if (attack.during) attack.during(*this);
    const int ticks = Ticks(*service);
    ASSERT_TRUE(WaitUntil([&] { return Ticks(*service) >= ticks + 3; }, 120000))
        << service->Stdout();
    const std::int64_t peak = PeakRss(service->pid());
    const RunResult status = Run({"--status"});
    const double stopping = std::chrono::duration<double>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
    service->Signal(SIGTERM);
    const int exit = service->Wait();
    EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0) << exit;

    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, kMemoryMaxBytes);
    // Before it is ready the pings extend the start; after, they are
    // WATCHDOG=1. The wait for the stop counts too.
    std::vector<double> pings = service->NotifyTimes("WATCHDOG=1");
    for (double t : service->NotifyTimes("EXTEND_TIMEOUT_USEC=")) pings.push_back(t);
    pings.push_back(stopping);
    std::sort(pings.begin(), pings.end());
    double longest = 0;
    for (size_t i = 1; i < pings.size(); ++i) longest = std::max(longest, pings[i] - pings[i - 1]);
    EXPECT_LE(longest, kWatchdogSeconds / 4 + kWakeUpSeconds) << "the longest wait for a ping";

    ExpectHonestWorkDone();
    const std::string log = Log();
    if (!attack.named.empty()) {
      EXPECT_EQ(Count(log, attack.named), 1) << log;
      EXPECT_NE(status.out.find(attack.named), std::string::npos) << status.out;
    }
    if (attack.check) attack.check(*this);
    if (HasFailure()) ADD_FAILURE() << "the neighbour saw:\n" << neighbourOutput << "\nlog:\n" << log;
  }

  std::optional<ServiceAccount> account;
  std::optional<Account> neighbour;
  std::string neighbourOutput;
};

// --- the rows -----------------------------------------------------------------

std::vector<Attack> Attacks() {
  std::vector<Attack> rows;

  // Service/ renamed away and replaced by one of the neighbour's: the
  // store's root is sticky, so only root may.
  {
    Attack& a = rows.emplace_back("RenamedServiceFolder");
    a.during = [](HostileTest& t) {
      EXPECT_NE(t.AsNeighbour("mv Service Service.gone && mkdir Service"), 0);
    };
    a.check = [](HostileTest& t) { EXPECT_FALSE(fs::exists(t.store + "/Service.gone")); };
  }

  // A "served" line appended to the delivery ledger would silence a
  // notification. The ledger is the service's (0640) and, Service/ being
  // sticky, cannot be replaced either. (In the plain layout the neighbours
  // are trusted not to rename the service's files.)
  {
    Attack& a = rows.emplace_back("AppendedLedgerLine");
    a.layouts = {Layout::Hardened};
    // A recipient the mail server defers keeps the event and its ledger.
    a.before = [](HostileTest& t) {
      Person deferred{1, "Jane", "Doe", "jane.doe@tempfail.test", "", "", ""};
      t.Drop("Personnel.xml", PersonnelXml({kJohn, deferred}));
      t.Drop("ScheduleNotifications.xml",
             NotificationsXml({{"P12", 1, 1, "Received by Lab", "Email",
                                "John, Roe*2; Jane, Doe*1", ""}}));
    };
    a.during = [](HostileTest& t) {
      EXPECT_TRUE(fs::exists(t.Service("Delivered_Events.txt")));
      EXPECT_NE(t.AsNeighbour("f=Service/Delivered_Events.txt; echo forged >>$f || "
                              "{ mv $f $f.old && cp $f.old $f && echo forged >>$f; }"),
                0);
    };
    a.check = [](HostileTest& t) {
      EXPECT_EQ(t.Read("Delivered_Events.txt").find("forged"), std::string::npos);
      EXPECT_FALSE(fs::exists(t.Service("Delivered_Events.txt.old")));
      EXPECT_EQ(Count(t.Read("Backups/Queue.xml"), "\r\n<Event>\n"), 1) << "it waits for Jane";
    };
  }

  // A link planted where an upload folder belongs (an earlier version left
  // Service/Uploads writable by the group): that folder alone is skipped and
  // named; every other folder and store file is used.
  {
    Attack& a = rows.emplace_back("LinkAtAnUploadFolder");
    a.before = [](HostileTest& t) {
      ASSERT_EQ(t.AsNeighbour("mkdir -m 2770 Service/Uploads && "
                              "ln -s /etc Service/Uploads/Samples"),
                0);
    };
    a.named = "/Service/Uploads/Samples/ (a link, which the service does not follow)";
  }

  return rows;
}

std::vector<std::pair<const Attack*, Layout>> Cases() {
  static const std::vector<Attack> attacks = Attacks();
  std::vector<std::pair<const Attack*, Layout>> cases;
  for (const Attack& attack : attacks)
    for (Layout layout : attack.layouts) cases.emplace_back(&attack, layout);
  return cases;
}

TEST_P(HostileTest, ServiceHoldsAndNamesTheAttack) { RunAttack(*GetParam().first); }

INSTANTIATE_TEST_SUITE_P(
    Table, HostileTest, ::testing::ValuesIn(Cases()),
    [](const ::testing::TestParamInfo<std::pair<const Attack*, Layout>>& info) {
      return std::string(info.param.first->name) +
             (info.param.second == Layout::Plain ? "_Plain" : "_Hardened");
    });

}  // namespace
}  // namespace e2e
