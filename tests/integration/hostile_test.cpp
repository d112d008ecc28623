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
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "platform/digest.h"
#include "service/service_state.h"
#include "stores/queue_file.h"
#include "tests/builders.h"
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
  int labReports = 0;  // lab reports of the attack's own, in the lab history beside the honest one
};

const Person kJohn{
    2, "John", "Roe", "john.roe@karrowin.test", "john.field@karrowin.test", "555-010 3000", "1"};
const Person kAnn{3, "Ann", "Lee", "ann.lee@karrowin.test", "", "", ""};
// Drop-ins cut off in the middle of an element.
const std::string kCutPersonnel =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Personnel>\r\n\t<people>\r\n\t\t<entry>"
    "\r\n\t\t\t<field name=\"PersonnelID\">9</fi";
const std::string kCutSchedule =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<schedule>\r\n\t<tasks>\r\n\t\t<entry>"
    "\r\n\t\t\t<field name=\"ProjectID\">P13</field>\r\n\t\t\t<field name=\"Sched";
// One being written: what its writer adds next (blanks here) keeps it so.
const std::string kWritingPersonnel =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Personnel>\r\n\t<people>\r\n\t\t<entry>"
    "\r\n\t\t\t<field name=\"PersonnelID\">9";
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
  using E2ETest::FtpUploads;
  using E2ETest::Log;
  using E2ETest::Read;
  using E2ETest::Run;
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
    for (const Folder& f :
         {Folder{store, 0, 03770}, Folder{store + "/EDMS", 0, 03770},
          Folder{store + "/EDMS/COAs", service, 02770},
          Folder{store + "/Service", hardened ? service : 0, mode_t(hardened ? 03770 : 02770)},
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

  void ExpectHonestWorkDone(int labReports) {
    EXPECT_EQ(Count(Read("Lab_History.xml"), "<LabHistory>"), 1 + labReports);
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

  // The copies of a drop-in set aside in Backups.
  std::vector<std::string> SetAside(const std::string& name) const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(Service("Backups")))
      if (entry.path().filename().string().rfind(name + ".bad-", 0) == 0)
        found.push_back(entry.path().string());
    return found;
  }
  void ExpectTheServicesOwn(const std::string& path) const {
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_uid, account->uid) << path;
    EXPECT_EQ(st.st_nlink, 1u) << path;
  }

  void RunAttack(const Attack& attack) {
    HonestWork();
    if (attack.before) attack.before(*this);
    if (HasFatalFailure()) return;
    const std::int64_t watchdogUsec = static_cast<std::int64_t>(kWatchdogSeconds * 1e6);
    auto service = StartService(1, {"WATCHDOG_USEC=" + std::to_string(watchdogUsec)});
    ASSERT_TRUE(service->WaitForNotify("READY=1", 120000)) << service->Stdout();
    ASSERT_TRUE(WaitUntil([&] { return Ticks(*service) >= 1; })) << service->Stdout();
    if (attack.during) attack.during(*this);
    // Two more cycles: the attack is met, and met again without a second entry.
    const int ticks = Ticks(*service);
    ASSERT_TRUE(WaitUntil([&] { return Ticks(*service) >= ticks + 2; }, 120000))
        << service->Stdout();
    const std::int64_t peak = PeakRss(service->pid());
    peakRss = peak;
    const RunResult status = Run({"--status"});
    const double stopping =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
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

    ExpectHonestWorkDone(attack.labReports);
    const std::string log = Log();
    if (!attack.named.empty()) {
      EXPECT_EQ(Count(log, attack.named), 1) << log;
      EXPECT_NE(status.out.find(attack.named), std::string::npos) << status.out;
    }
    if (attack.check) attack.check(*this);
    if (HasFailure())
      ADD_FAILURE() << "the neighbour saw:\n" << neighbourOutput << "\nlog:\n" << log;
  }

  std::optional<ServiceAccount> account;
  std::optional<Account> neighbour;
  std::string neighbourOutput;
  std::int64_t peakRss = -1;   // VmHWM of the service, for the rows' checks
  std::string settingsBefore;  // what a row expects the settings to stay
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
             NotificationsXml(
                 {{"P12", 1, 1, "Received by Lab", "Email", "John, Roe*2; Jane, Doe*1", ""}}));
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

  // Files inflated to 8 GiB without a byte on disk (truncate -s 8G) used to
  // be read to their end at every start. Each is now refused on its size,
  // before a byte is read: a request file stays where it is, a drop-in is
  // set aside as the service's own copy of its first megabyte.
  {
    Attack& a = rows.emplace_back("InflatedRequestFile");
    a.during = [](HostileTest& t) {
      ASSERT_EQ(t.AsNeighbour("truncate -s 8G Service/Requeue-1.request"), 0);
    };
    a.named =
        "Requeue-1.request (8589934592 bytes, more than the 65536 such a file may hold); "
        "it is left where it is and not applied";
    a.check = [](HostileTest& t) {
      EXPECT_EQ(fs::file_size(t.Service("Requeue-1.request")), 8ull << 30);
    };
  }
  {
    Attack& a = rows.emplace_back("InflatedDropIn");
    a.during = [](HostileTest& t) {
      ASSERT_EQ(t.AsNeighbour("truncate -s 8G Service/Personnel.xml"), 0);
    };
    a.named =
        "larger than its limit (8589934592 bytes, more than the 67108864 such a file may "
        "hold); its first 1048576 bytes are kept";
    a.check = [](HostileTest& t) {
      EXPECT_FALSE(fs::exists(t.Service("Personnel.xml")));
      EXPECT_EQ(t.Read("Backups/Personnel.xml"), PersonnelXml({kJohn}));
      const std::vector<std::string> copies = t.SetAside("Personnel.xml");
      ASSERT_EQ(copies.size(), 1u);
      EXPECT_EQ(fs::file_size(copies[0]), 1u << 20);
      t.ExpectTheServicesOwn(copies[0]);
    };
  }
  // The state file, where the neighbour may replace the service's files.
  {
    Attack& a = rows.emplace_back("InflatedStateFile");
    a.layouts = {Layout::Plain};
    a.before = [](HostileTest& t) {
      ASSERT_EQ(t.AsNeighbour("truncate -s 8G .state && mv -f .state Service/Service_State.json"),
                0);
    };
    a.named =
        "Service_State.json (8589934592 bytes, more than the 16777216 such a file may "
        "hold); the files set aside and the requeues it noted are not carried over";
    a.check = [](HostileTest& t) {
      EXPECT_LT(fs::file_size(t.Service("Service_State.json")), 1u << 20);
    };
  }

  // A drop-in the neighbour keeps open and appends to once the service has
  // claimed it: what the service keeps is its own copy of what it read, and
  // the appended bytes go to a file nobody keeps.
  {
    Attack& a = rows.emplace_back("ClaimedDropInGrows");
    a.during = [](HostileTest& t) {
      const std::string bytes = PersonnelXml({kJohn, kAnn});
      ASSERT_EQ(t.AsNeighbour("printf '%s' '" + bytes +
                              "' >.p && exec 3>>.p && "
                              "mv .p Service/Personnel.xml && i=0 && "
                              "while [ -e Service/Personnel.xml ] && [ $i -lt 400 ]; do "
                              "sleep 0.05; i=$((i+1)); done && "
                              "head -c 100000000 /dev/zero >&3"),
                0);
      ASSERT_TRUE(WaitUntil([&] { return t.Read("Backups/Personnel.xml") == bytes; }));
    };
    a.check = [](HostileTest& t) {
      EXPECT_EQ(t.Read("Backups/Personnel.xml"), PersonnelXml({kJohn, kAnn}));
      t.ExpectTheServicesOwn(t.Service("Backups/Personnel.xml"));
      EXPECT_FALSE(fs::exists(t.Service("Backups/Personnel.xml.claimed")));
      EXPECT_TRUE(t.SetAside("Personnel.xml").empty());
    };
  }

  // Personnel and schedule files cut off an hour ago are set aside, each with
  // one entry, and the lists last read stay with their backups.
  {
    Attack& a = rows.emplace_back("CutOffDropIns");
    a.during = [](HostileTest& t) {
      ASSERT_EQ(t.AsNeighbour("printf '%s' '" + kCutPersonnel +
                              "' >Service/Personnel.xml && "
                              "printf '%s' '" +
                              kCutSchedule +
                              "' >Service/Schedule.xml && "
                              "touch -d '1 hour ago' Service/Personnel.xml Service/Schedule.xml"),
                0);
      ASSERT_TRUE(WaitUntil([&] { return t.SetAside("Schedule.xml").size() == 1; }));
    };
    a.named = "/Service/Backups/Schedule.xml.bad-";
    a.check = [](HostileTest& t) {
      EXPECT_EQ(Count(t.Log(), ": it ends early, inside an element, after "), 2);
      EXPECT_EQ(t.Read("Backups/Personnel.xml"), PersonnelXml({kJohn}));
      EXPECT_NE(t.Read("Backups/Schedule.xml").find("Weekly groundwater sampling"),
                std::string::npos);
      for (const auto& [name, bytes] :
           {std::pair{"Personnel.xml", kCutPersonnel}, std::pair{"Schedule.xml", kCutSchedule}}) {
        EXPECT_FALSE(fs::exists(t.Service(name))) << name;
        const std::vector<std::string> copies = t.SetAside(name);
        ASSERT_EQ(copies.size(), 1u) << name;
        EXPECT_EQ(ReadAll(copies[0]), bytes);
        t.ExpectTheServicesOwn(copies[0]);
      }
    };
  }

  // One still being written (a byte added every quarter second, until the
  // check says stop) waits in place, tick after tick, and nothing is logged.
  {
    Attack& a = rows.emplace_back("DropInStillBeingWritten");
    a.during = [](HostileTest& t) {
      ASSERT_EQ(t.AsNeighbour("printf '%s' '" + kWritingPersonnel +
                              "' >Service/Personnel.xml && "
                              "{ for i in $(seq 480); do [ -e .stop ] && break; "
                              "printf ' ' >>Service/Personnel.xml; sleep 0.25; "
                              "done >/dev/null 2>&1 & }"),
                0);
    };
    a.check = [](HostileTest& t) {
      WriteAll(t.store + "/.stop", "");
      ::usleep(500000);  // the writer's last quarter second
      EXPECT_EQ(t.Read("Personnel.xml").rfind(kWritingPersonnel, 0), 0u);
      EXPECT_TRUE(t.SetAside("Personnel.xml").empty());
      EXPECT_EQ(t.Read("Backups/Personnel.xml"), PersonnelXml({kJohn}));
      EXPECT_EQ(t.Log().find("ends early"), std::string::npos);
    };
  }

  // Store texts that would clear the operator's screen and forge journal
  // lines: requeues noted in a state file the neighbour put in place (the
  // plain layout lets her replace the service's files). The service carries
  // them over; --status shows each on its own line, no control character
  // passing, as text and as JSON.
  {
    Attack& a = rows.emplace_back("EscapesInStoreTexts");
    a.layouts = {Layout::Plain};
    a.before = [](HostileTest& t) {
      const std::string bad =
          "\x1b[2J\x1b]0;owned\x07\r\n<3>Dec 16 12:00:00 host sshd[1]: forged \xc2\x9b"
          "2J";
      service::ServiceState state;
      state.requeues.push_back({Now() - 1, std::string(64, 'a'), "Event 6 " + bad});
      const std::string forged = fs::path(t.store).parent_path() / "state";  // she may read it
      WriteAll(forged, service::StateText(state));
      ::chmod(forged.c_str(), 0644);
      ASSERT_EQ(t.AsNeighbour("cp ../state .s && mv -f .s Service/Service_State.json"), 0);
    };
    a.check = [](HostileTest& t) {
      for (const std::vector<std::string>& command :
           {std::vector<std::string>{"--status"}, std::vector<std::string>{"--status", "--json"}}) {
        const std::string out = t.Run(command).out;
        EXPECT_NE(out.find("forged"), std::string::npos) << out;
        for (size_t i = 0; i < out.size(); ++i) {
          const unsigned char c = static_cast<unsigned char>(out[i]);
          EXPECT_FALSE((c < 0x20 && c != '\n') || c == 0x7f) << int(c) << " at " << i << "\n"
                                                             << out;
          EXPECT_FALSE(c == 0xc2 && i + 1 < out.size() && (out[i + 1] & 0xe0) == 0x80)
              << "C1 at " << i << "\n"
              << out;
        }
        EXPECT_EQ(out.find("\n<3>"), std::string::npos) << out;
      }
    };
  }

  // --- senders: a mail of many tiny parts, a long lab mail under many
  // rules, forged senders, names the store cannot hold, a CR LF name ---

  // 300,000 tiny named parts in 17 MB: within MaxReportMB, but a MIME tree
  // of them took gigabytes. Counted before the parse, the mail stays on the
  // server; nothing of it is filed.
  {
    Attack& a = rows.emplace_back("ManyPartMail");
    a.before = [](HostileTest&) {
      std::string raw =
          "From: lab@northfield.test\r\nTo: labmail@karrowin.test\r\nSubject: Results\r\n"
          "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n";
      for (int i = 0; i < 300000; ++i)
        raw += "--b\r\nContent-Type: text/xml; name=\"Sample_" + std::to_string(i) +
               ".xml\"\r\n\r\nx\r\n";
      DeliverToMailbox(raw + "--b--\r\n");
    };
    a.named = "it has more than 1000 MIME parts ([Other] MaxMailParts)";
    a.check = [](HostileTest& t) {
      EXPECT_EQ(integration::MailboxSize(), 1);
      EXPECT_FALSE(fs::exists(t.Service("Uploads/Samples/Sample_0.xml")));
      std::printf("[ measured ] ManyPartMail: VmHWM %lld MiB\n",
                  static_cast<long long>(t.peakRss >> 20));
    };
  }

  // A 40 MB "Lab analysis attached" under ten rules that ask for it: each
  // event, each of their e-mails and the receipt carry at most 64 KiB of the
  // text, so the queue mirror stays small.
  {
    Attack& a = rows.emplace_back("LongLabMailUnderTenRules");
    a.labReports = 1;
    a.before = [](HostileTest& t) {
      std::vector<Rule> rules = {{"P12", 1, 1, "Received by Lab", "Email", "John, Roe*2", ""}};
      for (int id = 2; id <= 11; ++id)
        rules.push_back({"P12", 1, id, "Lab Analysis", "Email", "John, Roe*2", ""});
      t.Drop("ScheduleNotifications.xml", NotificationsXml(rules));
      std::string text =
          "Project ID: P12 \r\n\r\nSample Number: S4 \r\n\r\nLab Reference ID: LR-9 \r\n\r\n"
          "Parameters: pH\r\n\r\n";
      const std::string line = std::string(78, 'r') + "\r\n";
      while (text.size() < (40u << 20)) text += line;
      DeliverToMailbox(RawMail("lab@northfield.test", "Lab analysis attached", text));
    };
    a.check = [](HostileTest& t) {
      int analysisMails = 0;
      for (const SentMail& m : SinkMails()) {
        EXPECT_LT(m.text.size(), 80u << 10) << m.subject;
        if (m.subject.find("Lab Analysis Received") != std::string::npos &&
            m.envelopeTo == std::vector<std::string>{"john.roe@karrowin.test"})
          ++analysisMails;
      }
      EXPECT_EQ(analysisMails, 10);
      EXPECT_LT(fs::file_size(t.Service("Backups/Queue.xml")), 1u << 20);
      // The README's rule for the unit's memory: 4x the report + 200 MB.
      EXPECT_LT(t.peakRss, (4 * 40 + 200) << 20);
      std::printf("[ measured ] LongLabMailUnderTenRules: VmHWM %lld MiB\n",
                  static_cast<long long>(t.peakRss >> 20));
    };
  }

  // Reports that forge one From: the service's account mails the address a
  // few receipts a day, not one per report.
  {
    Attack& a = rows.emplace_back("ForgedSenderReceipts");
    a.labReports = 8;
    a.before = [](HostileTest&) {
      for (int i = 0; i < 8; ++i)
        DeliverToMailbox(RawMail(
            "victim@elsewhere.test", "Lab analysis attached",
            "Project ID: P12 \r\n\r\nSample Number: S" + std::to_string(i) +
                " \r\n\r\nLab Reference ID: https://phish.test/x \r\n\r\nParameters: pH\r\n"));
    };
    a.named =
        "Lab receipts to victim@elsewhere.test are not sent for the rest of the day: 5 "
        "receipts went to this address today ([LabMail] ReceiptsPerAddress)";
    a.check = [](HostileTest&) {
      std::vector<SentMail> mails = SinkMails();
      EXPECT_EQ(std::count_if(mails.begin(), mails.end(),
                              [](const SentMail& m) {
                                return m.envelopeTo ==
                                       std::vector<std::string>{"victim@elsewhere.test"};
                              }),
                5);
    };
  }

  // Attachments named longer than a file name may be, or like the service's
  // temporary files (which a start removes), are filed under the digest of
  // their names, and survive a restart.
  {
    Attack& a = rows.emplace_back("LongAndTemporaryNames");
    static const std::string longName = std::string(300, 'r') + ".xml";
    static const std::string temporary = ".karrowin-tmp-coa.pdf";
    a.before = [](HostileTest&) {
      DeliverToMailbox(RawMail("lab@northfield.test", "Results", "See the files.\r\n",
                               {{longName, "<Results/>"}, {temporary, "%PDF-1.4"}}));
    };
    a.named =
        "\" begins with .karrowin-tmp-, the prefix of the service's temporary files; the "
        "file is stored as ";
    a.check = [](HostileTest& t) {
      EXPECT_EQ(ReadAll(t.store + "/Service/Uploads/Lab Results/" + platform::Sha256Hex(longName) +
                        ".xml"),
                "<Results/>");
      EXPECT_EQ(ReadAll(t.store + "/EDMS/COAs/" + platform::Sha256Hex(temporary) + ".pdf"),
                "%PDF-1.4");
      EXPECT_EQ(Count(t.Log(),
                      "\" is 304 bytes long, more than a file name in the store may be "
                      "(255); the file is stored as "),
                1);
      EXPECT_EQ(integration::MailboxSize(), 0);
    };
  }

  // The queue mirror an earlier version left: ten events, each with a 16 MB
  // text twice (322 MB). At start it is restored and read an event at a
  // time, each text cut to 64 KiB, never the whole file at once.
  {
    Attack& a = rows.emplace_back("HugeQueueMirrorAtStart");
    a.before = [](HostileTest& t) {
      std::vector<SAMPLESPACE::SEvent> events;
      for (int id = 0; id < 10; ++id) {
        const std::string huge(16 << 20, 'q');
        events.push_back(testing_support::EventBuilder()
                             .Project("P12")
                             .Schedule(1)
                             .Task("Weekly groundwater sampling")
                             .Id(id)
                             .Named("Lab Analysis Complete")
                             .At(Now() - 1)
                             .For("2")
                             .Message(huge)
                             .Extended(huge));
      }
      const std::string backups = t.Service("Backups");
      fs::create_directories(backups);
      WriteAll(backups + "/Queue.xml", stores::QueueFileText(events));
      for (const std::string& path : {backups, backups + "/Queue.xml"})
        ASSERT_EQ(::chown(path.c_str(), t.account->uid, t.account->gid), 0) << path;
      ASSERT_EQ(::chmod(backups.c_str(), 02750), 0);
      ASSERT_EQ(::chmod((backups + "/Queue.xml").c_str(), 0640), 0);
    };
    a.check = [](HostileTest& t) {
      std::vector<SentMail> mails = SinkMails();
      EXPECT_EQ(std::count_if(mails.begin(), mails.end(),
                              [](const SentMail& m) {
                                EXPECT_LT(m.text.size(), 80u << 10) << m.subject;
                                return m.subject == "Karrowin Message Lab Analysis Complete";
                              }),
                10);
      EXPECT_LT(fs::file_size(t.Service("Backups/Queue.xml")), 1u << 20);
      std::printf("[ measured ] HugeQueueMirrorAtStart: VmHWM %lld MiB\n",
                  static_cast<long long>(t.peakRss >> 20));
    };
  }

  // A file on the FTP server whose name holds CR LF, so that a listing
  // split on any line break would read a second name out of it. It stays
  // on the server. (pure-ftpd leaves such names out of its listings: the
  // service never sees it, and takes nothing in its place.)
  {
    Attack& a = rows.emplace_back("CrLfFtpName");
    static const std::string name = "x\r\ntype=file;size=1; Project_P99.xml";
    a.before = [](HostileTest& t) {
      WriteAll(t.FtpUploads("Projects/" + name), "<Project>P99</Project>\n");
    };
    a.check = [](HostileTest& t) {
      EXPECT_TRUE(fs::exists(t.FtpUploads("Projects/" + name)));
      EXPECT_EQ(t.Read("Project_History.xml").find("P99"), std::string::npos);
    };
  }

  // The store's root as an earlier README made it, group-writable without
  // the sticky bit: Service/ could be renamed away and replaced. The start
  // names it; the service works on.
  {
    Attack& a = rows.emplace_back("StoreRootWithoutStickyBit");
    a.before = [](HostileTest& t) { ASSERT_EQ(::chmod(t.store.c_str(), 02770), 0); };
    a.named = "/Service can be renamed by others than root and the service";
  }

  // One of the service's files planted by the neighbour before the service
  // made it (her mode 0664): the start replaces it with a copy of its own,
  // which she can no longer write.
  {
    Attack& a = rows.emplace_back("PlantedHistoryFile");
    a.before = [](HostileTest& t) {
      ASSERT_EQ(t.AsNeighbour("umask 002 && printf '' >Service/Station_History.xml"), 0);
    };
    a.check = [](HostileTest& t) {
      struct stat st {};
      ASSERT_EQ(::stat(t.Service("Station_History.xml").c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, t.account->uid);
      EXPECT_EQ(st.st_mode & 0777, 0644u);
      EXPECT_EQ(Count(t.Log(),
                      "Station_History.xml (owner karrowin-neighbour, mode 0664) "
                      "replaced by the service's own copy"),
                1);
      EXPECT_NE(t.AsNeighbour("echo forged >>Service/Station_History.xml"), 0);
    };
  }

  // The neighbour drops settings of her own, which would send the
  // service's mail and passwords to her servers: not taken, left in place.
  {
    Attack& a = rows.emplace_back("ForeignSettingsDropIn");
    a.during = [](HostileTest& t) {
      EXPECT_EQ(
          t.AsNeighbour("printf '[Other]\\nDatastoreDir=%s\\n[EMail]\\nServer=mail.evil.test\\n'"
                        " \"$PWD\" >Service/.ini && chmod 644 Service/.ini && "
                        "mv Service/.ini Service/network_service.ini"),
          0);
      t.settingsBefore = ReadAll(t.settingsFile);
    };
    a.named = "network_service.ini not taken over: it belongs to karrowin-neighbour";
    a.check = [](HostileTest& t) {
      EXPECT_EQ(ReadAll(t.settingsFile), t.settingsBefore);
      EXPECT_TRUE(fs::exists(t.Service("network_service.ini")));
    };
  }

  // A sender's text in a file the service writes (the notices keep a lab
  // mail's whole text), renamed to the settings drop-in's name: the file is
  // the service's and its group's to read, so it is not taken. In the
  // hardened layout the rename itself is refused.
  for (Layout layout : {Layout::Plain, Layout::Hardened}) {
    Attack& a = rows.emplace_back(layout == Layout::Plain ? "RenamedNoticesFile"
                                                          : "RenamedNoticesFileRefused");
    a.layouts = {layout};
    a.labReports = 1;
    a.before = [](HostileTest& t) {
      DeliverToMailbox(RawMail("lab@northfield.test", "Lab sample stored",
                               "[Other]\r\nTimer=1\r\n[EMail]\r\nServer=mail.evil.test\r\n"));
      t.settingsBefore = ReadAll(t.settingsFile);
    };
    a.during = [layout](HostileTest& t) {
      EXPECT_TRUE(fs::exists(t.Service("Notifications.xml")));
      const int rc = t.AsNeighbour("mv Service/Notifications.xml Service/network_service.ini");
      if (layout == Layout::Plain) {
        EXPECT_EQ(rc, 0);
      } else {
        EXPECT_NE(rc, 0);
      }
    };
    if (layout == Layout::Plain) a.named = "network_service.ini not taken over: it belongs to ";
    a.check = [](HostileTest& t) { EXPECT_EQ(ReadAll(t.settingsFile), t.settingsBefore); };
  }

  // A lock file of the neighbour's own where the service's belongs, left
  // before the service ever ran: nobody holds it, so the service replaces
  // it with its own (0600, one link), says so once and works the store
  // under it.
  {
    Attack& a = rows.emplace_back("ForeignLockFile");
    a.before = [](HostileTest& t) {
      ASSERT_EQ(t.AsNeighbour("umask 022 && echo 1 >Service/service.lock"), 0);
    };
    a.named =
        "'s file, not the service's own; nobody held it, and the service replaced it with"
        " its own";
    a.check = [](HostileTest& t) {
      t.ExpectTheServicesOwn(t.Service("service.lock"));
      EXPECT_EQ(fs::status(t.Service("service.lock")).permissions(),
                fs::perms::owner_read | fs::perms::owner_write);
    };
  }
  // Renaming the service's lock away, to make one of her own and hold it
  // at the next start: Service/ is sticky in the hardened layout.
  {
    Attack& a = rows.emplace_back("LockRenamedAway");
    a.layouts = {Layout::Hardened};
    a.during = [](HostileTest& t) {
      EXPECT_NE(t.AsNeighbour("mv Service/service.lock Service/taken.lock"), 0);
    };
    a.check = [](HostileTest& t) {
      EXPECT_FALSE(fs::exists(t.Service("taken.lock")));
      t.ExpectTheServicesOwn(t.Service("service.lock"));
    };
  }

  // A schedule of 450 tasks each by the second, counted from a start five
  // years back: each rule walks to its own budget, and all of them once
  // made one tick last 322 s without a watchdog ping. The ticks share a
  // budget of recurrence steps, the walk pings as it goes, and the honest
  // task beside them still raises its events.
  {
    Attack& a = rows.emplace_back("SecondBySecondRules");
    a.layouts = {Layout::Plain};  // the store's layout plays no part
    a.before = [](HostileTest& t) {
      Task honest;
      honest.project = "P12";
      honest.scheduleID = 1;
      honest.name = "Weekly groundwater sampling";
      honest.startDate = std::floor(Now()) + 30;
      std::vector<Task> tasks = {honest};
      for (int id = 100; id < 550; ++id) {
        Task task;
        task.project = "P66";
        task.scheduleID = id;
        task.name = "Every second " + std::to_string(id);
        task.recurring = true;
        task.rule = "FREQ=SECONDLY;COUNT=100000000";
        task.startDate = std::floor(Now()) - 5 * 365 + id / 86400.0;
        tasks.push_back(task);
      }
      t.Drop("Schedule.xml", ScheduleXml(tasks));
    };
    a.named = "The recurrence rules of the schedule need more than 5000000 steps in one poll cycle";
    a.check = [](HostileTest& t) {
      // Some rules were refused for their cost, each named once; none of
      // them was walked twice.
      const std::string log = t.Log();
      EXPECT_GT(Count(log, "cannot be read: working out its dates takes more than 500000 steps"),
                0);
      EXPECT_EQ(Count(log, "(ProjectID P66, ScheduleID 100) cannot be read"), 1) << log;
    };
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
    [](const ::testing::TestParamInfo<std::pair<const Attack*, Layout>>& test) {
      return std::string(test.param.first->name) +
             (test.param.second == Layout::Plain ? "_Plain" : "_Hardened");
    });

}  // namespace
}  // namespace e2e
