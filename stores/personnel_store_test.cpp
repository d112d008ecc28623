/*
 * Checks how entries of a personnel document become people: their order, the values carried over,
 * how fields are named and which document shapes count. Each test passes bytes to Read, which
 * parses them from memory, so no drop-in is taken and no backup is made.
 */
#include "stores/personnel_store.h"

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "stores/store_test_data.h"

namespace {

using testing_support::Entry;
using testing_support::EntryFile;

// The file's bytes from memory: the reader sees only an open file.
TPersonnel Read(const std::string& bytes) {
  const std::string path = "/store/Service/Personnel.xml";
  platform::BytesFile file(path, bytes);
  KOVAXmlParser doc;
  doc.Load(file);
  return stores::PersonnelFromDocument(doc);
}

TEST(PersonnelFromDocument, EntriesInFileOrderFieldsInAnyOrder) {
  TPersonnel people = Read(EntryFile(
      "Personnel",
      Entry({{"LastName", "Smith"}, {"PersonnelID", "1"}, {"Title", "Manager"}}) +
          Entry({{"PersonnelID", "2"}, {"Email", "b&amp;c@example.com"}, {"Nickname", "x"}}) +
          "\t\t<note>not an entry</note>\r\n" +
          Entry({{"Title", "Sampler"}, {"PersonnelID", "3"}})));
  // Three and not four: the note element between the entries makes no person, and the Nickname
  // field does not spoil the second entry.
  ASSERT_EQ(people.size(), 3u);
  EXPECT_EQ(people[0].PersonnelID, 1);
  EXPECT_EQ(people[0].LastName, "Smith");
  EXPECT_EQ(people[1].PersonnelID, 2);
  EXPECT_EQ(people[1].Email, "b&c@example.com");
  // Left out of the second entry: carried over from the first.
  EXPECT_EQ(people[1].Title, "Manager");
  EXPECT_EQ(people[1].LastName, "Smith");
  EXPECT_EQ(people[2].Title, "Sampler");
}

TEST(PersonnelFromDocument, FieldsAreFoundByTheirNameAttribute) {
  TPersonnel people = Read(
      "<Personnel><list><entry>"
      "<field>no name</field>"
      "<f id=\"9\" name=\"FirstName\">Ann</f>"
      "<PersonnelID name=\"Office\">  West  </PersonnelID>"
      "</entry></list></Personnel>");
  ASSERT_EQ(people.size(), 1u);
  EXPECT_EQ(people[0].FirstName, "Ann");
  // The element's tag says PersonnelID but its name attribute says Office, so the text goes to
  // Office, without the blanks around it.
  EXPECT_EQ(people[0].Office, "West");
  EXPECT_EQ(people[0].PersonnelID, 0);
}

TEST(PersonnelFromDocument, OtherShapesReadNothing) {
  // The first shape differs from a readable one only in the case of its root; the last has a
  // proper Personnel root, but as the second in the document.
  const char* shapes[] = {
      "<personnel><list><entry><field name=\"PersonnelID\">1</field></entry></list></personnel>",
      "<Personnel/>",
      "",
      "<Other/><Personnel><list><entry/></list></Personnel>",
  };
  for (const char* bytes : shapes) EXPECT_TRUE(Read(bytes).empty()) << bytes;
}

}  // namespace
