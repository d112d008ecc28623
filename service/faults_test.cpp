// Faults of the store's files around a running service: torn, removed,
// truncated and malformed files. Whatever happens, no record is lost: it is
// written, or kept aside where a person can find it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "datafolder/data_folder.h"
#include "datafolder/store_layout.h"
#include "intake/intake_ledger.h"
#include "platform/datetime.h"
#include "service/data_manager.h"
#include "service/running_fixture.h"
#include "service/service_state.h"
#include "tests/builders.h"
#include "tests/service_under_test.h"

namespace {

using testing_support::Count;
using testing_support::ReadAll;
using testing_support::WriteAll;

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

std::string HistoryRecord(int id) {
  return "\r\n<History>\n\r\n\t<HistoryID>" + std::to_string(id) +
         "</HistoryID>\n\r\n\t<ProjectID>P1</ProjectID>\n\r\n\t<EventID>" + std::to_string(id) +
         "</EventID>\n\r\n\t<Result>Email sent</Result>\n\r\n</History>\n";
}

std::string SampleReport(int n) {
  return "From: field@acme.example\r\nSubject: Sample attached for Project P12\r\n\r\n"
         "Project ID: P12\r\n\r\nStation: MW-3\r\n\r\nSample Number: S" +
         std::to_string(n) +
         "\r\n\r\nSample Media: Soil\r\n\r\nCollected: No\r\n\r\nThis message was sent.\r\n";
}

class StoreFaults : public service_testing::RunningService {
 protected:
  StoreFaults() : RunningService(platform::EncodeDateTime(2026, 12, 16, 9, 30, 0)) {}
  void SetUp() override {
    platform::SetTextLocale("C");
    WriteSettings("[Other]\nDatastoreDir=" + store +
                  "\nTimer=5\n[EMail]\nUsername=dm@acme.example\n");
  }

  std::string File(const std::string& name) const { return store + "/Service/" + name; }
  // The records of the history the service holds: the next record it
  // writes, of an event delivered now, is numbered after them.
  size_t RecordsRead() {
    ::SPersonnel jane;
    jane.PersonnelID = 12;
    jane.Email = "jane@acme.example";
    DropPersonnel({jane});
    DropQueue({testing_support::EventBuilder().At(clock.Now() - 1).For("Jane, Doe*12")});
    Service().Timer1Timer();
    const std::string history = ReadAll(File("Notification_History.xml"));
    const size_t at = history.rfind("<HistoryID>");
    if (at == std::string::npos) return 0;
    return std::stoul(history.substr(at + 11)) - 1;
  }
  // Files in `folder` whose names start with `prefix`.
  std::vector<std::string> Found(const std::string& folder, const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
    return found;
  }
};

// A kill in the middle of an append left half a record: the start cuts it
// off, keeps it beside the file and reads the history whole.
TEST_F(StoreFaults, TornRecordFilesAreRepairedAtStart) {
  const std::string sound = kDecl + HistoryRecord(1) + HistoryRecord(2);
  const std::string torn = HistoryRecord(3).substr(0, 50);
  WriteAll(File("Notification_History.xml"), sound + torn);
  WriteAll(File("Sample_History.xml"), kDecl + "\r\n<SampleHistory>\n\r\n\t<Proj");
  WriteAll(File("User_Notifications.xml"),
           kDecl + "\r\n<Message>\n\r\n\t<PersonnelID>1</PersonnelID>\n\r\n</Message>\n");
  Service().ServiceStart();

  EXPECT_EQ(ReadAll(File("Notification_History.xml")), sound);
  EXPECT_EQ(ReadAll(File("Sample_History.xml")), kDecl);
  const std::vector<std::string> kept = Found(store + "/Service", "Notification_History.xml.bad-");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ReadAll(kept[0]), torn);
  EXPECT_EQ(Found(store + "/Service", "Sample_History.xml.bad-").size(), 1u);
  EXPECT_TRUE(Found(store + "/Service", "User_Notifications.xml.bad-").empty());
  EXPECT_EQ(RecordsRead(), 2u);
  const std::string log = Log();
  EXPECT_NE(log.find("<error> " + File("Notification_History.xml") +
                     " ended in a torn record (50 bytes), cut back"),
            std::string::npos)
      << log;
  EXPECT_EQ(Count(log, "ended in a torn record"), 2) << log;
}

