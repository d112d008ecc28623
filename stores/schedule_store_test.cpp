#include "stores/schedule_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "platform/convert.h"
#include "stores/store_document.h"
#include "stores/store_fixture.h"

namespace {

using testing_support::Entry;
using testing_support::EntryFile;
using testing_support::ReadAll;
using testing_support::StoreTest;
using testing_support::TempDir;
using testing_support::WriteAll;
using SAMPLESPACE::TTaskData;
using stores::Companion;

std::string TwoTasks() {
  return EntryFile("schedule",
                   Entry({{"ProjectID", "P1"}, {"ScheduleID", "1"}, {"TaskName", "Wells"},
                          {"Status", "Open"}, {"PermitRequired", "5"}}) +
                       Entry({{"ScheduleID", "2"}, {"TaskName", "Creek"}, {"Status", "Done"}}));
}

class ScheduleDocTest : public ::testing::Test {
 protected:
  KOVAXmlParser& Load(const std::string& bytes) {
    WriteAll(dir / "s.xml", bytes);
    doc = std::make_unique<KOVAXmlParser>();
    doc->Load(*testing_support::Open(dir / "s.xml"));
    return *doc;
  }
  TempDir dir;
  std::unique_ptr<KOVAXmlParser> doc;
};

TEST_F(ScheduleDocTest, TasksInFileOrderMissingFieldsCarriedOver) {
  std::vector<TTaskData> tasks = stores::TasksFromDocument(Load(TwoTasks()));
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0].ProjectID, "P1");
  EXPECT_EQ(tasks[0].ScheduleID, 1);
  EXPECT_TRUE(tasks[0].PermitRequired);
  EXPECT_EQ(tasks[1].ProjectID, "P1");  // carried over
  EXPECT_EQ(tasks[1].ScheduleID, 2);
  EXPECT_EQ(tasks[1].TaskName, "Creek");
  EXPECT_TRUE(tasks[1].PermitRequired);
  EXPECT_TRUE(tasks[1].Equipment.empty());
}

TEST_F(ScheduleDocTest, RootNameIsCaseSensitive) {
  EXPECT_TRUE(stores::TasksFromDocument(Load(EntryFile("Schedule", Entry({{"Task", "1"}})))).empty());
}

