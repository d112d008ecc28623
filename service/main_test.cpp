// Runs the built NetworkDataService binary the way an operator or systemd does.

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "datafolder/data_folder.h"
#include "datafolder/log.h"
#include "platform/datetime.h"
#include "stores/delivery_ledger.h"
#include "stores/intake_journal.h"
#include "stores/queue_file.h"
#include "tests/test_support.h"

extern char** environ;

namespace {

using testing_support::ReadAll;
using testing_support::TempDir;
using testing_support::WriteAll;

struct RunResult {
  int exitCode;
  std::string out;
};

// Runs the binary with `args` and the extra environment, collecting stdout
// and stderr, or stderr alone. A binary that does not end is stopped.
RunResult RunBinary(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                    bool stderrOnly = false) {
  std::string command;
  for (const std::string& e : env) command += e + " ";
  command += "timeout 60 " + testing_support::ReachableBinary();
  for (const std::string& a : args) command += " '" + a + "'";
  command += stderrOnly ? " 2>&1 >/dev/null" : " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
  std::vector<std::string> all = {testing_support::ReachableBinary()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
  envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

class BinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = dir / "store";
    ::mkdir(store.c_str(), 0755);
    settings = datafolder::SettingsFilePath(dir.path());
    WriteAll(settings, "[Other]\nDatastoreDir=" + store + "\nTimer=60\n");
    ::chmod(settings.c_str(), 0600);
  }
  std::string Log() const { return ReadAll(datafolder::LogFilePath(dir.path())); }

  TempDir dir;
  std::string store, settings;
};

// A start and a stop with no server configured: both checks fail.
const std::regex kNoServersLog(
    "<\\?xml version=\"1.0\" encoding=\"UTF-8\"\\?>\n"
    "\r\n<Service> Karrowin 4.00 Network Data Manager Service started, "
    "Date: \\d\\d/\\d\\d/\\d\\d Time: \\d\\d:\\d\\d:\\d\\d</Service>\n"
    "\r\n<pop> Can not connect to Pop server, Date: \\S+ Time: \\S+</pop>\n"
    "\r\n<ftp> Can not connect to FTP server, Date: \\S+ Time: \\S+</ftp>\n"
    "\r\n<Service> Service stopped, Date: \\S+ Time: \\S+</Service>\n");

TEST_F(BinaryTest, OnceLaysOutTheStoreAndWritesTheLog) {
  RunResult run = RunBinary({"--once", "--appdata", dir.path()}, {"LC_ALL=C"});
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const char decl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  for (const char* name : {"Notification_History.xml", "Lab_History.xml", "Sample_History.xml",
                           "Station_History.xml", "Borehole_History.xml", "Project_History.xml"})
    EXPECT_EQ(ReadAll(store + "/Service/" + name), decl);
  for (const char* folder : {"Backups", "Uploads/Lab Results", "Uploads/Samples",
                             "Uploads/Projects", "Uploads/Stations", "Uploads/Boreholes"}) {
    struct stat st {};
    EXPECT_EQ(::stat((store + "/Service/" + folder).c_str(), &st), 0) << folder;
  }
  EXPECT_TRUE(std::regex_match(Log(), kNoServersLog)) << Log();
}

// Failure entries reach stderr: with the journal's priority prefix when
// stderr is the stream JOURNAL_STREAM names, in words otherwise; stdout's
// summary counts them, and a server left unnamed is no failure at all.
TEST_F(BinaryTest, FailuresAreToldOnStderrWithTheJournalsPriorityWhenItIsTheJournal) {
  WriteAll(settings,
           "[Other]\nDatastoreDir=" + store + "\nTimer=60\n[LabMail]\nServer=127.0.0.1\nPort=1\n");
  const std::string err = dir / "stderr";
  WriteAll(err, "");
  struct stat st {};
  ASSERT_EQ(::stat(err.c_str(), &st), 0);
  const std::string own = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  const std::string other = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino + 1);
  struct Case {
    std::string journalStream;
    const char* warning;  // how each of the two entries of the outage begins
  } cases[] = {{own, "<4>pop: "}, {other, "warning: pop: "}, {"", "warning: pop: "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.journalStream);
    WriteAll(err, "");
    const std::string command = "JOURNAL_STREAM='" + c.journalStream + "' LC_ALL=C timeout 60 " +
                                testing_support::ReachableBinary() + " --once --appdata '" +
                                dir.path() + "' 2>>'" + err + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0) << out << ReadAll(err);
    EXPECT_NE(out.find(", 1 failures\n"), std::string::npos) << out;
    const std::string told = ReadAll(err);
    EXPECT_EQ(testing_support::Count(told, std::string("\n") + c.warning), 1) << told;
    EXPECT_EQ(told.rfind(std::string(c.warning) + "Can not connect to Pop server\n", 0), 0u)
        << told;
    EXPECT_NE(told.find(std::string("\n") + c.warning + "Pop server 127.0.0.1:1 does not answer ("),
              std::string::npos)
        << told;
    EXPECT_EQ(told.find("FTP"), std::string::npos) << "an FTP server left unnamed is no failure\n"
                                                   << told;
  }
}

