// The store is shared with other people and their programs: whatever they
// plant in it (links where the service reads, writes, files attachments,
// forwards schedules and stores answers; a FIFO or a folder where a file
// should be; a drop-in it cannot move), the service touches nothing outside
// the store, sends nothing that is not the store's, loses no report or
// event, and says in its log what it refused. Every case runs on both ways
// of resolving paths: openat2 and the walk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>

#include "stores/personnel_store.h"
#include "stores/queue_file.h"
#include "stores/schedule_store.h"
#include "stores/store_document.h"
#include "stores/store_test_data.h"
#include "tests/service_under_test.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Count;
using testing_support::Entry;
using testing_support::EntryFile;
using testing_support::ReadAll;
using testing_support::ServiceUnderTest;
using testing_support::WriteAll;

const char kSchedule[] = "<Schedule id=\"42\"/>";  // the store's own schedule file
const char kOutside[] = "outside secret";
const char kPassword[] = "SECRETPASSWORD";

// A sample report with an XML record and a certificate attached.
std::string ReportMail(const std::string& sample) {
  return "From: field@acme.example\r\nSubject: Sample attached for Project PF\r\n"
         "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
         "--b\r\nContent-Type: text/plain\r\n\r\n"
         "Project ID: PF\r\n\r\nStation: ST1\r\n\r\nSample Number: " +
         sample +
         "\r\n\r\nSample Media: Water\r\n\r\nCollected: No\r\n\r\nThis message was sent.\r\n"
         "--b\r\nContent-Type: application/xml\r\n"
         "Content-Disposition: attachment; filename=\"PF_Sample_" +
         sample +
         "_Station_ST1.xml\"\r\n\r\n<Sample/>\r\n"
         "--b\r\nContent-Type: application/pdf\r\n"
         "Content-Disposition: attachment; filename=\"coa-" +
         sample +
         ".pdf\"\r\n\r\n%PDF-1.4\r\n"
         "--b--\r\n";
}

std::string Field(const char* name, const std::string& value) {
  return "\t\t\t<field name=\"" + std::string(name) + "\">" + value + "</field>\r\n";
}

// Task 42 of project PF at station ST1: a sample raises two events, one by
// e-mail and SMS to crew 1 with the schedule forwarded by mail, one as an
// internal message to crew 2 with the schedule uploaded by FTP.
std::string ScheduleFile(int scheduleID) {
  return EntryFile("schedule", Entry({{"ProjectID", "PF"},
                                      {"ScheduleID", std::to_string(scheduleID).c_str()},
                                      {"TaskName", "Wells"}}));
}
std::string NotificationsFile() {
  auto rule = [](const char* id, const char* type, const char* who, const char* method) {
    return "\t\t<entry>\r\n" + Field("ProjectID", "PF") + Field("ScheduleID", "42") +
           Field("NotificationID", id) + Field("Event", "Sample Collected") + Field("Type", type) +
           Field("Personnel", who) + Field("Timing", "0 days after") + Field("SendToField", "1") +
           Field("FieldSendMethod", method) + "\t\t</entry>\r\n";
  };
  return EntryFile("ScheduleNotifications", rule("1", "Email and SMS", "Crew, One*1", "0") +
                                                rule("2", "Internal", "Crew, Two*2", "1"));
}
std::string StationsFile() {
  return EntryFile("ScheduleStations",
                   Entry({{"ProjectID", "PF"}, {"ScheduleID", "42"}, {"StationName", "ST1"}}));
}
std::string PersonnelFile() {
  return EntryFile("Personnel", Entry({{"PersonnelID", "1"},
                                       {"Email", "crew1@acme.example"},
                                       {"FieldEmail", "field1@acme.example"},
                                       {"CellNumber", "5550101"},
                                       {"CountryCode", "1"}}) +
                                    Entry({{"PersonnelID", "2"}, {"Email", "crew2@acme.example"}}));
}