TEST_F(ScheduleDocTest, EveryCompanionGoesToItsOwnList) {
  struct Case {
    Companion kind;
    std::string root;
    std::string fields;  // one entry besides ProjectID and ScheduleID
    size_t (*count)(const TTaskData&);
  };
  const Case cases[] = {
      {Companion::Notifications, "ScheduleNotifications",
       Entry({{"ProjectID", "P1"}, {"ScheduleID", "2"}, {"NotificationID", "4"}}),
       [](const TTaskData& t) { return t.Notifications.size(); }},
      {Companion::Equipment, "ScheduleEquipment",
       Entry({{"ProjectID", "P1"}, {"ScheduleID", "2"}, {"Quantity", "4"}}),
       [](const TTaskData& t) { return t.Equipment.size(); }},
      {Companion::Personnel, "SchedulePersonnel",
       Entry({{"ProjectID", "P1"}, {"ScheduleID", "2"}, {"ID", "4"}}),
       [](const TTaskData& t) { return t.SchedulePersonnel.size(); }},
      {Companion::Parameters, "ScheduleParameters",
       Entry({{"ProjectID", "P1"}, {"ScheduleID", "2"}, {"ContainerVolume", "4"}}),
       [](const TTaskData& t) { return t.Parameters.size(); }},
      {Companion::Stations, "ScheduleStations",
       Entry({{"ProjectID", "P1"}, {"ScheduleID", "2"}, {"Type", "4"}}),
       [](const TTaskData& t) { return t.Stations.size(); }},
      {Companion::Borings, "ScheduleBorings",
       Entry({{"ProjectID", "P1"}, {"ScheduleID", "2"}, {"Depth", "4"}}),
       [](const TTaskData& t) { return t.Borings.size(); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stores::CompanionRootName(c.kind), c.root);
    std::vector<TTaskData> tasks = stores::TasksFromDocument(Load(TwoTasks()));
    stores::AttachCompanion(Load(EntryFile(c.root, c.fields)), c.kind, tasks);
    EXPECT_EQ(c.count(tasks[0]), 0u) << c.root;
    EXPECT_EQ(c.count(tasks[1]), 1u) << c.root;
    // A file of another kind attaches nothing.
    stores::AttachCompanion(Load(EntryFile("ScheduleOther", c.fields)), c.kind, tasks);
    EXPECT_EQ(c.count(tasks[1]), 1u) << c.root;
  }
}

TEST_F(ScheduleDocTest, LinesFindTheirTaskOrAreDropped) {
  std::vector<TTaskData> tasks = stores::TasksFromDocument(Load(TwoTasks()));
  stores::AttachCompanion(
      Load(EntryFile("ScheduleEquipment",
                     Entry({{"ProjectID", "P1"}, {"ScheduleID", "1"}, {"Equipment", "Bailer"}}) +
                         // no key fields: the task of the line before
                         Entry({{"Equipment", "Meter"}, {"Quantity", "2"}}) +
                         Entry({{"ProjectID", "P9"}, {"Equipment", "Lost"}}) +
                         Entry({{"ProjectID", "p1"}, {"Equipment", "Case"}}))),
      Companion::Equipment, tasks);
  ASSERT_EQ(tasks[0].Equipment.size(), 2u);
  EXPECT_EQ(tasks[0].Equipment[0].Equipment, "Bailer");
  EXPECT_EQ(tasks[0].Equipment[0].Quantity, 0);
  EXPECT_EQ(tasks[0].Equipment[1].Equipment, "Meter");
  EXPECT_EQ(tasks[0].Equipment[1].Quantity, 2);
  EXPECT_TRUE(tasks[1].Equipment.empty());
}

TEST_F(ScheduleDocTest, TheLastOfSeveralMatchingTasksTakesTheLine) {
  std::vector<TTaskData> tasks(3);
  for (TTaskData& t : tasks) t.ProjectID = "P", t.ScheduleID = 1;
  tasks[2].ScheduleID = 2;
  stores::AttachCompanion(
      Load(EntryFile("SchedulePersonnel",
                     Entry({{"ProjectID", "P"}, {"ScheduleID", "1"}, {"FirstName", "Ann"}}))),
      Companion::Personnel, tasks);
  EXPECT_TRUE(tasks[0].SchedulePersonnel.empty());
  ASSERT_EQ(tasks[1].SchedulePersonnel.size(), 1u);
  EXPECT_EQ(tasks[1].SchedulePersonnel[0].FirstName, "Ann");
}

TEST_F(ScheduleDocTest, ALineThatDoesNotConvertAttachesNoLineOfItsFile) {
  std::vector<TTaskData> tasks = stores::TasksFromDocument(Load(TwoTasks()));
  EXPECT_THROW(stores::AttachCompanion(
                   Load(EntryFile("ScheduleStations",
                                  Entry({{"ProjectID", "P1"}, {"ScheduleID", "1"}, {"Type", "1"}}) +
                                      Entry({{"XCoord", "east"}}))),
                   Companion::Stations, tasks),
               platform::ConvertError);
  EXPECT_TRUE(tasks[0].Stations.empty());
}

std::vector<std::string> Statuses(const KOVAXmlParser& doc) {
  std::vector<std::string> out;
  const KOVAXmlParser::Element* list = doc.GetRoot(0)->GetChild(0);
  for (unsigned i = 0; i < list->GetChildCount(); ++i) {
    const KOVAXmlParser::Element* entry = list->GetChild(i);
    for (unsigned j = 0; j < entry->GetChildCount(); ++j)
      if (entry->GetChild(j)->GetAttribute(0)->GetValue() == "Status")
        out.push_back(entry->GetChild(j)->GetText());
  }
  return out;
}

TEST_F(ScheduleDocTest, StatusWriteBackChangesOnlyMatchingEntries) {
  KOVAXmlParser& doc = Load(EntryFile(
      "schedule",
      Entry({{"ProjectID", "P1"}, {"ScheduleID", "1"}, {"Status", "Open"}}) +
          Entry({{"ProjectID", "P1"}, {"ScheduleID", "2"}, {"Status", "Open"}}) +
          // No key fields: the matches of the entry before decide.
          Entry({{"Status", "Open"}}) +
          // Not the project: its ScheduleID is never converted.
          Entry({{"ProjectID", "P2"}, {"ScheduleID", "x"}, {"Status", "Open"}}) +
          Entry({{"Status", "Open"}}) +
          Entry({{"Status", "Open"}, {"ProjectID", "P1"}, {"ScheduleID", "2"}}) +
          Entry({{"ProjectID", "P1"}, {"ScheduleID", "2"}, {"Status", "Open"}})));
  stores::ApplyScheduleStatus(doc, "P1", 2, "Late & missed");
  EXPECT_EQ(Statuses(doc), (std::vector<std::string>{"Open", "Late & missed", "Late & missed", "Open",
                                                     "Open", "Open", "Late & missed"}));
}

TEST_F(ScheduleDocTest, StatusWriteBackRefusesABadScheduleIDOfTheProject) {
  KOVAXmlParser& doc = Load(EntryFile(
      "schedule", Entry({{"ProjectID", "P1"}, {"ScheduleID", "one"}, {"Status", "Open"}})));
  EXPECT_THROW(stores::ApplyScheduleStatus(doc, "P1", 1, "Closed"), platform::ConvertError);
}

using ReadScheduleTest = StoreTest;

TEST_F(ReadScheduleTest, ReadsTheScheduleAndItsCompanionsAndMovesThemAll) {
  const std::string schedule = TwoTasks();
  const std::string equipment = EntryFile(
      "ScheduleEquipment",
      Entry({{"ProjectID", "P1"}, {"ScheduleID", "1"}, {"Equipment", "Bailer"}}) +
          Entry({{"Equipment", "Meter"}}) +
          Entry({{"ProjectID", "P7"}, {"ScheduleID", "1"}, {"Equipment", "Lost"}}));
  const std::string notifications = EntryFile(
      "ScheduleNotifications",
      Entry({{"ProjectID", "P1"}, {"ScheduleID", "2"}, {"Event", "Sample Collected"}}));
  const std::string defaults = "not even XML <<<";
  WriteAll(Service().Paths.ScheduleFile, schedule);
  WriteAll(Service().Paths.ScheduleEquipmentFile, equipment);
  WriteAll(Service().Paths.ScheduleNotificationsFile, notifications);
  WriteAll(Service().Paths.ScheduleBoringDefaultsFile, defaults);
  Service().ReadSchedule();

  ASSERT_EQ(Service().Tasks.size(), 2u);
  ASSERT_EQ(Service().Tasks[0].Equipment.size(), 2u);
  EXPECT_EQ(Service().Tasks[0].Equipment[1].Equipment, "Meter");
  EXPECT_TRUE(Service().Tasks[1].Equipment.empty());
  ASSERT_EQ(Service().Tasks[1].Notifications.size(), 1u);
  EXPECT_EQ(Service().Tasks[1].Notifications[0].Event, "Sample Collected");

  const std::pair<std::string, std::string> moved[] = {
      {"Schedule.xml", schedule},
      {"ScheduleEquipment.xml", equipment},
      {"ScheduleNotifications.xml", notifications},
      {"ScheduleBoringDefaults.xml", defaults},
  };
  for (const auto& [name, bytes] : moved) {
    EXPECT_FALSE(testing_support::IsFile(InService(name))) << name;
    EXPECT_EQ(ReadAll(InBackups(name)), bytes) << name;
  }
}

TEST_F(ReadScheduleTest, ANewScheduleAloneGivesTasksWithEmptyLists) {
  WriteAll(Service().Paths.ScheduleFile, TwoTasks());
  WriteAll(Service().Paths.ScheduleEquipmentFile,
           EntryFile("ScheduleEquipment", Entry({{"ProjectID", "P1"}, {"ScheduleID", "1"}})));
  Service().ReadSchedule();
  EXPECT_EQ(Service().Tasks[0].Equipment.size(), 1u);

  WriteAll(Service().Paths.ScheduleFile, TwoTasks());
  Service().ReadSchedule();
  ASSERT_EQ(Service().Tasks.size(), 2u);
  EXPECT_TRUE(Service().Tasks[0].Equipment.empty());
}

TEST_F(ReadScheduleTest, AScheduleOfAnotherRootEmptiesTasksAndIsMoved) {
  Service().Tasks.resize(3);
  const std::string bytes = EntryFile("SCHEDULE", Entry({{"ProjectID", "P1"}}));
  WriteAll(Service().Paths.ScheduleFile, bytes);
  Service().ReadSchedule();
  EXPECT_TRUE(Service().Tasks.empty());
  EXPECT_EQ(ReadAll(InBackups("Schedule.xml")), bytes);
}

TEST_F(ReadScheduleTest, AnUnreadableScheduleIsSetAsideAndTasksKept) {
  WriteAll(Service().Paths.ScheduleFile, TwoTasks());
  Service().ReadSchedule();
  const std::string bad = EntryFile("schedule", Entry({{"ScheduleID", "2.5"}}));
  const std::string stations =
      EntryFile("ScheduleStations", Entry({{"ProjectID", "P1"}, {"ScheduleID", "1"}}));
  WriteAll(Service().Paths.ScheduleFile, bad);
  WriteAll(Service().Paths.ScheduleStationsFile, stations);
  Service().ReadSchedule();

  ASSERT_EQ(Service().Tasks.size(), 2u);
  EXPECT_TRUE(Service().Tasks[0].Stations.empty());
  EXPECT_FALSE(testing_support::IsFile(Service().Paths.ScheduleFile));
  EXPECT_EQ(ReadAll(InBackups("Schedule.xml.bad-20260510-120000")), bad);
  EXPECT_EQ(ReadAll(InBackups("Schedule.xml")), TwoTasks());
  // The companion files wait for the next schedule.
  EXPECT_EQ(ReadAll(Service().Paths.ScheduleStationsFile), stations);
  EXPECT_NE(Log().find("Cannot read " + Service().Paths.ScheduleFile + ", moved to " +
                       InBackups("Schedule.xml.bad-20260510-120000") + ": '2.5' is not a valid integer"),
            std::string::npos)
      << Log();
}

TEST_F(ReadScheduleTest, AnUnreadableCompanionLosesOnlyItsOwnLines) {
  const std::string params =
      EntryFile("ScheduleParameters",
                Entry({{"ProjectID", "P1"}, {"ScheduleID", "1"}, {"Parameter", "Lead"}}) +
                    Entry({{"ContainerVolume", "half"}}));
  const std::string borings = "<ScheduleBorings>\n<list><entry><field name=\"ID\">B1</field></list>";
  const std::string personnel = EntryFile(
      "SchedulePersonnel", Entry({{"ProjectID", "P1"}, {"ScheduleID", "1"}, {"FirstName", "Ann"}}));
  WriteAll(Service().Paths.ScheduleFile, TwoTasks());
  WriteAll(Service().Paths.ScheduleParametersFile, params);
  WriteAll(Service().Paths.ScheduleBoringsFile, borings);
  WriteAll(Service().Paths.SchedulePersonnelFile, personnel);
  Service().ReadSchedule();

  ASSERT_EQ(Service().Tasks.size(), 2u);
  EXPECT_TRUE(Service().Tasks[0].Parameters.empty());
  EXPECT_TRUE(Service().Tasks[0].Borings.empty());
  ASSERT_EQ(Service().Tasks[0].SchedulePersonnel.size(), 1u);
  EXPECT_EQ(ReadAll(InBackups("ScheduleParameters.xml.bad-20260510-120000")), params);
  EXPECT_EQ(ReadAll(InBackups("ScheduleBorings.xml.bad-20260510-120000")), borings);
  EXPECT_FALSE(testing_support::IsFile(InBackups("ScheduleParameters.xml")));
  EXPECT_FALSE(testing_support::IsFile(Service().Paths.ScheduleParametersFile));
  EXPECT_EQ(ReadAll(InBackups("SchedulePersonnel.xml")), personnel);
  const std::string log = Log();
  EXPECT_NE(log.find("'half' is not a valid floating point value"), std::string::npos) << log;
  EXPECT_NE(log.find("[Parser Error]" + Service().Paths.ScheduleBoringsFile +
                     "(1): expected tag 'entry' got tag 'list'"),
            std::string::npos)
      << log;
}

// The schedule files come as a set: when one of them cannot be opened or
// taken, none is read or moved, Tasks stays as it was, and one log entry
// says which, however often it is tried.
TEST_F(ReadScheduleTest, ASetWithAFileThatCannotBeTakenIsLeftWhole) {
  WriteAll(Service().Paths.ScheduleFile, TwoTasks());
  Service().ReadSchedule();
  const std::string next = EntryFile("schedule", Entry({{"ProjectID", "P9"}}));
  const std::string stations =
      EntryFile("ScheduleStations", Entry({{"ProjectID", "P9"}, {"ScheduleID", "0"}}));
  struct Case {
    const char* what;
    std::function<void()> spoil, heal;
    const char* logged;
  };
  const Case cases[] = {
      {"a FIFO among them",
       [&] { ::mkfifo(Service().Paths.ScheduleEquipmentFile.c_str(), 0666); },
       [&] { std::filesystem::remove(Service().Paths.ScheduleEquipmentFile); },
       "ScheduleEquipment.xml (not a regular file (a FIFO, device or socket)); it is left"},
      {"one that cannot be moved",
       [&] { faults.Fail(platform::FaultFileSystem::Op::Rename, EPERM, "ScheduleStations.xml.claimed"); },
       [&] { faults.Heal(); },
       "ScheduleStations.xml into Backups (Operation not permitted)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(Service().Paths.ScheduleFile, next);
    WriteAll(Service().Paths.ScheduleStationsFile, stations);
    c.spoil();
    Service().ReadSchedule();
    Service().ReadSchedule();
    ASSERT_EQ(Service().Tasks.size(), 2u);
    EXPECT_EQ(Service().Tasks[0].ProjectID, "P1");
    EXPECT_EQ(ReadAll(Service().Paths.ScheduleFile), next);
    EXPECT_EQ(ReadAll(Service().Paths.ScheduleStationsFile), stations);
    EXPECT_EQ(ReadAll(InBackups("Schedule.xml")), TwoTasks());
    EXPECT_FALSE(testing_support::IsFile(InBackups("Schedule.xml.claimed")));
    const std::string log = Log();
    const size_t at = log.find(c.logged);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(c.logged, at + 1), std::string::npos) << log;

    c.heal();
    Service().ReadSchedule();
    ASSERT_EQ(Service().Tasks.size(), 1u);
    EXPECT_EQ(Service().Tasks[0].ProjectID, "P9");
    EXPECT_EQ(Service().Tasks[0].Stations.size(), 1u);
    EXPECT_EQ(ReadAll(InBackups("Schedule.xml")), next);
    EXPECT_FALSE(testing_support::IsFile(Service().Paths.ScheduleFile));
    WriteAll(Service().Paths.ScheduleFile, TwoTasks());
    Service().ReadSchedule();
  }
}

using WriteScheduleStatusTest = StoreTest;

TEST_F(WriteScheduleStatusTest, RewritesTheBackupInTheWriterLayout) {
  // Hand-written, LF line ends, no indentation: the write-back normalises it.
  WriteAll(InBackups("Schedule.xml"),
           "<?xml version=\"1.0\"?>\n<schedule>\n<list>\n"
           "<entry><f name=\"ProjectID\">P1</f><f name=\"ScheduleID\">2</f>"
           "<f name=\"Status\">Open</f><f name=\"Description\">a &amp; b</f></entry>\n"
           "<entry><f name=\"ProjectID\">P2</f><f name=\"ScheduleID\">2</f>"
           "<f name=\"Status\">Open</f></entry>\n"
           "</list>\n</schedule>\n");
  const std::string layout =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<schedule>\r\n\t<list>\r\n"
      "\t\t<entry>\r\n"
      "\t\t\t<f name=\"ProjectID\">P1</f>\r\n\t\t\t<f name=\"ScheduleID\">2</f>\r\n"
      "\t\t\t<f name=\"Status\">STATUS</f>\r\n\t\t\t<f name=\"Description\">a &amp; b</f>\r\n"
      "\t\t</entry>\r\n"
      "\t\t<entry>\r\n"
      "\t\t\t<f name=\"ProjectID\">P2</f>\r\n\t\t\t<f name=\"ScheduleID\">2</f>\r\n"
      "\t\t\t<f name=\"Status\">Open</f>\r\n"
      "\t\t</entry>\r\n"
      "\t</list>\r\n</schedule>\r\n";
  auto with = [&](const std::string& status) {
    std::string out = layout;
    return out.replace(out.find("STATUS"), 6, status);
  };

  Service().WriteScheduleStatus("P9", 2, "Closed");  // no match: same content, new layout
  EXPECT_EQ(ReadAll(InBackups("Schedule.xml")), with("Open"));

  Service().WriteScheduleStatus("P1", 2, "Non-compliant: <late>");
  EXPECT_EQ(ReadAll(InBackups("Schedule.xml")), with("Non-compliant: &lt;late&gt;"));
  EXPECT_TRUE(testing_support::TemporaryFilesIn(store + "/Service/Backups").empty());
  EXPECT_TRUE(Service().Tasks.empty());
}

TEST_F(WriteScheduleStatusTest, NoBackupNoFile) {
  Service().WriteScheduleStatus("P1", 1, "Closed");
  EXPECT_FALSE(testing_support::IsFile(InBackups("Schedule.xml")));
}

// A backup that cannot be read is left as it is: the status is not written,
// with one log entry however often it is tried, and nothing is raised.
TEST_F(WriteScheduleStatusTest, AFaultInTheBackupIsLoggedOnceAndLeavesItAlone) {
  const struct {
    std::string bytes, problem;
  } cases[] = {
      {"<schedule><list><entry><f name=\"ProjectID\">P1</f></entry>\n</lists></schedule>",
       "expected tag 'list' got tag 'lists'"},
      {EntryFile("schedule", Entry({{"ProjectID", "P1"}, {"ScheduleID", "two"}, {"Status", "Open"}})),
       "'two' is not a valid integer"},
  };
  for (const auto& c : cases) {
    WriteAll(InBackups("Schedule.xml"), c.bytes);
    EXPECT_NO_THROW(Service().WriteScheduleStatus("P1", 2, "Closed"));
    EXPECT_NO_THROW(Service().WriteScheduleStatus("P1", 2, "Open"));
    EXPECT_EQ(ReadAll(InBackups("Schedule.xml")), c.bytes);
    const std::string log = Log();
    const std::string entry = "<error> Cannot write task statuses into " + InBackups("Schedule.xml");
    ASSERT_NE(log.find(entry), std::string::npos) << log;
    EXPECT_NE(log.find(c.problem), std::string::npos) << log;
    EXPECT_EQ(log.find(entry, log.rfind(c.problem) + 1), std::string::npos) << log;
  }
}

// What the reader takes in an attribute value, the writer writes so that it
// reads back the same: a delivered schedule with an escaped quote survives
// write-back after write-back.
TEST_F(WriteScheduleStatusTest, AnEscapedQuoteSurvivesTwoWriteBacks) {
  WriteAll(InBackups("Schedule.xml"),
           "<schedule><list><entry>"
           "<f name=\"ProjectID\" note=\"say \\\"hi\\\" \\\\ ok\">P1</f>"
           "<f name=\"ScheduleID\">2</f><f name=\"Status\">Open</f>"
           "</entry></list></schedule>");
  Service().WriteScheduleStatus("P1", 2, "Closed");
  Service().WriteScheduleStatus("P1", 2, "Non-compliant");
  KOVAXmlParser doc;
  doc.Load(*testing_support::Open(InBackups("Schedule.xml")));
  const KOVAXmlParser::Element* entry = stores::Entries(doc, "schedule").at(0);
  EXPECT_EQ(entry->GetChild(0)->GetAttribute(1)->GetValue(), "say \"hi\" \\ ok");
  EXPECT_EQ(entry->GetChild(2)->GetText(), "Non-compliant");
  EXPECT_EQ(Log().find("<error>"), std::string::npos) << Log();
}

}  // namespace