// Without settings, or without a store, the binary does not start in either
// mode: exit 1, the reason on stderr, the fresh log holding it alone.
// --check-config finds the same problem.
TEST_F(BinaryTest, AStartWithoutSettingsOrStoreIsRefused) {
  struct Case {
    const char* name;
    const char* settings;  // null: no settings file
    std::string entry;     // the log after the declaration line, as a pattern
  };
  const Case cases[] = {
      {"no settings file", nullptr,
       "\r\n<error> Unable to read preferences file " + settings + "</error>\n"},
      {"empty DatastoreDir", "[Other]\nDatastoreDir=\nTimer=60\n",
       "\r\n<error> No data store: \\[Other\\] DatastoreDir is empty in " + settings +
           ", Date: \\S+ Time: \\S+</error>\n"},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"--once", "--period-seconds"}) {
      SCOPED_TRACE(std::string(c.name) + " " + mode);
      if (c.settings)
        WriteAll(settings, c.settings);
      else
        ::unlink(settings.c_str());
      std::vector<std::string> args = {"--appdata", dir.path(), mode};
      if (std::string(mode) == "--period-seconds") args.push_back("1");  // service mode
      RunResult run = RunBinary(args, {"LC_ALL=C"}, /*stderrOnly=*/true);
      EXPECT_EQ(run.exitCode, 1) << run.out;
      EXPECT_NE(run.out.find("NetworkDataService: start failed: "), std::string::npos) << run.out;
      EXPECT_NE(run.out.find(settings), std::string::npos) << run.out;
      EXPECT_TRUE(std::regex_match(
          Log(), std::regex("<\\?xml version=\"1.0\" encoding=\"UTF-8\"\\?>\n" + c.entry)))
          << Log();
    }
    RunResult check = RunBinary({"--check-config", "--appdata", dir.path()});
    EXPECT_EQ(check.exitCode, 3) << check.out;
  }
}

// The settings hold the passwords: a file others can read is warned about
// on stderr and by --check-config, and the log keeps to its own entries.
// Every file of a folder tree with its bytes and modification time.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    files[path] =
        entry.is_regular_file()
            ? ReadAll(path) + std::to_string(entry.last_write_time().time_since_epoch().count())
            : "";
  }
  return files;
}