// History files removed while the service runs are made again by their next
// record; no record is lost on the way.
TEST_F(StoreFaults, HistoryFilesRemovedWhileRunningAreMadeAgain) {
  Service();
  fakes.pop->mailbox = {SampleReport(1)};
  Service().ServiceStart();
  ASSERT_EQ(Count(ReadAll(File("Sample_History.xml")), "<SampleNumber>S1<"), 1);

  std::filesystem::remove(File("Sample_History.xml"));
  std::filesystem::remove(File("Notification_History.xml"));
  ::SPersonnel jane;
  jane.PersonnelID = 12;
  jane.Email = "jane@acme.example";
  DropPersonnel({jane});
  SAMPLESPACE::SEvent due;
  due.ProjectID = "P12";
  due.Event = "Sample Collected";
  due.Method = "Email";
  due.Personnel = "Jane, Doe*12";
  due.NotifyDate = clock.Now() - 1;
  DropQueue({due});
  fakes.pop->mailbox = {SampleReport(2)};
  Service().Timer1Timer();

  EXPECT_EQ(Count(ReadAll(File("Sample_History.xml")), "<SampleNumber>S2<"), 1);
  EXPECT_EQ(Count(ReadAll(File("Notification_History.xml")), "<Result>Email sent</Result>"), 1);
  EXPECT_EQ(fakes.smtp->sent.size(), 1u);
  EXPECT_TRUE(fakes.pop->mailbox.empty());
}

// The files a start makes or puts back: one it cannot write is logged.
TEST_F(StoreFaults, FilesAStartCannotMakeOrRestoreAreLogged) {
  Service().ServiceStart();
  std::filesystem::remove(File("Lab_History.xml"));
  WriteAll(File("Backups/Personnel.xml"), kDecl + "<personnel/>\n");
  std::filesystem::remove(File("Personnel.xml"));
  faults.Fail(platform::FaultFileSystem::Op::OpenForWriting, EACCES, "Lab_History.xml");
  faults.Fail(platform::FaultFileSystem::Op::OpenForWriting, EACCES, "Service/Personnel.xml");
  Restart().ServiceStart();
  const std::string log = Log();
  EXPECT_NE(log.find("<error> Cannot create " + File("Lab_History.xml") + " (Permission denied)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("<error> Cannot restore " + File("Personnel.xml") + " from " +
                     File("Backups/Personnel.xml") + " (Permission denied)"),
            std::string::npos)
      << log;
}

struct BadFile {
  const char* name;  // under Service/
  std::string bytes;
  const char* folder;  // where its bytes are kept, under Service/
  std::string kept;
};

