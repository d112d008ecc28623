#include "stores/personnel_store.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "stores/store_fixture.h"

namespace {

using testing_support::Entry;
using testing_support::EntryFile;
using testing_support::ReadAll;
using testing_support::StoreTest;
using testing_support::TempDir;
using testing_support::WriteAll;

TPersonnel Read(const std::string& bytes) {
  TempDir dir;
  WriteAll(dir / "p.xml", bytes);
  KOVAXmlParser doc;
  doc.Load(*testing_support::Open(dir / "p.xml"));
  return stores::PersonnelFromDocument(doc);
}

TEST(PersonnelFromDocument, EntriesInFileOrderFieldsInAnyOrder) {
  TPersonnel people = Read(EntryFile(
      "Personnel",
      Entry({{"LastName", "Smith"}, {"PersonnelID", "1"}, {"Title", "Manager"}}) +
          Entry({{"PersonnelID", "2"}, {"Email", "b&amp;c@example.com"}, {"Nickname", "x"}}) +
          "\t\t<note>not an entry</note>\r\n" +
          Entry({{"Title", "Sampler"}, {"PersonnelID", "3"}})));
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
  EXPECT_EQ(people[0].Office, "West");
  EXPECT_EQ(people[0].PersonnelID, 0);
}

TEST(PersonnelFromDocument, OtherShapesReadNothing) {
  const char* shapes[] = {
      "<personnel><list><entry><field name=\"PersonnelID\">1</field></entry></list></personnel>",
      "<Personnel/>",
      "",
      "<Other/><Personnel><list><entry/></list></Personnel>",
  };
  for (const char* bytes : shapes) EXPECT_TRUE(Read(bytes).empty()) << bytes;
}

using ReadPersonnelTest = StoreTest;

// The file other people's programs deliver is theirs, readable to all: the
// service's user reads it (opened read-only) and moves it to Backups.
// Root reads everything, so as root the service runs as the user nobody.
TEST_F(ReadPersonnelTest, AFileOfAnotherUserIsReadAndMoved) {
  const std::string bytes = EntryFile("Personnel", Entry({{"PersonnelID", "4"}}));
  WriteAll(Service().Paths.PersonnelFile, bytes);
  ::chmod(Service().Paths.PersonnelFile.c_str(), 0444);
  if (::geteuid() == 0) {
    // The store's folders are the service user's, the file root's.
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    for (const std::string& folder : {store + "/Service", store + "/Service/Backups"})
      ASSERT_EQ(::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(store.c_str(), 0755);
  }
  const std::string failure = testing_support::AsUnprivileged([&]() -> std::string {
    Service().ReadPersonnel();
    if (Service().Personnel.size() != 1) return "not read: " + Log();
    return "";
  });
  EXPECT_EQ(failure, "");
  EXPECT_FALSE(testing_support::IsFile(Service().Paths.PersonnelFile));
  EXPECT_EQ(ReadAll(InBackups("Personnel.xml")), bytes);
}

// A delivery its writer replaces while the service takes it is not taken
// for the file the service opened: it waits, whole, for the next reading.
TEST_F(ReadPersonnelTest, AFileReplacedWhileItIsTakenWaitsForTheNextReading) {
  WriteAll(Service().Paths.PersonnelFile, EntryFile("Personnel", Entry({{"PersonnelID", "1"}})));
  Service().ReadPersonnel();
  const std::string newer = EntryFile("Personnel", Entry({{"PersonnelID", "5"}}));
  WriteAll(Service().Paths.PersonnelFile, EntryFile("Personnel", Entry({{"PersonnelID", "4"}})));
  faults.BeforeRename(Service().Paths.PersonnelFile, [&] {
    WriteAll(store + "/newer", newer);
    std::filesystem::rename(store + "/newer", Service().Paths.PersonnelFile);
  });
  Service().ReadPersonnel();
  ASSERT_EQ(Service().Personnel.size(), 1u);
  EXPECT_EQ(Service().Personnel[0].PersonnelID, 1);
  EXPECT_EQ(ReadAll(Service().Paths.PersonnelFile), newer);
  EXPECT_EQ(ReadAll(InBackups("Personnel.xml")),
            EntryFile("Personnel", Entry({{"PersonnelID", "1"}})));

  Service().ReadPersonnel();
  ASSERT_EQ(Service().Personnel.size(), 1u);
  EXPECT_EQ(Service().Personnel[0].PersonnelID, 5);
  EXPECT_EQ(ReadAll(InBackups("Personnel.xml")), newer);
}

// A drop-in that cannot be moved (a folder the service may not change) is
// not read at all, so it is never read twice; it waits, logged once.
TEST_F(ReadPersonnelTest, AFileThatCannotBeMovedIsNotRead) {
  Service().Personnel.resize(2);
  WriteAll(Service().Paths.PersonnelFile, EntryFile("Personnel", Entry({{"PersonnelID", "4"}})));
  faults.Fail(platform::FaultFileSystem::Op::Rename, EACCES, "Personnel.xml");
  Service().ReadPersonnel();
  Service().ReadPersonnel();
  EXPECT_EQ(Service().Personnel.size(), 2u);
  EXPECT_TRUE(testing_support::IsFile(Service().Paths.PersonnelFile));
  const std::string entry = "Cannot move " + Service().Paths.PersonnelFile +
                            " into Backups (Permission denied); it is not read";
  const std::string log = Log();
  ASSERT_NE(log.find(entry), std::string::npos) << log;
  EXPECT_EQ(log.find(entry, log.find(entry) + 1), std::string::npos) << log;

  faults.Heal();
  Service().ReadPersonnel();
  ASSERT_EQ(Service().Personnel.size(), 1u);
  EXPECT_EQ(Service().Personnel[0].PersonnelID, 4);
}

TEST_F(ReadPersonnelTest, ReplacesTheListAndMovesTheFileToBackups) {
  const std::string first = EntryFile("Personnel", Entry({{"PersonnelID", "1"}}) +
                                                       Entry({{"PersonnelID", "2"}}) +
                                                       Entry({{"PersonnelID", "3"}}));
  WriteAll(Service().Paths.PersonnelFile, first);
  Service().ReadPersonnel();
  EXPECT_EQ(Service().Personnel.size(), 3u);
  EXPECT_FALSE(testing_support::IsFile(Service().Paths.PersonnelFile));
  EXPECT_EQ(ReadAll(InBackups("Personnel.xml")), first);

  const std::string second = EntryFile("Personnel", Entry({{"PersonnelID", "9"}}));
  WriteAll(Service().Paths.PersonnelFile, second);
  Service().ReadPersonnel();
  ASSERT_EQ(Service().Personnel.size(), 1u);
  EXPECT_EQ(Service().Personnel[0].PersonnelID, 9);
  EXPECT_EQ(ReadAll(InBackups("Personnel.xml")), second);
}

TEST_F(ReadPersonnelTest, AFileOfAnotherLayoutEmptiesTheListAndIsStillMoved) {
  Service().Personnel.resize(2);
  const std::string bytes = EntryFile("PERSONNEL", Entry({{"PersonnelID", "1"}}));
  WriteAll(Service().Paths.PersonnelFile, bytes);
  Service().ReadPersonnel();
  EXPECT_TRUE(Service().Personnel.empty());
  EXPECT_FALSE(testing_support::IsFile(Service().Paths.PersonnelFile));
  EXPECT_EQ(ReadAll(InBackups("Personnel.xml")), bytes);
}

TEST_F(ReadPersonnelTest, AnUnreadableFileIsSetAsideAndTheListKept) {
  const std::string good = EntryFile("Personnel", Entry({{"PersonnelID", "1"}}));
  WriteAll(Service().Paths.PersonnelFile, good);
  Service().ReadPersonnel();

  const struct {
    const char* what;
    std::string bytes;
    std::string problem;
  } cases[] = {
      {"parse error", "<Personnel>\n<list>\n<entry>\n<x1/>", "(3): Unexpected '1' encountered."},
      {"not a number", EntryFile("Personnel", Entry({{"PersonnelID", "seven"}})), "seven"},
  };
  for (const auto& c : cases) {
    clock.Set(clock.Now() + 1.0 / 86400);
    const std::string aside =
        InBackups("Personnel.xml.bad-" + std::string(c.what[0] == 'p' ? "20260510-120001"
                                                                       : "20260510-120002"));
    WriteAll(Service().Paths.PersonnelFile, c.bytes);
    Service().ReadPersonnel();
    ASSERT_EQ(Service().Personnel.size(), 1u) << c.what;
    EXPECT_EQ(Service().Personnel[0].PersonnelID, 1) << c.what;
    EXPECT_FALSE(testing_support::IsFile(Service().Paths.PersonnelFile)) << c.what;
    EXPECT_EQ(ReadAll(aside), c.bytes) << c.what;
    EXPECT_EQ(ReadAll(InBackups("Personnel.xml")), good) << c.what;
    const std::string log = Log();
    EXPECT_NE(log.find("<error> Cannot read " + Service().Paths.PersonnelFile + ", moved to " + aside),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(c.problem), std::string::npos) << log;
  }
}

TEST_F(ReadPersonnelTest, SetAsideNeverReplacesAnEarlierRefusedFile) {
  WriteAll(Service().Paths.PersonnelFile, "x");
  Service().ReadPersonnel();
  WriteAll(Service().Paths.PersonnelFile, "y");
  Service().ReadPersonnel();  // same second
  EXPECT_EQ(ReadAll(InBackups("Personnel.xml.bad-20260510-120000")), "x");
  EXPECT_EQ(ReadAll(InBackups("Personnel.xml.bad-20260510-120000-2")), "y");
}

}  // namespace