// A running service on a store with the task above, and a folder outside
// the store with what a link might point at.
class World : public ServiceUnderTest {
 public:
  explicit World(Resolution resolution) : ServiceUnderTest(46152.5, resolution) {
    outside = dir / "outside";
    fs::create_directories(outside + "/folder");
    WriteAll(outside + "/secret.txt", kOutside);
    WriteAll(outside + "/folder/Schedule42.xml", kOutside);
    WriteSettings("[Other]\nDatastoreDir=" + store +
                  "\nTimer=5\n[FTP]\nServer=ftp.test\nPassword=" + kPassword +
                  "\n[LabMail]\nServer=pop.test\n[EMail]\nUsername=dm@acme.example\n[SMS]\n"
                  "Url=https://sms.example\n");
    WriteAll(Service("Personnel.xml"), PersonnelFile());
    WriteAll(Service("Schedule.xml"), ScheduleFile(42));
    WriteAll(Service("ScheduleNotifications.xml"), NotificationsFile());
    WriteAll(Service("ScheduleStations.xml"), StationsFile());
    WriteAll(Service("Schedules/Schedule42.xml"), kSchedule);
    this->ServiceUnderTest::Service().ServiceStart();
  }

  std::string Service(const std::string& name) const { return store + "/Service/" + name; }
  TKarrowinDataManager& Running() { return ServiceUnderTest::Service(); }

  // What lies outside the store (the settings file included).
  std::string Outside() const {
    std::string picture = ReadAll(SettingsPath());
    for (const auto& entry : fs::recursive_directory_iterator(outside))
      picture += entry.path().string() + "=" +
                 (entry.is_regular_file() ? ReadAll(entry.path()) : "") + "\n";
    return picture;
  }

  // Records of the sample's events, in the history file or waiting.
  int EventsOf(const std::string& sample) {
    int n = 0;
    std::vector<SAMPLESPACE::SEvent> history =
        testing_support::HistoryRecords(Service("Notification_History.xml"));
    std::vector<SAMPLESPACE::SEvent> waiting;
    std::unique_ptr<platform::ReadableFile> mirror;
    if (files.OpenForReading(Service("Backups/Queue.xml"), &mirror).ok())
      waiting = stores::ReadQueueFile(*mirror);
    for (const auto* list : {&history, &waiting})
      for (const SAMPLESPACE::SEvent& e : *list)
        n += e.Message.find("Sample: " + sample) != std::string::npos;
    return n;
  }

  // The tasks and people the service took: the backups of what it read.
  std::vector<SAMPLESPACE::TTaskData> Tasks() {
    KOVAXmlParser doc;
    std::unique_ptr<platform::ReadableFile> file;
    if (files.OpenForReading(Service("Backups/Schedule.xml"), &file).ok()) doc.Load(*file);
    return stores::TasksFromDocument(doc);
  }
  TPersonnel Personnel() {
    KOVAXmlParser doc;
    std::unique_ptr<platform::ReadableFile> file;
    if (files.OpenForReading(Service("Backups/Personnel.xml"), &file).ok()) doc.Load(*file);
    return stores::PersonnelFromDocument(doc);
  }
  // The deliveries made, seen where they went: a notification mail or an
  // internal message, one record each.
  int Deliveries() {
    int n = Count(ReadAll(Service("User_Notifications.xml")), "<Message>");
    for (const net::OutgoingMail& mail : fakes.smtp->sent)
      n += mail.subject.rfind("Karrowin Message", 0) == 0;
    return n;
  }

  std::string outside;
};

struct Planted {
  const char* what;
  std::function<void(World&)> plant;
  const char* logged;  // part of the one log entry; null when nothing is refused
};