// A store file cut short or malformed is kept aside, with a log entry: a
// queue file cut in the middle of an event loses the torn event to a file
// beside it and keeps the events before it; the other files are set aside
// whole in Backups. The tick goes on and the mail is still handled.
TEST_F(StoreFaults, TruncatedAndMalformedStoreFilesAreKeptAside) {
  const std::string whole = kDecl +
                            "\r\n<Event>\n\r\n\t<ProjectID>P1</ProjectID>\n\r\n\t"
                            "<NotifyDate>99999</NotifyDate>\n\r\n</Event>\n";
  const std::string torn = "\r\n<Event>\n\r\n\t<ProjectID>P2</ProjectID>\n\r\n\t<EventID>7</Ev";
  const std::string badNumber =
      kDecl + "\r\n<Event>\n\r\n\t<EventID>seven</EventID>\n\r\n</Event>\n";
  const std::string personnel =
      kDecl + "<Personnel>\n\t<people>\n\t\t<entry>\n\t\t\t<field name=\"PersonnelID\">1</fi";
  const std::string schedule = kDecl + "<schedule><tasks><entry><field name=\"ScheduleID\">x";
  const std::string stations = kDecl + "<ScheduleStations><stations></st";
  const BadFile cases[] = {
      {"Queue.xml", whole + torn, "", torn},
      {"Queue.xml", badNumber, "Backups/", badNumber},
      {"Personnel.xml", personnel, "Backups/", personnel},
      {"Schedule.xml", schedule, "Backups/", schedule},
      {"ScheduleStations.xml", stations, "Backups/", stations},
  };
  Service();
  Service().ServiceStart();
  int round = 0;
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case in its own second: the set-aside names carry the time.
    clock.Set(clock.Now() + 2.0 / 86400);
    if (std::string(c.name) == "ScheduleStations.xml")
      WriteAll(File("Schedule.xml"), kDecl + "<schedule><tasks></tasks></schedule>\n");
    WriteAll(File(c.name), c.bytes);
    // Cut off an hour ago, not still being written.
    testing_support::SetModified(File(c.name), clock.Now() - 1.0 / 24);
    fakes.pop->mailbox = {SampleReport(++round)};
    Service().Timer1Timer();
    EXPECT_FALSE(testing_support::IsFile(File(c.name)));
    bool kept = false;
    for (const std::string& file : Found(File(c.folder), std::string(c.name) + ".bad-"))
      kept |= ReadAll(file) == c.kept;
    EXPECT_TRUE(kept);
    EXPECT_TRUE(fakes.pop->mailbox.empty());
    EXPECT_EQ(
        Count(ReadAll(File("Sample_History.xml")), "<SampleNumber>S" + std::to_string(round) + "<"),
        1);
  }
  const std::vector<SAMPLESPACE::SEvent> queued = Queued();
  ASSERT_EQ(queued.size(), 1u);  // the event before the tear
  EXPECT_EQ(queued[0].ProjectID, "P1");
  const std::string log = Log();
  EXPECT_EQ(Count(log, "<error> " + File("Queue.xml") + " ended in a torn record"), 1) << log;
  // The stations' schedule file is set aside with them: a set is taken whole.
  EXPECT_EQ(Count(log, "<error> Cannot read "), 5) << log;
}

// A service killed in the first tick after a restart, after its intake
// saved the queue mirror and before the tick would have loaded the queue
// file: the next start still has the events of both.
TEST_F(StoreFaults, AKillInTheFirstTickAfterARestartLosesNoEvent) {
  std::filesystem::copy(std::string(KARROWIN_SOURCE_DIR) + "/tests/integration/fault_store", store,
                        std::filesystem::copy_options::recursive);
  Service().ServiceStart();
  SAMPLESPACE::SEvent waiting;
  waiting.ProjectID = "PF";
  waiting.Event = "Sample Collected";
  waiting.Method = "Email";
  waiting.Personnel = "Crew, One*1";
  waiting.Message = "waiting";
  waiting.NotifyDate = clock.Now() + 30;
  DropQueue({waiting});
  Service().Timer1Timer();  // takes it, and saves the mirror
  Restart();                // killed: no stop handler

  fakes.ftp->folders["/home/Uploads/Samples"]["PF_Sample_N1_Station_ST1.xml"] = "<Sample/>";
  fakes.pop->mailbox = {SampleReport(1)};
  fakes.pop->killAtRetrieve = 1;
  EXPECT_THROW(Service().ServiceStart(), testing_support::Killed);

  Restart().ServiceStart();
  int waitingEvents = 0, fromTheFile = 0;
  for (const SAMPLESPACE::SEvent& e : Queued()) {
    waitingEvents += e.Message == "waiting";
    fromTheFile += e.Message.find("Sample: N1") != std::string::npos;
  }
  EXPECT_EQ(waitingEvents, 1);
  // The sample file's event is due at once: delivered by now, or waiting.
  EXPECT_EQ(fromTheFile + (fakes.smtp->sent.size() == 2 ? 1 : 0), 1);
}

