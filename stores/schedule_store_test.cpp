#include "stores/schedule_store.h"

#include <gtest/gtest.h>

#include "platform/convert.h"
#include "platform/file_system.h"
#include "stores/store_document.h"
#include "stores/store_test_data.h"

namespace {

using SAMPLESPACE::TTaskData;
using stores::Companion;
using testing_support::Entry;
using testing_support::EntryFile;
using testing_support::TwoTasks;

class ScheduleDocTest : public ::testing::Test {
 protected:
  // The file's bytes from memory: the reader sees only an open file.
  KOVAXmlParser& Load(const std::string& bytes) {
    platform::BytesFile file(path, bytes);
    doc = std::make_unique<KOVAXmlParser>();
    doc->Load(file);
    return *doc;
  }
  const std::string path = "/store/Service/Schedule.xml";
  std::unique_ptr<KOVAXmlParser> doc;
};

// Only the fields an entry names overwrite the working record: entry two sets ScheduleID, TaskName
// and Status, and keeps P1 and the permit flag of entry one. The text 5 reads as true, so the flag
// is not limited to 0 and 1.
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
  EXPECT_TRUE(
      stores::TasksFromDocument(Load(EntryFile("Schedule", Entry({{"Task", "1"}})))).empty());
}

// Runs one table row per companion kind. Each row aims its line at P1/2, the second task, so a
// line that simply went to the first task would show in the counts, and the row's count function
// looks at the list belonging to its kind.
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
    // The tasks are returned by value, so they outlive the document that the next Load replaces.
    // Building them anew for each row keeps one kind's lines out of the next row.
    std::vector<TTaskData> tasks = stores::TasksFromDocument(Load(TwoTasks()));
    stores::AttachCompanion(Load(EntryFile(c.root, c.fields)), c.kind, tasks);
    EXPECT_EQ(c.count(tasks[0]), 0u) << c.root;
    EXPECT_EQ(c.count(tasks[1]), 1u) << c.root;
    // A file of another kind attaches nothing.
    stores::AttachCompanion(Load(EntryFile("ScheduleOther", c.fields)), c.kind, tasks);
    EXPECT_EQ(c.count(tasks[1]), 1u) << c.root;
  }
}

// Companion lines carry missing keys over just as schedule entries do, and the carried key then
// decides which task gets the line.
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
  // Line two inherits P1/1 and joins task 0. Line three inherits ScheduleID 1, but P9/1 is no
  // task. Line four gives p1/1, which fails because project names are compared with case, so two
  // of the four lines remain.
  ASSERT_EQ(tasks[0].Equipment.size(), 2u);
  EXPECT_EQ(tasks[0].Equipment[0].Equipment, "Bailer");
  EXPECT_EQ(tasks[0].Equipment[0].Quantity, 0);
  EXPECT_EQ(tasks[0].Equipment[1].Equipment, "Meter");
  EXPECT_EQ(tasks[0].Equipment[1].Quantity, 2);
  EXPECT_TRUE(tasks[1].Equipment.empty());
}

// The keys are P/1, P/1 and P/2, so the line for P/1 has two candidates and must land at index 1.
// Stopping a search at the first match would put it at index 0 and change which duplicate gets the
// data.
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

// The first station line is valid and names task 0, and the second fails on the coordinate east.
// The list must still be empty, which holds only while all lines are converted before the first is
// attached.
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

// Collects the text of every Status field in file order, one item per field. It reads the field
// name from attribute 0, so it suits documents in which name is the first attribute, and it takes
// the first child of the root as the container.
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
  KOVAXmlParser& schedule = Load(EntryFile(
      "schedule", Entry({{"ProjectID", "P1"}, {"ScheduleID", "1"}, {"Status", "Open"}}) +
                      Entry({{"ProjectID", "P1"}, {"ScheduleID", "2"}, {"Status", "Open"}}) +
                      // No key fields: the matches of the entry before decide.
                      Entry({{"Status", "Open"}}) +
                      // Not the project: its ScheduleID is never converted.
                      Entry({{"ProjectID", "P2"}, {"ScheduleID", "x"}, {"Status", "Open"}}) +
                      Entry({{"Status", "Open"}}) +
                      Entry({{"Status", "Open"}, {"ProjectID", "P1"}, {"ScheduleID", "2"}}) +
                      Entry({{"ProjectID", "P1"}, {"ScheduleID", "2"}, {"Status", "Open"}})));
  stores::ApplyScheduleStatus(schedule, "P1", 2, "Late & missed");
  EXPECT_EQ(Statuses(schedule),
            (std::vector<std::string>{"Open", "Late & missed", "Late & missed", "Open", "Open",
                                      "Open", "Late & missed"}));
}

TEST_F(ScheduleDocTest, StatusWriteBackRefusesABadScheduleIDOfTheProject) {
  KOVAXmlParser& schedule = Load(EntryFile(
      "schedule", Entry({{"ProjectID", "P1"}, {"ScheduleID", "one"}, {"Status", "Open"}})));
  EXPECT_THROW(stores::ApplyScheduleStatus(schedule, "P1", 1, "Closed"), platform::ConvertError);
}

}  // namespace