// --status reads the store and writes nothing in it; a monitoring account
// that may not read the settings names the store itself.
TEST_F(BinaryTest, StatusReadsTheStoreAndWritesNothing) {
  ASSERT_EQ(RunBinary({"--once", "--appdata", dir.path()}).exitCode, 0);
  const auto before = Snapshot(dir.path());
  RunResult run = RunBinary({"--status", "--appdata", dir.path()});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("events waiting: 0"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("nothing needs a person"), std::string::npos) << run.out;
  run = RunBinary({"--status", "--json", "--appdata", dir.path()});
  EXPECT_EQ(nlohmann::json::parse(run.out)["exitCode"], 0) << run.out;
  EXPECT_EQ(Snapshot(dir.path()), before);

  ::chmod(dir.path().c_str(), 0711);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(store))
    ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
  ::chmod(store.c_str(), 0755);
  const std::string failure = testing_support::AsUnprivileged([&]() -> std::string {
    RunResult monitor = RunBinary({"--status", "--datastore", store});
    if (monitor.exitCode != 0) return "--datastore: " + monitor.out;
    return "";
  });
  EXPECT_EQ(failure, "");
  if (::geteuid() == 0) {
    const std::string refused = testing_support::AsUnprivileged([&]() -> std::string {
      RunResult monitor = RunBinary({"--status", "--appdata", dir.path()});
      if (monitor.exitCode != 3 || monitor.out.find("--datastore") == std::string::npos)
        return "without the settings: " + std::to_string(monitor.exitCode) + " " + monitor.out;
      return "";
    });
    EXPECT_EQ(refused, "");
  }
  EXPECT_EQ(RunBinary({"--status", "--datastore", dir / "nowhere"}).exitCode, 3);
  for (const std::vector<std::string>& usage : {std::vector<std::string>{"--json"},
                                                {"--once", "--datastore", store},
                                                {"--status", "--once"}})
    EXPECT_EQ(RunBinary(usage).exitCode, 2) << usage[0];
}