// The ledgers are files of the service's own; cut short or spoiled, they
// cost at most a repeated report, never a lost one.
TEST_F(StoreFaults, SpoiledLedgersLoseNothing) {
  Service();
  Service().ServiceStart();
  WriteAll(datafolder::IntakeLedgerFile(store), "garbage line\npop\tu");
  WriteAll(datafolder::DeliveryLedgerFile(store), "served\tabc\tnot a number\ndone\t\nxx");
  fakes.pop->mailbox = {SampleReport(1), SampleReport(2)};
  Service().Timer1Timer();
  EXPECT_TRUE(fakes.pop->mailbox.empty());
  const std::string history = ReadAll(File("Sample_History.xml"));
  EXPECT_EQ(Count(history, "<SampleNumber>S1<"), 1);
  EXPECT_EQ(Count(history, "<SampleNumber>S2<"), 1);
  EXPECT_EQ(ReadAll(datafolder::IntakeLedgerFile(store)), "garbage line\n");
}

// The disk fails under a running service, injected through the file-system
// seam: every report stays on its server until the store takes writes
// again, then each is handled once.
class DiskFaults : public StoreFaults {
 protected:
  void SetUp() override {
    StoreFaults::SetUp();
    std::filesystem::copy(std::string(KARROWIN_SOURCE_DIR) + "/tests/integration/fault_store",
                          store, std::filesystem::copy_options::recursive);
    Service().ServiceStart();
  }

  static std::string Id(int n) { return "R" + std::to_string(n) + "z"; }
  static std::string FileName(int n) { return "PF_Sample_" + Id(n) + "_Station_ST1.xml"; }
  std::map<std::string, std::string>& Samples() {
    return fakes.ftp->folders["/home/Uploads/Samples"];
  }
  void Mail(int n) {
    fakes.pop->mailbox.push_back(
        "From: field@acme.example\r\nSubject: Sample attached for Project PF\r\n\r\n"
        "Project ID: PF\r\n\r\nStation: ST1\r\n\r\nSample Number: " +
        Id(n) +
        "\r\n\r\nSample Media: Water\r\n\r\nCollected: No\r\n\r\nThis message was sent.\r\n");
  }
  void FtpFile(int n) { Samples()[FileName(n)] = "<Sample/>"; }

  int Handled(int n) {
    return Count(ReadAll(File("Sample_History.xml")), "<SampleNumber>" + Id(n) + "<");
  }
  // Notification mails about report n, also those a service before a
  // restart sent.
  int Mailed(int n) {
    int count = 0;
    for (const net::OutgoingMail& mail : Sent())
      count += mail.body.find("Sample: " + Id(n)) != std::string::npos;
    return count;
  }
  std::vector<net::OutgoingMail> Sent() {
    std::vector<net::OutgoingMail> all = sentBefore;
    all.insert(all.end(), fakes.smtp->sent.begin(), fakes.smtp->sent.end());
    return all;
  }
  // After a kill -9 (or a crash of the machine, once its unsynced data is
  // dropped): the next start.
  void StartAgain() {
    sentBefore = Sent();
    Restart().ServiceStart();
  }

  // Nothing lost, nothing doubled: every report handled once and its two
  // notifications sent once each.
  void ExpectAllDoneOnce(std::initializer_list<int> mails, std::initializer_list<int> ftpFiles) {
    EXPECT_TRUE(fakes.pop->mailbox.empty());
    for (int n : mails) {
      EXPECT_EQ(Handled(n), 1) << "mail " << n;
      EXPECT_EQ(Mailed(n), 2) << "mail " << n;
    }
    for (int n : ftpFiles) {
      EXPECT_EQ(Samples().count(FileName(n)), 0u) << "file " << n;
      EXPECT_EQ(Mailed(n), 2) << "file " << n;
    }
  }

  std::vector<net::OutgoingMail> sentBefore;
};