const std::vector<Planted>& Cases() {
  static const std::vector<Planted> cases = {
      {"a link in place of the personnel file",
       [](World& w) { fs::create_symlink(w.outside + "/secret.txt", w.Service("Personnel.xml")); },
       "Personnel.xml (a link, which the service does not follow); it is left where it is"},
      {"a FIFO in place of the queue file",
       [](World& w) { ::mkfifo(w.Service("Queue.xml").c_str(), 0666); },
       "Queue.xml (not a regular file (a FIFO, device or socket)); it is left where it is"},
      {"a folder in place of the schedule file",
       [](World& w) { fs::create_directory(w.Service("Schedule.xml")); },
       "Schedule.xml (a folder, not a file); it is left where it is"},
      {"a link among the schedule files",
       [](World& w) {
         WriteAll(w.Service("Schedule.xml"), ScheduleFile(43));
         fs::create_symlink(w.outside + "/secret.txt", w.Service("ScheduleStations.xml"));
       },
       "ScheduleStations.xml (a link, which the service does not follow)"},
      {"a link to the settings file as the task's schedule",
       [](World& w) {
         fs::remove(w.Service("Schedules/Schedule42.xml"));
         fs::create_symlink(w.SettingsPath(), w.Service("Schedules/Schedule42.xml"));
       },
       "Schedule42.xml is not forwarded: it cannot be read (a link, which the service does not "
       "follow)"},
      // Sparse: eight gigabytes without a byte on disk.
      {"a task's schedule inflated",
       [](World& w) {
         ASSERT_EQ(::truncate(w.Service("Schedules/Schedule42.xml").c_str(), 8LL << 30), 0);
       },
       "Schedule42.xml is not forwarded: it cannot be read (8589934592 bytes, more than the "
       "16777216 such a file may hold)"},
      {"the schedules folder a link outside",
       [](World& w) {
         fs::remove_all(w.Service("Schedules"));
         fs::create_directory_symlink(w.outside + "/folder", w.Service("Schedules"));
       },
       "is not forwarded: it cannot be read (a link, which the service does not follow)"},
      {"an upload folder a link outside",
       [](World& w) {
         fs::remove_all(w.Service("Uploads/Samples"));
         fs::create_directory_symlink(w.outside + "/folder", w.Service("Uploads/Samples"));
       },
       "could not be written (cannot create the folder"},
      {"the certificates folder a link outside",
       [](World& w) { fs::create_directory_symlink(w.outside + "/folder", w.store + "/EDMS"); },
       "coa-H1.pdf of the message"},
      {"a link in place of a history file",
       [](World& w) {
         fs::remove(w.Service("Sample_History.xml"));
         fs::create_symlink(w.outside + "/secret.txt", w.Service("Sample_History.xml"));
       },
       "Sample_History.xml (a link, which the service does not follow); the report stays"},
      {"the Backups folder a link outside",
       [](World& w) {
         fs::remove_all(w.Service("Backups"));
         fs::create_directory_symlink(w.outside + "/folder", w.Service("Backups"));
       },
       "Cannot write the event queue to"},
      {"a link in place of the internal messages file",
       [](World& w) {
         fs::create_symlink(w.outside + "/secret.txt", w.Service("User_Notifications.xml"));
       },
       "User_Notifications.xml (a link, which the service does not follow)"},
      {"a link in place of the notification history",
       [](World& w) {
         fs::remove(w.Service("Notification_History.xml"));
         fs::create_symlink(w.outside + "/secret.txt", w.Service("Notification_History.xml"));
       },
       "Notification_History.xml (a link, which the service does not follow)"},
      {"a link as the dropped settings file",
       [](World& w) { fs::create_symlink(w.SettingsPath(), w.Service("network_service.ini")); },
       "network_service.ini (a link, which the service does not follow); it is left"},
      // Replaced, not followed: nothing to refuse.
      {"a link in place of the SMS answer",
       [](World& w) { fs::create_symlink(w.outside + "/secret.txt", w.Service("sms_result.txt")); },
       nullptr},
      {"a link in place of a download's target",
       [](World& w) {
         fs::create_symlink(w.outside + "/secret.txt",
                            w.Service("Uploads/Samples/PF_Sample_H2_Station_ST1.xml"));
       },
       nullptr},
      {"a drop-in the service cannot move",
       [](World& w) {
         WriteAll(w.Service("Queue.xml"), stores::QueueFileText({}));
         WriteAll(w.Service("Queue.xml"), ReadAll(w.Service("Queue.xml")) +
                                              "\r\n<Event>\n\r\n\t<Message>Sample: Q1"
                                              "</Message>\n\r\n</Event>\n");
         w.faults.Fail(platform::FaultFileSystem::Op::Rename, EPERM, "/Service/Queue.xml");
       },
       "Queue.xml into Backups (Operation not permitted); it is not read and stays where it is"},
  };
  return cases;
}

