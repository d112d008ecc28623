// Faults injected against the real servers, with the whole service working
// the fixture store in tests/integration/fault_store. (Faults of the disk
// are injected in-process through the file system seam: service/faults_test.)
// Every test checks that nothing is lost: a report is handled once or still
// on its server, an event is delivered once or still waiting.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "datafolder/data_folder.h"
#include "datafolder/store_layout.h"
#include "net/pop3_client.h"
#include "platform/clock.h"
#include "platform/confined_file_system.h"
#include "platform/datetime.h"
#include "scheduling/delivery_retry.h"
#include "service/data_manager.h"
#include "stores/queue_file.h"
#include "tests/builders.h"
#include "tests/integration/tcp_relay.h"
#include "tests/integration/test_servers.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;
using integration::Env;
using testing_support::ReadAll;
using testing_support::TempDir;
using testing_support::WriteAll;

namespace {

int Occurrences(const std::string& text, const std::string& token) {
  // A token counts only where no letter or digit goes on after it.
  int n = 0;
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + 1)) {
    size_t after = at + token.size();
    if (after == text.size() || !std::isalnum(static_cast<unsigned char>(text[after]))) ++n;
  }
  return n;
}

std::string Uploads(const std::string& rel) { return Env("TEST_FTP_UPLOADS") + "/" + rel; }

void EmptyUploads() {
  for (const char* kind : {"LabResults", "Samples", "Stations", "Boreholes", "Projects"})
    for (const auto& entry : fs::directory_iterator(Uploads(kind))) fs::remove_all(entry.path());
}

// A sample report by mail; `padding` bytes of text after it make it long.
std::string SampleMail(const std::string& id, size_t padding = 0) {
  std::string mail =
      "From: Field <field@karrowin.test>\r\nTo: labmail@karrowin.test\r\n"
      "Subject: Sample attached for Project PF\r\nMessage-Id: <" +
      id +
      "@karrowin.test>\r\n\r\nProject ID: PF\r\n\r\nStation: ST1\r\n\r\n"
      "Sample Number: " +
      id + "\r\n\r\nSample Media: Water\r\n\r\nCollected: No\r\n\r\nThis message was sent.\r\n";
  const std::string line(76, 'x');
  for (size_t done = 0; done < padding; done += line.size() + 2) mail += line + "\r\n";
  return mail;
}

std::string SampleFileName(const std::string& id) { return "PF_Sample_" + id + "_Station_ST1.xml"; }

// Which test this is, so its reports stand apart in the shared SMTP sink.
std::string RunTag() {
  static int run = 0;
  return "F" + std::to_string(::getpid() % 100000) + "x" + std::to_string(++run) + "r";
}

// The system's clock, moved on by `offset` days: a service under test lives
// through a day of failures in seconds.
class OffsetClock : public platform::Clock {
 public:
  double Now() override { return system_.Now() + offset; }
  double MonotonicSeconds() override { return system_.MonotonicSeconds() + offset * 86400; }
  void Sleep(int milliseconds) override { system_.Sleep(milliseconds); }
  double offset = 0;

 private:
  platform::SystemClock system_;
};

// A POP3 client that has the server's sessions killed at one moment.
class KillingPop : public net::PopClient {
 public:
  enum class At { Never, InRetrieve, BeforeDelete, BeforeQuit };
  KillingPop(At at, int message) : at_(at), message_(message) {}