TEST_F(DiskFaults, AFullDiskKeepsEveryReportOnItsServer) {
  using Op = platform::FaultFileSystem::Op;
  struct Case {
    const char* what;
    std::vector<std::pair<Op, int>> faults;
  };
  const Case cases[] = {
      {"full disk", {{Op::Write, ENOSPC}}},
      {"read-only store",
       {{Op::OpenForWriting, EROFS},
        {Op::Rename, EROFS},
        {Op::Remove, EROFS},
        {Op::CreateFolder, EROFS}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int first = n + 1;
    Mail(++n);
    Mail(++n);
    FtpFile(++n);
    for (const auto& [op, error] : c.faults) faults.Fail(op, error, store + "/");
    Service().Timer1Timer();
    EXPECT_EQ(fakes.pop->mailbox.size(), 2u);
    EXPECT_EQ(Samples().count(FileName(first + 2)), 1u);
    EXPECT_EQ(Handled(first) + Handled(first + 1), 0);
    EXPECT_EQ(Mailed(first) + Mailed(first + 1) + Mailed(first + 2), 0);

    faults.Heal();
    clock.Set(clock.Now() + 1.0 / 1440);
    Service().Timer1Timer();
    ExpectAllDoneOnce({first, first + 1}, {first + 2});
  }
  EXPECT_NE(Log().find("(No space left on device); the report stays on its server"),
            std::string::npos)
      << Log();
}

// A store whose disk fails to sync keeps the FTP files on their server: the
// ledger knows them, so once it syncs again they are only deleted.
TEST_F(DiskFaults, AStoreThatCannotBeSyncedKeepsTheFilesOnTheServer) {
  FtpFile(1);
  faults.Fail(platform::FaultFileSystem::Op::Sync, EIO, store);
  Service().Timer1Timer();
  Service().Timer1Timer();
  EXPECT_EQ(Samples().count(FileName(1)), 1u);
  const std::string entry = "Cannot put the data store " + store + " on disk (Input/output error)";
  const std::string log = Log();
  ASSERT_NE(log.find(entry), std::string::npos) << log;
  EXPECT_EQ(log.find(entry, log.find(entry) + 1), std::string::npos) << log;

  faults.Heal();
  Service().Timer1Timer();
  ExpectAllDoneOnce({}, {1});
}

// The machine dies right after a server deleted reports: what was not
// synced is lost, yet every report whose mail or file is gone was handled
// and its notifications are sent, once.
TEST_F(DiskFaults, ACrashOfTheMachineLosesNoReportTheServersDeleted) {
  FtpFile(1);
  FtpFile(2);
  Mail(6);
  fakes.pop->killAtRetrieve = 1;  // just after the FTP intake deleted the files
  EXPECT_THROW(Service().Timer1Timer(), testing_support::Killed);
  EXPECT_TRUE(Samples().empty());
  faults.DropUnsyncedData();
  StartAgain();
  ExpectAllDoneOnce({6}, {1, 2});

  Mail(3);
  Mail(4);
  Mail(5);
  fakes.pop->killAfterClose = true;
  EXPECT_THROW(Service().Timer1Timer(), testing_support::Killed);
  EXPECT_TRUE(fakes.pop->mailbox.empty());
  faults.DropUnsyncedData();
  StartAgain();
  ExpectAllDoneOnce({3, 4, 5}, {});
}

// The machine loses power at each step of a tick's FTP intake and drain in
// turn (before each call to a server, and after the tick): what was not
// synced is gone. Yet no report whose mail or file left its server is lost;
// one may be handled twice.
TEST_F(DiskFaults, APowerLossAtAnyStepOfTheIntakeLosesNoReport) {
  int n = 0;
  for (int step = 1;; ++step) {
    SCOPED_TRACE("power lost before server call " + std::to_string(step));
    const std::vector<int> mails = {n + 1, n + 2}, ftpFiles = {n + 3, n + 4};
    n += 4;
    for (int m : mails) Mail(m);
    for (int f : ftpFiles) FtpFile(f);
    int calls = 0;
    auto powerLoss = [&](const std::string&) {
      if (++calls == step) throw testing_support::Killed();
    };
    fakes.pop->onCall = powerLoss;
    fakes.ftp->onCall = powerLoss;
    bool lost = false;
    try {
      Service().Timer1Timer();
    } catch (const testing_support::Killed&) {
      lost = true;
    }
    fakes.pop->onCall = nullptr;
    fakes.ftp->onCall = nullptr;
    faults.DropUnsyncedData();
    StartAgain();
    EXPECT_TRUE(fakes.pop->mailbox.empty());
    EXPECT_TRUE(Samples().empty());
    for (int m : mails) EXPECT_GE(Handled(m), 1) << "mail " << m;
    for (int r : mails) EXPECT_GE(Mailed(r), 2) << "mail " << r;
    for (int f : ftpFiles) EXPECT_GE(Mailed(f), 2) << "file " << f;
    if (!lost) {
      EXPECT_GT(step, 20);  // every call of the tick had its turn
      break;
    }
  }
}

// The power goes at every call of a whole cycle that writes, renames,
// removes or syncs: in the intake of mails and FTP files, the drop-in
// claims, the sends by e-mail, SMS and internal message with their delivery
// ledger, Queue.xml, the history and the state file. Nothing runs after the
// cut (the seam refuses every later call, the servers answer nothing), what
// was not synced is gone, and the service starts again on what is left.
// At every cut no report and no notification is lost, and nothing is
// repeated but the one report being handled and the one message being sent
// when the power went.
class PowerCuts : public DiskFaults {
 protected:
  void SetUp() override {
    // Not DiskFaults::SetUp: the service starts only once its settings and
    // rules are written.
    StoreFaults::SetUp();  // NOLINT(bugprone-parent-virtual-call)
    std::filesystem::copy(std::string(KARROWIN_SOURCE_DIR) + "/tests/integration/fault_store",
                          store, std::filesystem::copy_options::recursive);
    WriteAll(File("ScheduleNotifications.xml"), Rules());
    WriteSettings(Settings(0));
    Service().ServiceStart();
    faults.ModelSyncsOnly();  // hundreds of cuts: the model alone judges them
  }

  // The settings, marked with the round that dropped them in.
  std::string Settings(int round) const {
    return "[Other]\nDatastoreDir=" + store +
           "\nTimer=5\n[EMail]\nUsername=dm@acme.example\n"
           "[SMS]\nUrl=https://sms.local\nApiKey=k\nApiSecret=s\n[Round]\nN=" +
           std::to_string(round) + "\n";
  }

  // Each report's "Sample Collected" goes by e-mail to two, by SMS to one
  // and as an internal message to one.
  static std::string Rules() {
    std::string rules = kDecl + "<ScheduleNotifications>\n\t<rules>\n";
    const char* routes[][3] = {{"1", "Email", "Crew, One*1; Crew, Two*2"},
                               {"2", "SMS", "Crew, One*1"},
                               {"3", "Internal", "Crew, Two*2"}};
    for (const auto& r : routes)
      rules += std::string("\t\t<entry>\n") +
               "\t\t\t<field name=\"ProjectID\">PF</field>\n"
               "\t\t\t<field name=\"ScheduleID\">1</field>\n"
               "\t\t\t<field name=\"NotificationID\">" +
               r[0] +
               "</field>\n"
               "\t\t\t<field name=\"Event\">Sample Collected</field>\n"
               "\t\t\t<field name=\"Type\">" +
               r[1] +
               "</field>\n"
               "\t\t\t<field name=\"Personnel\">" +
               r[2] +
               "</field>\n"
               "\t\t\t<field name=\"Timing\">0 days after</field>\n"
               "\t\t\t<field name=\"SendToField\">0</field>\n"
               "\t\t\t<field name=\"FieldSendMethod\">0</field>\n"
               "\t\t</entry>\n";
    return rules + "\t</rules>\n</ScheduleNotifications>\n";
  }

  // How often report n met each route, also before a restart.
  struct Seen {
    int handled = 0, mails = 0, sms = 0, internal = 0, history = 0;
  };
  std::map<int, Seen> Of(const std::vector<int>& reports) {
    const std::vector<net::OutgoingMail> mails = Sent();
    std::vector<testing_support::HttpCall> sms = smsBefore;
    sms.insert(sms.end(), fakes.http->calls.begin(), fakes.http->calls.end());
    const std::string samples = ReadAll(File("Sample_History.xml"));
    const std::string internal = ReadAll(File("User_Notifications.xml"));
    const std::vector<SAMPLESPACE::SEvent> history =
        testing_support::HistoryRecords(File("Notification_History.xml"));
    std::map<int, Seen> seen;
    for (int n : reports) {
      const std::string id = "Sample: " + Id(n);
      Seen& s = seen[n];
      s.handled = Count(samples, "<SampleNumber>" + Id(n) + "<");
      for (const net::OutgoingMail& mail : mails)
        s.mails += mail.body.find(id) != std::string::npos;
      for (const testing_support::HttpCall& call : sms)
        s.sms += call.body.find(Id(n)) != std::string::npos;
      s.internal = Count(internal, id);
      for (const SAMPLESPACE::SEvent& e : history)
        s.history += e.Message.find(id) != std::string::npos;
    }
    return seen;
  }

  // A power cut: every later call of the file seam is refused and every
  // server call ends the process.
  void CutPowerAt(int nth) {
    faults.CutPowerAt(nth, [] { throw testing_support::Killed(); });
    auto dead = [this](const std::string&) {
      if (faults.PowerCut()) throw testing_support::Killed();
    };
    fakes.pop->onCall = dead;
    fakes.ftp->onCall = dead;
    fakes.smtp->onCall = dead;
    fakes.http->onCall = dead;
  }
  // The machine starts again on what the cut left.
  void PowerBack() {
    sentBefore = Sent();
    smsBefore.insert(smsBefore.end(), fakes.http->calls.begin(), fakes.http->calls.end());
    Restart();  // the old service goes while the seam still refuses
    faults.DropUnsyncedData();
    ExpectReplacedFilesWhole();
    Service().ServiceStart();
  }
  // A file replaced whole is the old one or the new, never empty or cut.
  void ExpectReplacedFilesWhole() {
    service::ServiceState state;
    const std::string stateFile = datafolder::StateFile(store);
    if (testing_support::IsFile(stateFile)) {
      EXPECT_TRUE(service::ParseState(ReadAll(stateFile), &state)) << ReadAll(stateFile);
    }
    for (const char* backup : {"Queue.xml", "Personnel.xml", "Schedule.xml"}) {
      const std::string file = File(std::string("Backups/") + backup);
      if (testing_support::IsFile(file)) {
        EXPECT_EQ(ReadAll(file).rfind(kDecl, 0), 0u) << file;
      }
    }
  }

  std::vector<testing_support::HttpCall> smsBefore;
};

TEST_F(PowerCuts, APowerCutAtAnyWriteOfACycleLosesNothingAndRepeatsOnlyWhatWasInHand) {
  const std::string personnel = ReadAll(File("Backups/Personnel.xml"));
  int n = 0, cut = 1;
  for (;; ++cut) {
    SCOPED_TRACE("power cut at write " + std::to_string(cut));
    const std::vector<int> reports = {n + 1, n + 2, n + 3, n + 4};
    n += 4;
    Mail(reports[0]);
    Mail(reports[1]);
    FtpFile(reports[2]);
    FtpFile(reports[3]);
    // A new personnel file dropped in a while ago: claimed and kept.
    WriteAll(File("Personnel.xml"), personnel + "<!-- " + std::to_string(cut) + " -->\n");
    testing_support::SetModified(File("Personnel.xml"), clock.Now() - 1.0 / 24);
    DropSettings(Settings(cut));  // and new settings
    clock.Advance(60);

    // What earlier rounds sent was judged with them.
    sentBefore.clear();
    smsBefore.clear();
    fakes.smtp->sent.clear();
    fakes.http->calls.clear();
    CutPowerAt(cut);
    bool cutHit = false;
    try {
      Service().Timer1Timer();
    } catch (const testing_support::Killed&) {
    }
    cutHit = faults.PowerCut();
    PowerBack();
    clock.Advance(60);  // a date read back from the queue may lie a moment ahead
    Service().Timer1Timer();

    EXPECT_TRUE(fakes.pop->mailbox.empty());
    EXPECT_TRUE(Samples().empty());
    // Repeats beyond the report and the message in hand when the power went.
    int repeatedReports = 0, repeatedMessages = 0;
    std::map<int, Seen> seen = Of(reports);
    for (int r : reports) {
      const bool mailed = r <= reports[1];
      Seen& s = seen[r];
      // A file leaves no sample record: a report handled again raises its
      // events again, which go by every route once more.
      if (!mailed) s.handled = s.mails >= 4 && s.sms >= 2 && s.internal >= 2 ? 2 : 1;
      SCOPED_TRACE("report " + std::to_string(r) + ": handled " + std::to_string(s.handled) +
                   ", mails " + std::to_string(s.mails) + ", sms " + std::to_string(s.sms) +
                   ", internal " + std::to_string(s.internal) + ", history " +
                   std::to_string(s.history));
      EXPECT_GE(s.handled, 1);
      EXPECT_LE(s.handled, 2);
      repeatedReports += s.handled - 1;
      const int times = std::max(s.handled, 1);
      // One history record a route: a message sent again may bring its own.
      EXPECT_GE(s.mails, 2);
      EXPECT_GE(s.sms, 1);
      EXPECT_GE(s.internal, 1);
      EXPECT_GE(s.history, 3);
      EXPECT_LE(s.history, 3 * times + 1);
      repeatedMessages += std::max(0, s.mails - 2 * times) + std::max(0, s.sms - times) +
                          std::max(0, s.internal - times);
    }
    EXPECT_LE(repeatedReports, 1);
    EXPECT_LE(repeatedMessages, 1);
    EXPECT_NE(ReadAll(File("Backups/Personnel.xml")).find("<!-- " + std::to_string(cut) + " -->"),
              std::string::npos);
    EXPECT_NE(ReadAll(SettingsPath()).find("N=" + std::to_string(cut) + "\n"), std::string::npos);
    if (HasFailure() || !cutHit) break;
  }
  EXPECT_GT(cut, 100);  // every write of the cycle had its turn
}

// What the delivery ledger notes as written (the history record, the
// internal message) is on disk before the note: a crash of the machine
// right after a pass keeps both, though nothing synced the store since.
TEST_F(PowerCuts, RecordsTheDeliveryLedgerNotesOutliveACrashOfTheMachine) {
  for (const char* method : {"Email", "Internal"}) {
    SCOPED_TRACE(method);
    SAMPLESPACE::SEvent due;
    due.ProjectID = "PF";
    due.Event = "Sample Collected";
    due.Method = method;
    due.Personnel = "Crew, Two*2";
    due.Message = std::string("Sample: ") + method;
    due.NotifyDate = clock.Now() - 1.0 / 1440;
    DropQueue({due});
    Service().Timer1Timer();
    faults.DropUnsyncedData();
    PowerBack();
    clock.Advance(60);
    Service().Timer1Timer();
    int records = 0;
    for (const SAMPLESPACE::SEvent& e :
         testing_support::HistoryRecords(File("Notification_History.xml")))
      records += e.Message == due.Message;
    EXPECT_EQ(records, 1);
    EXPECT_EQ(Count(ReadAll(File("User_Notifications.xml")), due.Message),
              std::string(method) == "Internal" ? 1 : 0);
  }
}

}  // namespace