class HostileStore : public ::testing::TestWithParam<ServiceUnderTest::Resolution> {};

std::string ResolutionName(const ::testing::TestParamInfo<ServiceUnderTest::Resolution>& info) {
  return info.param == ServiceUnderTest::Resolution::Walk ? "Walk" : "Openat2";
}

INSTANTIATE_TEST_SUITE_P(BothWays, HostileStore,
                         ::testing::Values(ServiceUnderTest::Resolution::Automatic,
                                           ServiceUnderTest::Resolution::Walk),
                         ResolutionName);

TEST_P(HostileStore, NothingOutsideIsTouchedSentOrLostAndEveryRefusalLogged) {
  for (const Planted& c : Cases()) {
    SCOPED_TRACE(c.what);
    World w(GetParam());
    ASSERT_EQ(w.Tasks().size(), 1u);
    ASSERT_EQ(w.Personnel().size(), 2u);
    c.plant(w);
    const std::string before = w.Outside();
    w.fakes.pop->mailbox = {ReportMail("H1")};
    w.fakes.ftp->folders["/home/Uploads/Samples"]["PF_Sample_H2_Station_ST1.xml"] = "<Sample/>";
    for (int tick = 0; tick < 2; ++tick) {
      w.clock.Set(w.clock.Now() + 1.0 / 1440);
      w.Running().Timer1Timer();
    }

    EXPECT_EQ(w.Outside(), before);
    // Sent: the store's schedule file, nothing else.
    for (const net::OutgoingMail& mail : w.fakes.smtp->sent) {
      for (const net::MailAttachment& a : mail.attachments) EXPECT_EQ(a.bytes, kSchedule);
      EXPECT_EQ(mail.body.find(kPassword), std::string::npos);
    }
    for (const auto& [name, bytes] : w.fakes.ftp->folders["/home/Uploads/Schedules"])
      EXPECT_EQ(bytes, kSchedule) << name;
    for (const testing_support::HttpCall& call : w.fakes.http->calls)
      EXPECT_EQ(call.body.find(kOutside), std::string::npos);

    // Each report handled once with its two events, or still on its server.
    const bool mailTaken = w.fakes.pop->mailbox.empty();
    EXPECT_EQ(Count(ReadAll(w.Service("Sample_History.xml")), "<SampleNumber>H1<"),
              mailTaken ? 1 : 0);
    const bool fileTaken = w.fakes.ftp->folders["/home/Uploads/Samples"].empty();
    // With a link in place of the history file, a delivery is known only
    // where it went: its record could not be written.
    const size_t unwritten = fs::is_symlink(w.Service("Notification_History.xml"))
                                 ? static_cast<size_t>(w.Deliveries())
                                 : 0;
    EXPECT_EQ(w.EventsOf("H1") + w.EventsOf("H2") + static_cast<int>(unwritten),
              (mailTaken ? 2 : 0) + (fileTaken ? 2 : 0));
    if (unwritten == 0) {
      EXPECT_EQ(w.EventsOf("H1"), mailTaken ? 2 : 0);
      EXPECT_EQ(w.EventsOf("H2"), fileTaken ? 2 : 0);
    }
    EXPECT_EQ(w.EventsOf("Q1"), 0);  // a drop-in not taken adds nothing, however often read

    const std::string log = w.Log();
    if (c.logged) {
      const size_t at = log.find(c.logged);
      EXPECT_NE(at, std::string::npos) << log;
      if (at != std::string::npos) {
        EXPECT_EQ(log.find(c.logged, at + 1), std::string::npos) << log;
      }
    } else {
      EXPECT_EQ(log.find("<error>"), std::string::npos) << log;
      EXPECT_TRUE(mailTaken && fileTaken);
    }
  }
}

}  // namespace