// The exit codes of --status, run as an operator or a monitoring check
// does: 0 nothing needs a person, 1 something does, 2 a bad command line,
// 3 the status cannot be read; the reason of a 3 on stderr with what to do.
TEST_F(BinaryTest, StatusExitCodesSayWhatTheyMean) {
  ASSERT_EQ(RunBinary({"--once", "--appdata", dir.path()}).exitCode, 0);
  const std::string stateFile = store + "/Service/Service_State.json";
  const std::string sound = ReadAll(stateFile);
  auto withProblem = [&](const std::string& key, const std::string& text) {
    nlohmann::json j = nlohmann::json::parse(sound);
    j["problems"].push_back({{"key", key}, {"category", "error"}, {"text", text}});
    WriteAll(stateFile, j.dump());
  };
  ::chmod(dir.path().c_str(), 0711);
  struct Case {
    const char* name;
    std::function<void()> prepare;
    bool asUnprivileged;
    std::vector<std::string> args;
    int exitCode;
    std::string shown;  // on stdout and stderr
  };
  const std::vector<std::string> status = {"--status", "--appdata", dir.path()};
  const std::vector<std::string> monitor = {"--status", "--datastore", store};
  const Case cases[] = {
      {"a sound store", [] {}, false, status, 0, "nothing needs a person"},
      {"a drop-in the service may not read",
       [&] {
         withProblem("read:" + store + "/Service/Schedule.xml",
                     "Cannot read it (Permission denied)");
       },
       false, status, 1,
       "NEEDS A PERSON:\n  Cannot read it (Permission denied); the service's account lacks a "
       "permission"},
      {"a note alone", [&] { withProblem("torn-tail:" + store + "/x.xml", "x.xml mended"); }, false,
       status, 0, "nothing needs a person"},
      {"as JSON",
       [&] { withProblem("mail-route", "E-mail cannot be sent"); },
       false,
       {"--status", "--json", "--appdata", dir.path()},
       1,
       "\"exitCode\": 1"},
      {"no state file", [&] { ::unlink(stateFile.c_str()); }, false, status, 3,
       "NetworkDataService: status cannot be read: no state file " + stateFile +
           ": the service has not run on this store yet"},
      {"a monitoring account in a store it may not enter", [&] { ::chmod(store.c_str(), 0700); },
       true, monitor, 3,
       "NetworkDataService: status cannot be read: permission denied reading the data store " +
           store + ": an account that reads the status must be a member of the store's group ("},
      {"a group member without the settings", [] {}, true, status, 3,
       "NetworkDataService: status cannot be read: permission denied reading the settings file " +
           settings + ": run --status as the service's user"},
      {"a bad command line",
       [] {},
       false,
       {"--status", "--bogus"},
       2,
       "NetworkDataService: unknown option '--bogus'\nTry 'NetworkDataService --help'.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(stateFile, sound);
    ::chmod(store.c_str(), 0755);
    c.prepare();
    if (c.asUnprivileged && ::geteuid() != 0) continue;  // the owner reads it all
    auto check = [&]() -> std::string {
      const RunResult run = RunBinary(c.args);
      if (run.exitCode != c.exitCode || run.out.find(c.shown) == std::string::npos)
        return "exit " + std::to_string(run.exitCode) + ": " + run.out;
      return "";
    };
    EXPECT_EQ(c.asUnprivileged ? testing_support::AsUnprivileged(check) : check(), "");
  }
  // The service's account cannot write the folder it owns: no state file
  // tells that, exit 1. Only root can give the folder to another account.
  if (::geteuid() != 0) return;
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  ::unlink(stateFile.c_str());
  const std::string service = store + "/Service";
  ASSERT_EQ(::chown(service.c_str(), nobody->pw_uid, static_cast<gid_t>(-1)), 0);
  ::chmod(service.c_str(), 0555);
  RunResult run = RunBinary(status);
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_NE(run.out.find("the service's account nobody cannot write " + service +
                         " (owner nobody, group "),
            std::string::npos)
      << run.out;
  ::chmod(service.c_str(), 0755);
}

// --status shows the period the service runs with, the command line's
// included, and the SMTP server beside the intake servers.
TEST_F(BinaryTest, StatusShowsThePeriodInUseAndTheSmtpServer) {
  RunResult run = RunBinary({"--once", "--appdata", dir.path()});
  ASSERT_EQ(run.exitCode, 0) << run.out;
  run = RunBinary({"--status", "--appdata", dir.path()});
  EXPECT_NE(run.out.find("timer:        every 3600 s\n"), std::string::npos) << run.out;
  EXPECT_NE(
      run.out.find("servers:      POP3 not configured, FTP not configured, SMTP not configured\n"),
      std::string::npos)
      << run.out;
  WriteAll(settings,
           "[Other]\nDatastoreDir=" + store + "\nTimer=60\n[EMail]\nServer=127.0.0.1\nPort=1\n");
  run = RunBinary({"--once", "--period-seconds", "7", "--appdata", dir.path()});
  ASSERT_EQ(run.exitCode, 0) << run.out;
  run = RunBinary({"--status", "--appdata", dir.path()});
  EXPECT_NE(run.out.find("timer:        every 7 s\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(", SMTP configured\n"), std::string::npos) << run.out;
}

SAMPLESPACE::SEvent Letter(int id) {
  SAMPLESPACE::SEvent e;
  e.ProjectID = "P1";
  e.EventID = id;
  e.Event = "Sample Required";
  e.NotifyDate = 46000;
  e.Method = "Email";
  e.Personnel = "5";
  return e;
}

// With no service running, --requeue takes the store's lock and hands the
// letters named to the next start in Queue.xml; --status then shows them
// waiting and the requeue done.
TEST_F(BinaryTest, RequeueWithTheServiceStoppedPutsBackTheNamedLetters) {
  ASSERT_EQ(RunBinary({"--once", "--appdata", dir.path()}).exitCode, 0);
  const std::string letters = store + "/Service/Backups/DeadLetters.xml";
  WriteAll(letters, datafolder::kXmlDeclaration +
                        stores::DeadLetterText(Letter(1), {"550", 5, ""}) +
                        stores::DeadLetterText(Letter(2), {"550", 5, ""}));
  const std::string first = stores::ShortDigest(stores::EventDigest(Letter(1)));
  RunResult run = RunBinary({"--appdata", dir.path(), "--requeue", first});
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("requeued " + first), std::string::npos) << run.out;
  EXPECT_NE(ReadAll(store + "/Service/Queue.xml").find("<EventID>1</EventID>"), std::string::npos);
  EXPECT_EQ(ReadAll(letters).find("<EventID>1</EventID>"), std::string::npos);
  EXPECT_NE(ReadAll(letters).find("<EventID>2</EventID>"), std::string::npos);
  run = RunBinary({"--status", "--appdata", dir.path()});
  EXPECT_NE(run.out.find("events waiting: 1"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("requeues done: 1"), std::string::npos) << run.out;
  EXPECT_EQ(Log().find("requeue"), std::string::npos) << Log();
  run = RunBinary({"--appdata", dir.path(), "--requeue"});  // all that are left
  EXPECT_NE(run.out.find("requeued "), std::string::npos) << run.out;
  EXPECT_EQ(ReadAll(letters), datafolder::kXmlDeclaration);
  EXPECT_NE(RunBinary({"--appdata", dir.path(), "--requeue"}).out.find("no dead letter"),
            std::string::npos);
}

// A digest that matches no dead letter is named on stderr and nothing is
// asked for it: exit 1 when none of those named matched.
TEST_F(BinaryTest, RequeueNamesTheDigestsThatMatchNoDeadLetter) {
  ASSERT_EQ(RunBinary({"--once", "--appdata", dir.path()}).exitCode, 0);
  const std::string letters = store + "/Service/Backups/DeadLetters.xml";
  WriteAll(letters,
           datafolder::kXmlDeclaration + stores::DeadLetterText(Letter(1), {"550", 5, ""}));
  const std::string first = stores::ShortDigest(stores::EventDigest(Letter(1)));
  struct Case {
    std::vector<std::string> names;
    int exitCode;
    std::vector<std::string> named;  // on stderr
    bool putBack;
  } cases[] = {
      {{"deadbeef0000"}, 1, {"'deadbeef0000'"}, false},
      {{"x y"}, 1, {"'x y'"}, false},
      {{"deadbeef0000", "x y"}, 1, {"'deadbeef0000'", "'x y'"}, false},
      {{"deadbeef0000", first}, 0, {"'deadbeef0000'"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.back());
    std::vector<std::string> args = {"--appdata", dir.path(), "--requeue"};
    args.insert(args.end(), c.names.begin(), c.names.end());
    const RunResult run = RunBinary(args, {}, /*stderrOnly=*/true);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
    for (const std::string& name : c.named)
      EXPECT_NE(run.out.find("no dead letter has the digest " + name), std::string::npos)
          << run.out;
    EXPECT_EQ(ReadAll(letters).find("<EventID>1</EventID>") == std::string::npos, c.putBack);
    EXPECT_EQ(testing_support::IsFile(store + "/Service/Queue.xml"), c.putBack);
  }
}

// A running service holds the lock: --requeue leaves a request that its
// next tick applies.
TEST_F(BinaryTest, RequeueWithTheServiceRunningLeavesARequestForTheNextTick) {
  ASSERT_EQ(RunBinary({"--once", "--appdata", dir.path()}).exitCode, 0);
  const std::string letters = store + "/Service/Backups/DeadLetters.xml";
  WriteAll(letters,
           datafolder::kXmlDeclaration + stores::DeadLetterText(Letter(1), {"550", 5, ""}));
  ::unlink(datafolder::LogFilePath(dir.path()).c_str());  // --once's, which a start replaces
  pid_t pid = Spawn({"--appdata", dir.path(), "--period-seconds", "1"}, {});
  ASSERT_GT(pid, 0);
  // Until the service holds the lock, --requeue would do the work itself.
  for (int i = 0; i < 600 && Log().find("Can not connect to FTP") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  RunResult run = RunBinary({"--appdata", dir.path(), "--requeue"});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("the running service puts them back"), std::string::npos) << run.out;
  for (int i = 0; i < 600 && ReadAll(letters).find("<Event>") != std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ReadAll(letters), datafolder::kXmlDeclaration);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Put back and dispatched (to no one the empty personnel list knows).
  run = RunBinary({"--status", "--appdata", dir.path()});
  EXPECT_NE(run.out.find("requeues done: 1"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("dead letters: 0"), std::string::npos) << run.out;
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(store + "/Service"))
    if (e.path().filename().string().rfind("Requeue-", 0) == 0) left.push_back(e.path());
  EXPECT_TRUE(left.empty());
}

TEST_F(BinaryTest, ReadableSettingsAreWarnedAboutOnStderrNotInTheLog) {
  EXPECT_EQ(RunBinary({"--check-config", "--appdata", dir.path()}).exitCode, 0);
  ::chmod(settings.c_str(), 0644);
  RunResult run = RunBinary({"--once", "--appdata", dir.path()}, {"LC_ALL=C"}, true);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("warning: the settings file " + settings + " can be read by other users"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(std::regex_match(Log(), kNoServersLog)) << Log();
  RunResult check = RunBinary({"--check-config", "--appdata", dir.path()});
  EXPECT_EQ(check.exitCode, 3) << check.out;
  EXPECT_NE(check.out.find("PROBLEM: can be read by other users"), std::string::npos) << check.out;
}

TEST_F(BinaryTest, TheEnvironmentNamesTheAppDataFolderUnlessTheOptionDoes) {
  RunResult run = RunBinary({"--once"}, {"KARROWIN_APPDATA=" + dir.path()});
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(Log().find("Service stopped"), std::string::npos);
}

TEST_F(BinaryTest, CheckConfigMasksSecretsAndReportsProblems) {
  WriteAll(settings, "[Other]\nDatastoreDir=" + store +
                         "\n[EMail]\nServer=127.0.0.1\nPort=1\nPassword=Sup3rSecret\n"
                         "[SMS]\nApiSecret=gw-secret\n");
  RunResult run = RunBinary({"--check-config", "--appdata", dir.path()});
  EXPECT_EQ(run.exitCode, 3) << run.out;
  EXPECT_EQ(run.out.find("Sup3rSecret"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("gw-secret"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[EMail] Password = ********"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("SMTP"), std::string::npos);
}

TEST_F(BinaryTest, CheckConfigRefusesAnswersToSendersWhenAnySenderIsAllowed) {
  const std::string base = ReadAll(settings);
  WriteAll(settings, base + "[LabMail]\nReplyOnProblem=1\n");
  RunResult run = RunBinary({"--check-config", "--appdata", dir.path()});
  EXPECT_EQ(run.exitCode, 3) << run.out;
  EXPECT_NE(run.out.find("[LabMail] ReplyOnProblem=1 needs [LabMail] AllowedSenders"),
            std::string::npos)
      << run.out;
  WriteAll(settings, base + "[LabMail]\nReplyOnProblem=1\nAllowedSenders=@lab.test\n");
  run = RunBinary({"--check-config", "--appdata", dir.path()});
  EXPECT_EQ(run.exitCode, 0) << run.out;
}

// --reports reads the journal of the store the settings or --datastore name,
// and writes nothing.
TEST_F(BinaryTest, ReportsListTheJournalAsATableOrJson) {
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  const double today = platform::DateTimeFromUnix(now, 0);
  stores::JournalRecord old, spam;
  old.time = today - 10;
  old.source = spam.source = stores::source::kMail;
  old.from = spam.from = "lab@lab.test";
  old.subject = "Lab sample received";
  old.outcome = stores::outcome::kHandled;
  spam.time = today;
  spam.subject = "Hello there";
  spam.outcome = stores::outcome::kUnrecognised;
  std::filesystem::create_directories(store + "/Service/Journal");
  WriteAll(stores::JournalMonthFile(store, old.time), stores::JournalLine(old));
  const std::string month = stores::JournalMonthFile(store, spam.time);
  WriteAll(month, (month == stores::JournalMonthFile(store, old.time) ? ReadAll(month) : "") +
                      stores::JournalLine(spam));
  const auto before = std::filesystem::last_write_time(month);

  RunResult run = RunBinary({"--reports", "--datastore", store});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("Hello there"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("recognised by no handler"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Lab sample received"), std::string::npos) << run.out;  // 10 days ago
  run = RunBinary({"--reports", "--days", "30", "--json", "--appdata", dir.path()});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  const nlohmann::json j = nlohmann::json::parse(run.out);
  ASSERT_EQ(j["reports"].size(), 2u) << run.out;
  EXPECT_EQ(j["reports"][0]["subject"], "Lab sample received");
  EXPECT_EQ(j["reports"][1]["outcome"], "recognised by no handler");
  EXPECT_EQ(std::filesystem::last_write_time(month), before);
}

// A bad command line gets what is wrong and where the help is, on stderr
// alone, exit 2; the help and the version go to stdout.
TEST_F(BinaryTest, UsageHelpAndVersion) {
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--bogus"}, {"--once", "--check-config"}}) {
    RunResult run = RunBinary(bad, {}, /*stderrOnly=*/true);
    EXPECT_EQ(run.exitCode, 2) << bad[0];
    EXPECT_TRUE(std::regex_match(run.out, std::regex("NetworkDataService: [^\n]+\n"
                                                     "Try 'NetworkDataService --help'.\n")))
        << run.out;
  }
  EXPECT_EQ(RunBinary({"--bogus"}, {}, true).out,
            "NetworkDataService: unknown option '--bogus'\nTry 'NetworkDataService --help'.\n");
  for (const char* help : {"--help", "-h"}) {
    RunResult run = RunBinary({help});
    EXPECT_EQ(run.exitCode, 0) << help;
    EXPECT_NE(run.out.find("Exit codes"), std::string::npos) << help;
    EXPECT_EQ(RunBinary({help}, {}, true).out, "") << help;
  }
  for (const char* version : {"--version", "-V"}) {
    RunResult run = RunBinary({version});
    EXPECT_EQ(run.exitCode, 0) << version;
    EXPECT_EQ(run.out.rfind("NetworkDataService (Karrowin 4 Data Manager) ", 0), 0u) << run.out;
  }
}

// Runs as a service under a pretend systemd: the test's own datagram socket
// is NOTIFY_SOCKET. READY=1 comes after the first tick; SIGTERM while waiting
// for the next tick stops it at once, without waiting for the next tick,
// with the stop entry logged.
TEST_F(BinaryTest, ServiceModeNotifiesAndStopsOnSigterm) {
  std::string socketPath = dir / "notify.sock";
  int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  timeval timeout{10, 0};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

  pid_t pid = Spawn({"--appdata", dir.path()}, {"NOTIFY_SOCKET=" + socketPath});
  ASSERT_GT(pid, 0);
  char buffer[512];
  ssize_t n = ::recv(sock, buffer, sizeof buffer - 1, 0);
  ASSERT_GT(n, 0);
  std::string ready(buffer, static_cast<size_t>(n));
  EXPECT_NE(ready.find("READY=1"), std::string::npos);
  EXPECT_NE(Log().find("Can not connect to FTP server"), std::string::npos);  // first tick done

  // A manual run beside the service is refused without touching the log.
  std::string logBefore = Log();
  RunResult second = RunBinary({"--once", "--appdata", dir.path()});
  EXPECT_EQ(second.exitCode, 5) << second.out;
  EXPECT_NE(second.out.find("another NetworkDataService"), std::string::npos) << second.out;
  EXPECT_EQ(Log(), logBefore);

  ::kill(pid, SIGTERM);
  n = ::recv(sock, buffer, sizeof buffer - 1, 0);
  ASSERT_GT(n, 0);
  EXPECT_NE(std::string(buffer, static_cast<size_t>(n)).find("STOPPING=1"), std::string::npos);
  int status = 0;
  // The next tick is an hour away (Timer=60): a stop that waited for it
  // would hang here until the test's time limit fails it.
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(Log().find("<Service> Service stopped"), std::string::npos);
  ::close(sock);
}

}  // namespace
