// The intake over SFTP end to end, against the test sshd's chrooted
// account, and the settle rule over both protocols: the binary runs as the
// service does, and the tests look at the store and the servers' trees.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "tests/integration/e2e_fixture.h"

namespace fs = std::filesystem;
using integration::EmptyFolder;
using integration::Env;
using integration::SftpUploads;
using testing_support::ReadAll;
using testing_support::WriteAll;

namespace e2e {
namespace {

const char* const kKinds[] = {"LabResults", "Samples",  "Stations",
                              "Boreholes",  "Projects", "Schedules"};

// Dated back, as an upload that finished that long ago.
void Age(const std::string& path, std::chrono::seconds age) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

class E2ESftp : public E2ETest {
 protected:
  void SetUp() override {
    E2ETest::SetUp();
    if (IsSkipped()) return;
    for (const char* kind : kKinds) EmptyFolder(SftpUploads(kind));
    WriteSettings(Sftp());
  }
  void TearDown() override {
    if (integration::ServersAvailable())
      for (const char* kind : kKinds) EmptyFolder(SftpUploads(kind));
    E2ETest::TearDown();
  }
  // The [FTP] section for the sshd peer, password login, its host key by
  // fingerprint, the settle rule at its default.
  static std::map<std::string, std::string> Sftp(
      const std::map<std::string, std::string>& more = {}) {
    std::map<std::string, std::string> keys = {
        {"FTP/Protocol", "sftp"},
        {"FTP/Port", Env("TEST_SFTP_PORT")},
        {"FTP/Username", Env("TEST_SFTP_USER")},
        {"FTP/Password", Env("TEST_SFTP_PASSWORD")},
        {"FTP/HostKey", Env("TEST_SFTP_HOST_KEY")},
        {"FTP/SettleSeconds", "60"},
    };
    for (const auto& [key, value] : more) keys[key] = value;
    return keys;
  }
  // An upload an hour old, settled.
  void Upload(const std::string& relative, const std::string& bytes) {
    WriteAll(SftpUploads(relative), bytes);
    Age(SftpUploads(relative), std::chrono::hours(1));
  }
  bool OnServer(const std::string& relative) { return fs::exists(SftpUploads(relative)); }
};

// Each of the five steps takes its files over SFTP, files them where the
// FTP steps do, and deletes them on the server; a schedule forwarded "by
// FTP" is uploaded to the SFTP server's Schedules folder.
TEST_F(E2ESftp, EachStepTakesFilesAndTheScheduleIsUploaded) {
  Drop("Personnel.xml", PersonnelXml({{7, "Ada", "Field", "ada.field@karrowin.test",
                                       "ada.crew@karrowin.test", "555-010 7000", "1"}}));
  Task task;
  task.project = "P30";
  task.scheduleID = 42;
  task.name = "Daily creek grab";
  task.startDate = std::floor(Now()) + 0.75;
  task.recurring = true;
  task.rule = "RRULE:FREQ=DAILY;INTERVAL=1";
  task.allDay = false;
  Drop("Schedule.xml", ScheduleXml({task}));
  Drop("ScheduleNotifications.xml", NotificationsXml({{"P30", 42, 1, "Sample Required", "Internal",
                                                       "Ada, Field*7", "1 days before", true, 1}}));
  const std::string exported = "<Schedule ID=\"42\"/>\n";
  fs::create_directories(Service("Schedules"));
  WriteAll(Service("Schedules/Schedule42.xml"), exported);
  Upload("LabResults/LR_9.xml", "<LabResults/>\n");
  Upload("LabResults/COA_9.pdf", "%PDF-1.4\n");
  Upload("Samples/P12_Sample_S4_Station_MW-3.xml", "<Sample/>\n");
  Upload("Stations/Station_MW-3.xml", "<Station/>\n");
  Upload("Boreholes/Project_P12_Borehole_BH7.xml", "<Borehole/>\n");
  Upload("Projects/Project_P12.xml", "<Project/>\n");

  const RunResult run = RunOnce();
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find(" 6 FTP files taken, "), std::string::npos) << run.out;
  EXPECT_EQ(Read("Uploads/Lab Results/LR_9.xml"), "<LabResults/>\n");
  EXPECT_EQ(ReadAll(store + "/EDMS/COAs/COA_9.pdf"), "%PDF-1.4\n");
  EXPECT_EQ(Read("Uploads/Samples/P12_Sample_S4_Station_MW-3.xml"), "<Sample/>\n");
  EXPECT_EQ(Read("Uploads/Stations/Station_MW-3.xml"), "<Station/>\n");
  EXPECT_EQ(Read("Uploads/Boreholes/Project_P12_Borehole_BH7.xml"), "<Borehole/>\n");
  EXPECT_EQ(Read("Uploads/Projects/Project_P12.xml"), "<Project/>\n");
  for (const char* kind : {"LabResults", "Samples", "Stations", "Boreholes", "Projects"})
    EXPECT_TRUE(fs::is_empty(SftpUploads(kind))) << kind;
  EXPECT_EQ(Count(Read("Borehole_History.xml"), "<BoreholeName>BH7</BoreholeName>"), 1);
  EXPECT_EQ(Count(Read("Project_History.xml"), "<ProjectID>P12</ProjectID>"), 1);
  EXPECT_EQ(ReadAll(SftpUploads("Schedules/7_Schedule_42.xml")), exported);
  EXPECT_EQ(Count(Log(), "<ftp> FTP server connected successfully"), 1) << Log();
  EXPECT_EQ(Count(Log(), "<error>"), 0) << Log();
}

// The host key and the login: a key the settings do not name refuses the
// server before anything is sent (nothing taken, one entry naming the key
// shown, --status naming it and exiting 1); a known_hosts file that holds
// the key, and a login by key, work; a wrong password is a failure of the
// route.
TEST_F(E2ESftp, HostKeysAndLogins) {
  const std::string other = "SHA256:SneJDmlRZ/9oemOTxxh+ZHa5LCFgn5tnT3nIBx99DGY";
  const struct {
    const char* label;
    std::map<std::string, std::string> settings;
    const char* logged;  // empty: the file is taken
  } cases[] = {
      {"another host key", Sftp({{"FTP/HostKey", other}}),
       "host key "
       "%KEY%"
       " (ssh-ed25519) refused: [FTP] HostKey is SHA256:SneJ"},
      {"known_hosts", Sftp({{"FTP/HostKey", ""}, {"FTP/KnownHosts", Env("TEST_SFTP_KNOWN_HOSTS")}}),
       ""},
      {"ed25519 key", Sftp({{"FTP/Password", ""}, {"FTP/PrivateKeyFile", Env("TEST_SFTP_KEY")}}),
       ""},
      {"wrong password", Sftp({{"FTP/Password", "wrong"}}), ": login refused ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteSettings(c.settings);
    Upload("Projects/Project_P12.xml", "<Project/>\n");
    const RunResult run = RunOnce();
    EXPECT_EQ(run.exitCode, 0) << run.out;
    std::string logged = c.logged;
    const size_t key = logged.find("%KEY%");
    if (key != std::string::npos) logged.replace(key, 5, Env("TEST_SFTP_HOST_KEY"));
    if (logged.empty()) {
      EXPECT_FALSE(OnServer("Projects/Project_P12.xml"));
      EXPECT_EQ(Count(Log(), "<error>"), 0) << Log();
      continue;
    }
    EXPECT_TRUE(OnServer("Projects/Project_P12.xml")) << "nothing is taken";
    EXPECT_EQ(Count(Log(), logged), 1) << Log();
    const RunResult status = Run({"--status"});
    EXPECT_EQ(status.exitCode, 1) << status.out;
    EXPECT_NE(status.out.find(logged), std::string::npos) << status.out;
  }
}

// --check-config goes through the steps and names the one that failed; a
// host key it cannot trust is shown, and nothing is sent to that server.
TEST_F(E2ESftp, CheckConfigSaysWhichStepFailed) {
  const struct {
    const char* label;
    std::map<std::string, std::string> settings;
    int exitCode;
    std::string printed;
  } cases[] = {
      {"all well", Sftp(), 0,
       "SFTP: connected, host key checked, logged in, the login folder's parent listed\n"},
      {"no key to trust", Sftp({{"FTP/HostKey", ""}}), 3,
       "the server shows the host key " + Env("TEST_SFTP_HOST_KEY") + ": compare it"},
      {"wrong password", Sftp({{"FTP/Password", "wrong"}}), 3, ": login refused ("},
      {"closed port", Sftp({{"FTP/Port", std::to_string(integration::ClosedPort())}}), 3,
       ": cannot connect (connection refused)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteSettings(c.settings);
    const RunResult run = Run({"--check-config"});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
    EXPECT_NE(run.out.find(c.printed), std::string::npos) << run.out;
  }
}

// Over either protocol, an upload changed within [FTP] SettleSeconds stays
// on the server, unlogged, and a later cycle takes it once it has settled
// (the test dates it back instead of waiting).
TEST_F(E2ESftp, AFileStillBeingWrittenIsTakenAtALaterCycle) {
  const struct {
    const char* protocol;
    std::map<std::string, std::string> settings;
    std::string uploads;
  } cases[] = {
      {"sftp", Sftp(), Env("TEST_SFTP_UPLOADS")},
      {"ftp", {{"FTP/SettleSeconds", "60"}}, Env("TEST_FTP_UPLOADS")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.protocol);
    WriteSettings(c.settings);
    const std::string remote = c.uploads + "/Projects/Project_P12.xml";
    WriteAll(remote, "<Project/>\n");  // changed just now
    const std::string log = Log();
    RunResult run = RunOnce();
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find(" 0 FTP files taken"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::exists(remote));
    EXPECT_FALSE(Exists("Uploads/Projects/Project_P12.xml"));
    EXPECT_EQ(Count(Log(), "Project_P12"), 0) << Log();
    Age(remote, std::chrono::seconds(61));
    run = RunOnce();
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find(" 1 FTP files taken"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(remote));
    EXPECT_EQ(Read("Uploads/Projects/Project_P12.xml"), "<Project/>\n");
    fs::remove(Service("Uploads/Projects/Project_P12.xml"));
  }
}

}  // namespace
}  // namespace e2e