  void Configure(const net::ServerSettings& s) override { inner_.Configure(s); }
  void Open() override { inner_.Open(); }
  void Greet() override { inner_.Greet(); }
  int MessageCount() override { return inner_.MessageCount(); }
  std::string Uidl(int n) override { return inner_.Uidl(n); }
  std::int64_t MessageSize(int n) override { return inner_.MessageSize(n); }
  std::string Retrieve(int n) override {
    if (!Fires(At::InRetrieve, n)) return inner_.Retrieve(n);
    // The session dies while the message is on its way.
    std::thread killer([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      integration::KillPop3Sessions();
    });
    try {
      std::string bytes = inner_.Retrieve(n);
      killer.join();
      return bytes;
    } catch (...) {
      killer.join();
      throw;
    }
  }
  void Delete(int n) override {
    if (Fires(At::BeforeDelete, n)) KillAndWait();
    inner_.Delete(n);
    deleted_ = true;
  }
  void Close() override {
    if (Fires(At::BeforeQuit, 0)) KillAndWait();
    inner_.Close();
  }

 private:
  bool Fires(At at, int n) {
    if (at == At::BeforeQuit && !deleted_) return false;  // the start's check closes too
    if (fired_ || at != at_ || (n != 0 && n != message_)) return false;
    fired_ = true;
    return true;
  }
  static void KillAndWait() {
    integration::KillPop3Sessions();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  net::CurlPopClient inner_;
  At at_;
  int message_;
  bool fired_ = false;
  bool deleted_ = false;
};

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_SERVERS();
    platform::SetTextLocale("C");
    integration::ClearMailbox();
    EmptyUploads();
    store = appData.path() + "/store";
    fs::create_directories(store);
    fs::copy(std::string(KARROWIN_SOURCE_DIR) + "/tests/integration/fault_store", store,
             fs::copy_options::recursive);
    tag = RunTag();
    WriteSettings();
  }

  void TearDown() override {
    service.reset();
    if (!integration::ServersAvailable()) return;
    integration::ClearMailbox();
    EmptyUploads();
  }

  void WriteSettings(int timeoutSeconds = 10, const std::string& smtpPort = Env("TEST_SMTP_PORT"),
                     const std::string& smsUrl = Env("TEST_SMS_URL")) {
    const std::string path = datafolder::SettingsFilePath(appData.path());
    WriteAll(path, SettingsText(timeoutSeconds, smtpPort, smsUrl));
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  }

  std::string SettingsText(int timeoutSeconds = 10,
                           const std::string& smtpPort = Env("TEST_SMTP_PORT"),
                           const std::string& smsUrl = Env("TEST_SMS_URL"),
                           const std::string& smtpPassword = Env("TEST_SMTP_PASSWORD")) const {
    auto server = [](const char* section, const std::string& port, const std::string& user,
                     const std::string& password) {
      return std::string("[") + section + "]\nServer=" + Env("TEST_HOST") + "\nPort=" + port +
             "\nUsername=" + user + "\nPassword=" + password + "\nuseTLS=1\n";
    };
    // Without intake the ticks only deliver: both servers fail the start's check.
    const std::string closed = std::to_string(integration::ClosedPort());
    return "[Other]\nDatastoreDir=" + store +
           "\nTimer=0\nNetTimeout=" + std::to_string(timeoutSeconds) +
           "\nCAFile=" + Env("TEST_CA_FILE") + "\n" +
           server("LabMail", intake ? Env("TEST_POP3_PORT") : closed, Env("TEST_POP3_USER"),
                  Env("TEST_POP3_PASSWORD")) +
           server("FTP", intake ? Env("TEST_FTP_PORT") : closed, Env("TEST_FTP_USER"),
                  Env("TEST_FTP_PASSWORD")) +
           server("EMail", smtpPort, Env("TEST_SMTP_USER"), smtpPassword) + "[SMS]\nUrl=" + smsUrl +
           "\nApiKey=" + Env("TEST_SMS_API_KEY") + "\nApiSecret=" + Env("TEST_SMS_API_SECRET") +
           "\nNumber=5550000\n";
  }

  // Starts the service (its start runs the first tick).
  TKarrowinDataManager& Start(std::unique_ptr<net::PopClient> pop = nullptr) {
    service.reset();
    ServiceEnvironment env;
    env.appDataDir = appData.path();
    env.clock = &clock;
    env.files = &files;
    env.clients = net::MakeNetworkClients();
    if (pop) env.clients.pop = std::move(pop);
    service = std::make_unique<TKarrowinDataManager>(std::move(env));
    service->ServiceStart();
    return *service;
  }

  std::string Id(int n) const { return tag + std::to_string(n) + "z"; }
  void Mail(int n, size_t padding = 0) {
    integration::DeliverToMailbox(SampleMail(Id(n), padding));
  }
  // Dated an hour back, as a settled upload: the settle rule takes it.
  void FtpFile(int n, const std::string& bytes = "<Sample/>") {
    const std::string path = Uploads("Samples/" + SampleFileName(Id(n)));
    WriteAll(path, bytes);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  std::string File(const std::string& name) const { return store + "/Service/" + name; }
  std::string Log() const { return ReadAll(datafolder::LogFilePath(appData.path())); }

  int Handled(int n) const {
    return Occurrences(ReadAll(File("Sample_History.xml")), "<SampleNumber>" + Id(n));
  }
  // Notification mails about report n in the SMTP sink.
  int Mailed(int n) const {
    int count = 0;
    for (const std::string& message : integration::SinkMessages())
      count += Occurrences(ReadAll(message), "Sample: " + Id(n)) > 0;
    return count;
  }
  int Queued(int n) const {
    return Occurrences(ReadAll(File("Backups/Queue.xml")), "Sample: " + Id(n)) +
           Occurrences(ReadAll(File("Queue.xml")), "Sample: " + Id(n));
  }
  bool OnFtpServer(int n) const { return fs::exists(Uploads("Samples/" + SampleFileName(Id(n)))); }
  // Notification mails about event n that the sink took for `address`.
  int MailedTo(int n, const std::string& address) const {
    int count = 0;
    for (const std::string& message : integration::SinkMessages()) {
      const std::string envelope = ReadAll(fs::path(message).replace_extension(".json"));
      count += Occurrences(ReadAll(message), "Sample: " + Id(n)) > 0 &&
               envelope.find("\"" + address + "\"") != std::string::npos;
    }
    return count;
  }
  // The office program drops the personnel file again, with `address` for
  // the person: the next tick reads it.
  void SetEmail(int personnelID, const std::string& address) {
    std::string people = ReadAll(std::string(KARROWIN_SOURCE_DIR) +
                                 "/tests/integration/fault_store/Service/Personnel.xml");
    const std::string id =
        "<field name=\"PersonnelID\">" + std::to_string(personnelID) + "</field>";
    const std::string email = "<field name=\"Email\">";
    const size_t from = people.find(email, people.find(id)) + email.size();
    people.replace(from, people.find("</field>", from) - from, address);
    Drop(File("Personnel.xml"), people);
  }
  // Events queued as another program drops them: the next tick takes them
  // into its queue and its mirror.
  void Queue(const std::vector<SAMPLESPACE::SEvent>& events) {
    Drop(File("Queue.xml"), stores::QueueFileText(events));
  }
  // The events the service holds, as its queue mirror shows them.
  std::vector<SAMPLESPACE::SEvent> Waiting() const {
    platform::ConfinedFileSystem reader;
    reader.SetRoots({store});
    std::unique_ptr<platform::ReadableFile> file;
    if (!reader.OpenForReading(File("Backups/Queue.xml"), &file).ok()) return {};
    return stores::ReadQueueFile(*file);
  }
  // Written an hour ago: a drop-in written whole.
  static void Drop(const std::string& path, const std::string& bytes) {
    WriteAll(path, bytes);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  int DeadLetters(int n) const {
    return Occurrences(ReadAll(datafolder::DeadLetterFile(store)), "<ExtendedMsg>Sample: " + Id(n));
  }
  // Records of event n in the notification history.
  int Recorded(int n) const {
    return Occurrences(ReadAll(File("Notification_History.xml")), "Drill: " + Id(n));
  }

  // Nothing lost, nothing doubled: every report handled once and its two
  // notifications sent once each.
  void ExpectAllDoneOnce(std::initializer_list<int> mails, std::initializer_list<int> ftpFiles) {
    EXPECT_EQ(integration::MailboxSize(), 0);
    for (int n : mails) {
      EXPECT_EQ(Handled(n), 1) << "mail " << n;
      EXPECT_EQ(Mailed(n), 2) << "mail " << n;
    }
    for (int n : ftpFiles) {
      EXPECT_FALSE(OnFtpServer(n)) << "file " << n;
      EXPECT_EQ(Mailed(n), 2) << "file " << n;
    }
  }

  // A "Sample Collected" e-mail event of the drill task, due now.
  SAMPLESPACE::SEvent DueEvent(int id, const std::string& personnel) {
    return testing_support::EventBuilder()
        .Project("PF")
        .Schedule(1)
        .Task("Fault drill sampling")
        .Id(id)
        .At(clock.Now() - 0.01)
        .For(personnel)
        .Extended("Sample: " + Id(id) + "\n");
  }

  TempDir appData;
  std::string store, tag;
  OffsetClock clock;
  platform::ConfinedFileSystem files;
  bool intake = true;  // the settings name the POP3 and FTP servers
  std::unique_ptr<TKarrowinDataManager> service;
};

struct PopKill {
  const char* name;
  KillingPop::At at;
  int message;
  const char* failedStep;  // the step the log names
};

// The POP3 server's session dies in the middle of a retrieve, before a
// deletion or before QUIT: what was handled is not handled again, what was
// not is handled in the next tick.
TEST_F(Faults, Pop3SessionKilled) {
  const PopKill kills[] = {
      {"mid-retrieve", KillingPop::At::InRetrieve, 2, "(retrieve)"},
      {"before a deletion", KillingPop::At::BeforeDelete, 2, "(delete)"},
      {"before QUIT", KillingPop::At::BeforeQuit, 0, "(close)"},
  };
  int base = 0;
  for (const PopKill& kill : kills) {
    SCOPED_TRACE(kill.name);
    base += 10;
    for (int n = base + 1; n <= base + 3; ++n) Mail(n, n == base + 2 ? 40u << 20 : 0);
    Start(std::make_unique<KillingPop>(kill.at, kill.message));
    EXPECT_NE(Log().find(std::string("<pop> Mail server failed ") + kill.failedStep),
              std::string::npos)
        << Log();
    EXPECT_GE(integration::MailboxSize(), 1);
    service->Timer1Timer();
    ExpectAllDoneOnce({base + 1, base + 2, base + 3}, {});
  }
}

// The FTP server drops the connections in the middle of a download: the file
// stays on the server, no partial copy is taken (nor left behind), the next
// tick takes it.
TEST_F(Faults, FtpDownloadDropped) {
  FtpFile(1);
  FtpFile(2, std::string(40u << 20, 'x'));  // below [Other] MaxReportMB
  FtpFile(3);
  const std::string folder = File("Uploads/Samples");
  const std::string local = folder + "/" + SampleFileName(Id(2));
  std::atomic<bool> done{false};
  bool killed = false;
  std::thread killer([&] {
    // As soon as the big file starts arriving in its temporary file.
    while (!done) {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename();
        if (name.find(SampleFileName(Id(2))) != std::string::npos &&
            name.rfind(platform::kTemporaryPrefix, 0) == 0 && fs::file_size(entry.path(), ec) > 0) {
          integration::KillFtpSessions();
          killed = true;
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  Start();
  done = true;
  killer.join();
  ASSERT_TRUE(killed);
  EXPECT_TRUE(OnFtpServer(2));
  EXPECT_FALSE(fs::exists(local)) << "a partial download is not kept";
  EXPECT_TRUE(testing_support::TemporaryFilesIn(folder).empty());
  EXPECT_NE(Log().find("Download of " + SampleFileName(Id(2))), std::string::npos) << Log();
  service->Timer1Timer();
  ExpectAllDoneOnce({}, {1, 2, 3});
}

// SMTP refusals: a 4xx keeps the event waiting for the recipient refused,
// without mailing the others again; a 5xx sets it aside as a dead letter.
TEST_F(Faults, SmtpRefusesAndStalls) {
  Start();
  auto queue = [&](std::vector<SAMPLESPACE::SEvent> events) { Queue(events); };
  queue({DueEvent(1, "Crew, One*1; Slow, Mailbox*3"), DueEvent(2, "Gone, Mailbox*4"),
         DueEvent(3, "Crew, Two*2")});
  service->Timer1Timer();
  service->Timer1Timer();
  EXPECT_EQ(Mailed(1), 1) << "crew 1 is mailed once, however often the other is tried";
  EXPECT_EQ(Mailed(3), 1);
  const std::vector<SAMPLESPACE::SEvent> waiting = Waiting();
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].EventID, 1);
  EXPECT_EQ(Queued(1), 1);
  EXPECT_EQ(Occurrences(ReadAll(datafolder::DeadLetterFile(store)), "Sample: " + Id(2)), 1);

  // A server that takes the connection and never answers: the delivery
  // fails after the time-out and the event waits.
  integration::SilentServer silent;
  WriteSettings(2, std::to_string(silent.port()));
  const auto started = std::chrono::steady_clock::now();
  Start();
  queue({DueEvent(4, "Crew, One*1")});
  service->Timer1Timer();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_LT(seconds, 20.0);
  EXPECT_EQ(Mailed(4), 0);
  EXPECT_EQ(Waiting().size(), 1u);
  EXPECT_EQ(Queued(4), 1);
  WriteSettings();
  Start();
  EXPECT_EQ(Mailed(4), 1);
  EXPECT_EQ(Queued(4), 0);
}

// Each way the SMTP server can turn mail away, against the real sink, with
// one event for Crew One and Crew Two: what waits in the queue, what is set
// aside, what is recorded and logged, and what each mailbox received, after
// two failing ticks or 25 hours of them, and once the failure is mended. A
// failure of the route delays the event however long it lasts; a refusal of
// Crew Two's address is Crew Two's alone.
TEST_F(Faults, EmailFailureTable) {
  enum Kind { kRoute, kForNow, kForGood };
  struct Row {
    const char* name;
    Kind kind;
    const char* crewTwo;  // Crew Two's address while it fails
    const char* mode;     // of the sink while it fails
    bool wrongPassword, serverGone;
    const char* logged;  // the log's one entry about it
  } rows[] = {
      {"wrong password", kRoute, nullptr, "", true, false, "login refused: 535"},
      {"greeting refused", kRoute, nullptr, "greeting", false, false, "greeting refused: 554"},
      {"STARTTLS refused", kRoute, nullptr, "starttls", false, false, "STARTTLS refused: 454"},
      {"server gone", kRoute, nullptr, "", false, true, "no greeting (the connection closed)"},
      {"recipient deferred", kForNow, "crew2@tempfail.test", "", false, false,
       "recipient crew2@tempfail.test refused: 451"},
      {"recipient refused", kForGood, "crew2@reject.test", "", false, false,
       "recipient crew2@reject.test refused: 550"},
      {"message refused", kForGood, "crew2@datareject.test", "", false, false,
       "message data refused: 554"},
  };
  const std::string crewOne = "crew1@karrowin.test", crewTwo = "crew2@karrowin.test";
  const std::string modeFile = Env("TEST_SMTP_MODE_FILE");
  e2e::TcpRelay relay(integration::EnvInt("TEST_SMTP_PORT"));
  intake = false;
  int n = 100;
  for (const Row& row : rows) {
    for (double failingDays : {0.0, 25.0 / 24}) {
      SCOPED_TRACE(std::string(row.name) + (failingDays > 0 ? ", 25 hours" : ", two ticks"));
      const int id = ++n;
      clock.offset = 0;
      const std::string port = std::to_string(relay.port());
      const std::string settings = SettingsText(10, port);
      WriteAll(datafolder::SettingsFilePath(appData.path()),
               row.wrongPassword ? SettingsText(10, port, Env("TEST_SMS_URL"), "Wr0ngSecret-7731")
                                 : settings);
      Start();
      WriteAll(modeFile, row.mode);
      relay.SetRefusing(row.serverGone);
      if (row.crewTwo) SetEmail(2, row.crewTwo);
      SAMPLESPACE::SEvent e = DueEvent(id, "Crew, One*1; Crew, Two*2");
      e.Message = "\r Drill: " + Id(id);
      Queue({e});

      service->Timer1Timer();
      clock.offset = failingDays;
      service->Timer1Timer();
      const bool setAside = row.kind == kForGood || (row.kind == kForNow && failingDays > 0);
      const int crewOneMails = row.kind == kRoute ? 0 : 1;
      EXPECT_EQ(MailedTo(id, crewOne), crewOneMails);
      EXPECT_EQ(MailedTo(id, row.crewTwo ? row.crewTwo : crewTwo), 0);
      EXPECT_EQ(Queued(id), setAside ? 0 : 1);
      EXPECT_EQ(DeadLetters(id), setAside ? 1 : 0);
      EXPECT_EQ(ReadAll(datafolder::DeadLetterFile(store)).find("<Personnel>Crew, One"),
                std::string::npos)
          << "a dead letter names Crew Two alone";
      EXPECT_EQ(Recorded(id), crewOneMails);
      const std::string log = Log();
      // Told once while it lasts; and once more when Crew Two is set aside.
      EXPECT_EQ(Occurrences(log, row.logged), row.kind == kForNow && setAside ? 2 : 1) << log;

      // Mended: the password, the server, the address.
      WriteAll(modeFile, "");
      relay.SetRefusing(false);
      if (row.wrongPassword) {
        // As an operator drops settings: private to root, its owner.
        WriteAll(File("network_service.ini"), settings);
        ::chmod(File("network_service.ini").c_str(), 0600);
      }
      if (row.crewTwo) SetEmail(2, crewTwo);
      service->Timer1Timer();
      service->Timer1Timer();
      EXPECT_EQ(MailedTo(id, crewOne), 1);
      EXPECT_EQ(MailedTo(id, crewTwo), setAside ? 0 : 1);
      EXPECT_EQ(Queued(id), 0);
      EXPECT_EQ(DeadLetters(id), setAside ? 1 : 0);
      EXPECT_EQ(Recorded(id), 1);
    }
  }
  fs::remove(modeFile);
}

// The SMS gateway takes the request and stalls past the time-out: the tick
// ends in time and the failure is recorded and logged.
TEST_F(Faults, GatewayStallsPastTheTimeOut) {
  WriteSettings(2, Env("TEST_SMTP_PORT"), Env("TEST_SMS_URL") + "/stall");
  Start();
  const SAMPLESPACE::SEvent e = testing_support::EventBuilder::Blank()
                                    .Project("PF")
                                    .Named("Sample Collected")
                                    .NotifyDate(clock.Now() - 0.01)
                                    .By("SMS")
                                    .For("Crew, One*1");
  Queue({e});
  const auto started = std::chrono::steady_clock::now();
  service->Timer1Timer();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_LT(seconds, 15.0) << "the gateway stalls for 30 s";
  EXPECT_NE(Log().find("<SMS Copy Error>Sample Collected"), std::string::npos) << Log();
  EXPECT_NE(ReadAll(File("Notification_History.xml")).find("<Result>Can not send</Result>"),
            std::string::npos);
}

}  // namespace
