/*
 * Sets the fields of each record by name and reads the members back, which catches a table row
 * that points at the wrong member. Most values differ from one another for that reason. The
 * refusals are covered too: unknown names return false and leave the record alone, while text that
 * does not convert throws.
 */
#include "stores/fields.h"

#include <gtest/gtest.h>

#include "platform/convert.h"

namespace {

using namespace SAMPLESPACE;

// Uses the global personnel record, not the shorter one in SAMPLESPACE that the companion files
// fill.
TEST(StoreFields, PersonnelFieldsByName) {
  ::SPersonnel p;
  const std::pair<const char*, const char*> fields[] = {
      {"PersonnelID", "42"},       {"Username", "jsmith"},     {"FirstName", "John"},
      {"LastName", "Smith"},       {"Email", "j@example.com"}, {"FieldEmail", "f@example.com"},
      {"PhoneNumber", "555-1234"}, {"CellNumber", "5550000"},  {"CountryCode", "1"},
      {"Title", "Manager"},        {"Department", "Field"},    {"Office", "North"},
  };
  // Set in one pass and checked afterwards, so a row that overwrote another field's member would
  // show.
  for (const auto& [field, text] : fields) EXPECT_TRUE(stores::SetPersonnelField(p, field, text));
  EXPECT_EQ(p.PersonnelID, 42);
  EXPECT_EQ(p.Username, "jsmith");
  EXPECT_EQ(p.FirstName, "John");
  EXPECT_EQ(p.LastName, "Smith");
  EXPECT_EQ(p.Email, "j@example.com");
  EXPECT_EQ(p.FieldEmail, "f@example.com");
  EXPECT_EQ(p.PhoneNumber, "555-1234");
  EXPECT_EQ(p.CellNumber, "5550000");
  EXPECT_EQ(p.CountryCode, "1");
  EXPECT_EQ(p.Title, "Manager");
  EXPECT_EQ(p.Department, "Field");
  EXPECT_EQ(p.Office, "North");

  // Names match by exact case.
  EXPECT_FALSE(stores::SetPersonnelField(p, "personnelid", "7"));
  EXPECT_FALSE(stores::SetPersonnelField(p, "Nickname", "Jo"));
  // Still 42: the refused name did not write its 7.
  EXPECT_EQ(p.PersonnelID, 42);
  // Digits followed by a letter do not count as a number; the leading 4 is not taken alone.
  EXPECT_THROW(stores::SetPersonnelField(p, "PersonnelID", "4x"), platform::ConvertError);
}

TEST(StoreFields, TaskFieldsByName) {
  TTaskData t;
  // The three flags get 5, -1 and 0, so both signs and the false value pass through the table.
  const std::pair<const char*, const char*> fields[] = {
      {"ProjectID", "P-1"},
      {"ScheduleID", "3"},
      {"Task", "12"},
      {"TaskName", "Wells"},
      {"Description", "Quarterly"},
      {"PermitRequired", "5"},
      {"Status", "Open"},
      {"Reoccurring", "-1"},
      {"Reoccurrence", "RRULE:FREQ=DAILY"},
      {"AllDayEvent", "0"},
      {"StartDate", "46152.75"},
      {"Priority", "High"},
      {"Methodology", "Low flow"},
      {"Variances", "none"},
      {"MediaType", "Water"},
      {"SubMediaType", "Ground"},
      {"CaptureMethod", "Grab"},
      {"LabName", "Lab A"},
      {"LabID", "9"},
  };
  for (const auto& [field, text] : fields)
    EXPECT_TRUE(stores::SetTaskField(t, field, text)) << field;
  EXPECT_EQ(t.ProjectID, "P-1");
  EXPECT_EQ(t.ScheduleID, 3);
  EXPECT_EQ(t.Task, 12);
  EXPECT_EQ(t.TaskName, "Wells");
  EXPECT_EQ(t.Description, "Quarterly");
  EXPECT_TRUE(t.PermitRequired);
  EXPECT_EQ(t.Status, "Open");
  EXPECT_TRUE(t.Reoccurring);
  EXPECT_EQ(t.Reoccurrence, "RRULE:FREQ=DAILY");
  EXPECT_FALSE(t.AllDayEvent);
  // The fraction is the time of day: .75 is 18:00, and it must survive the conversion.
  EXPECT_DOUBLE_EQ(t.StartDate, 46152.75);
  EXPECT_EQ(t.Priority, "High");
  EXPECT_EQ(t.Methodology, "Low flow");
  EXPECT_EQ(t.Variances, "none");
  EXPECT_EQ(t.MediaType, "Water");
  EXPECT_EQ(t.SubMediaType, "Ground");
  EXPECT_EQ(t.CaptureMethod, "Grab");
  EXPECT_EQ(t.LabName, "Lab A");
  EXPECT_EQ(t.LabID, 9);
  // Names a task does not have in the schedule file.
  for (const char* other : {"Borings", "Equipment", "Methodlogy", "status"})
    EXPECT_FALSE(stores::SetTaskField(t, other, "x")) << other;
}

// Covers what the integer reading of flags accepts and what it refuses.
TEST(StoreFields, FlagsAreIntegers) {
  // The last case has spaces around the digit, which the conversion accepts.
  const std::pair<const char*, bool> cases[] = {
      {"2", true}, {"-1", true}, {"1", true}, {"0", false}, {" 0 ", false}};
  for (const auto& [text, expected] : cases) {
    // A new task for each case, so a flag set by the case before cannot hide a setter that did
    // nothing.
    TTaskData t;
    stores::SetTaskField(t, "PermitRequired", text);
    EXPECT_EQ(t.PermitRequired, expected) << text;
  }
  TTaskData t;
  // A flag written as a word is an error rather than true or false.
  EXPECT_THROW(stores::SetTaskField(t, "Reoccurring", "true"), platform::ConvertError);
  EXPECT_THROW(stores::SetTaskField(t, "StartDate", "soon"), platform::ConvertError);
}

// One block for each companion record, with its own fresh object.
TEST(StoreFields, CompanionLineFields) {
  STaskNotification n;
  // The first element fixes the pair type for the whole list; the bare braces after it rely on
  // that.
  for (auto [f, v] : {std::pair{"NotificationID", "4"},
                      {"Type", "Email"},
                      {"Event", "Sample Collected"},
                      {"Timing", "2 days before"},
                      {"Personnel", "1;2"},
                      {"SendToField", "1"},
                      {"FieldSendMethod", "2"}})
    EXPECT_TRUE(stores::SetNotificationField(n, f, v)) << f;
  EXPECT_EQ(n.NotificationID, 4);
  EXPECT_EQ(n.Type, "Email");
  EXPECT_EQ(n.Event, "Sample Collected");
  EXPECT_EQ(n.Timing, "2 days before");
  // The list of people stays one text, separators included; it is not split here.
  EXPECT_EQ(n.Personnel, "1;2");
  EXPECT_TRUE(n.SendToField);
  EXPECT_EQ(n.FieldSendMethod, 2);

  SEquipment e;
  EXPECT_TRUE(stores::SetEquipmentField(e, "Equipment", "Bailer"));
  EXPECT_TRUE(stores::SetEquipmentField(e, "Quantity", "3"));
  EXPECT_EQ(e.Equipment, "Bailer");
  EXPECT_EQ(e.Quantity, 3);

  // The namespace is spelled out because a global SPersonnel exists as well.
  SAMPLESPACE::SPersonnel p;
  EXPECT_TRUE(stores::SetSchedulePersonnelField(p, "ID", "8"));
  EXPECT_TRUE(stores::SetSchedulePersonnelField(p, "FirstName", "Ann"));
  EXPECT_TRUE(stores::SetSchedulePersonnelField(p, "LastName", "Lee"));
  // The personnel file's name for the number is unknown in this table, where it is ID.
  EXPECT_FALSE(stores::SetSchedulePersonnelField(p, "PersonnelID", "8"));
  EXPECT_EQ(p.ID, 8);
  EXPECT_EQ(p.FirstName, "Ann");
  EXPECT_EQ(p.LastName, "Lee");

  // Only ContainerVolume is converted; its unit is kept as separate text.
  STaskParameter a;
  for (auto [f, v] : {std::pair{"Parameter", "Lead"},
                      {"Sequence", "007"},
                      {"Container", "Glass"},
                      {"ContainerVolume", "0.5"},
                      {"ContainerVolumeUnits", "L"},
                      {"Preservative", "HNO3"}})
    EXPECT_TRUE(stores::SetParameterField(a, f, v)) << f;
  EXPECT_EQ(a.Parameter, "Lead");
  EXPECT_EQ(a.Sequence, "007");  // text, not a number
  EXPECT_EQ(a.Container, "Glass");
  EXPECT_DOUBLE_EQ(a.ContainerVolume, 0.5);
  EXPECT_EQ(a.ContainerVolumeUnits, "L");
  EXPECT_EQ(a.Preservative, "HNO3");

  // The negative coordinate checks that the sign is kept.
  STaskStation s;
  for (auto [f, v] : {std::pair{"Type", "1"},
                      {"StationName", "MW-1"},
                      {"Media", "Water"},
                      {"XCoord", "10.5"},
                      {"YCoord", "-3.25"},
                      {"DateCollected", "46150.5"}})
    EXPECT_TRUE(stores::SetStationField(s, f, v)) << f;
  EXPECT_EQ(s.Type, 1);
  EXPECT_EQ(s.StationName, "MW-1");
  EXPECT_EQ(s.Media, "Water");
  EXPECT_DOUBLE_EQ(s.XCoord, 10.5);
  EXPECT_DOUBLE_EQ(s.YCoord, -3.25);
  EXPECT_DOUBLE_EQ(s.DateCollected, 46150.5);

  // Type is a number while ID is text, so the two must not be swapped in the table.
  STaskBoring b;
  for (auto [f, v] : {std::pair{"Type", "2"},
                      {"ID", "B7"},
                      {"BoringName", "North"},
                      {"XCoord", "1"},
                      {"YCoord", "2"},
                      {"Depth", "12.5"},
                      {"DateCollected", "46151.25"}})
    EXPECT_TRUE(stores::SetBoringField(b, f, v)) << f;
  EXPECT_EQ(b.Type, 2);
  EXPECT_EQ(b.ID, "B7");
  EXPECT_EQ(b.BoringName, "North");
  EXPECT_DOUBLE_EQ(b.XCoord, 1);
  EXPECT_DOUBLE_EQ(b.YCoord, 2);
  // Depth has a value of its own, distinct from both coordinates, so a mixed-up row would fail.
  EXPECT_DOUBLE_EQ(b.Depth, 12.5);
  EXPECT_DOUBLE_EQ(b.DateCollected, 46151.25);
}

}  // namespace
