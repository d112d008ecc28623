/*
 * Checks the unit's text against its packaging template, and the answers drawn from unit texts
 * against tables of cases. The first test reads the template and the built unit from disk and
 * writes units into temporary folders. The others pass texts and paths straight to the functions,
 * so they need no installed unit and do not depend on the machine's own systemd folders.
 */
#include "service/unit_file.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/confined_file_system.h"
#include "tests/test_support.h"

namespace {

// The unit is kept once, as packaging/KarrowinDataManager.service.in. The
// build fills in the packaged binary and store: that is the unit the Debian
// package installs, and the one --install writes, with ExecStart naming
// wherever its own binary is.
TEST(UnitFile, InstallWritesTheUnitMadeFromPackaging) {
  const std::string made = testing_support::ReadAll(KARROWIN_UNIT_FILE);
  const std::string source = testing_support::ReadAll(std::string(KARROWIN_SOURCE_DIR) +
                                                      "/packaging/" + service::kUnitName + ".in");
  std::string filled = source;
  // The first pair spells out its type so that the list's element type can be deduced; the braced
  // pair after it converts to that type.
  for (const auto& [name, value] :
       {std::pair<std::string, std::string>{"@KARROWIN_PACKAGED_BINARY@",
                                            "/usr/sbin/NetworkDataService"},
        {"@KARROWIN_PACKAGE_STORE@", "/srv/karrowin"}}) {
    const size_t at = filled.find(name);
    ASSERT_NE(at, std::string::npos) << name;
    filled.replace(at, name.size(), value);
  }
  EXPECT_EQ(made, filled);

  const std::string packagedExec = "\nExecStart=/usr/sbin/NetworkDataService\n";
  // This offset is found once in `made` and used again below on `expected`, which is a fresh copy
  // of the same text each time round.
  const size_t at = made.find(packagedExec);
  ASSERT_NE(at, std::string::npos) << made;
  // The packaged path comes first as the case where the replacement changes nothing; the second
  // path has another length, so the text after the command has to shift intact.
  for (const std::string binary :
       {"/usr/sbin/NetworkDataService", "/usr/local/bin/NetworkDataService"}) {
    std::string expected = made;
    expected.replace(at, packagedExec.size(), "\nExecStart=" + binary + "\n");
    testing_support::TempDir dir;
    platform::ConfinedFileSystem files;
    files.SetRoots({dir.path()});
    ASSERT_TRUE(service::WriteUnit(files, dir.path(), binary).ok()) << binary;
    EXPECT_EQ(testing_support::ReadAll(dir / service::kUnitName), expected) << binary;
    EXPECT_EQ(service::UnitFileText(binary), expected) << binary;
  }
}

// --check-config tells whether the unit lets the service write its store:
// the unit's ReadWritePaths after its drop-ins, and the settings it runs.
TEST(UnitFile, ReadWritePathsAndAppDataAfterTheDropIns) {
  // Most cases start from the real unit, so their expected /srv/karrowin comes from its own
  // ReadWritePaths. A change to that setting in the template has to be followed in the table.
  const std::string unit = service::UnitFileText("/usr/sbin/NetworkDataService");
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    std::vector<std::string> paths;
    std::string appData;
  } cases[] = {
      {"the unit alone", {unit}, {"/srv/karrowin"}, "/var/lib"},
      {"a drop-in adds one",
       {unit, "[Service]\nReadWritePaths=/data/store \"/mnt/other\"\n"},
       {"/srv/karrowin", "/data/store", "/mnt/other"},
       "/var/lib"},
      {"an empty value clears",
       {unit, "[Service]\nReadWritePaths=\nReadWritePaths=+/data/store\n"},
       {"/data/store"},
       "/var/lib"},
      {"another section's keys do not count", {"[Unit]\nReadWritePaths=/x\n"}, {}, "/var/lib"},
      {"comments and blanks",
       {"[Service]\n# ReadWritePaths=/x\n  ReadWritePaths = -/y  \n"},
       {"/y"},
       "/var/lib"},
      {"ExecStart's --appdata",
       {unit, "[Service]\nExecStart=\nExecStart=/usr/sbin/NetworkDataService --appdata /opt/k\n"},
       {"/srv/karrowin"},
       "/opt/k"},
      {"KARROWIN_APPDATA",
       {"[Service]\nEnvironment=LANG=C KARROWIN_APPDATA=/opt/e\n"},
       {},
       "/opt/e"},
  };
  // Both queries run on every case, so a text aimed at one of them also shows that it leaves the
  // other's answer alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(service::UnitReadWritePaths(c.texts), c.paths);
    EXPECT_EQ(service::UnitAppData(c.texts), c.appData);
  }
}

TEST(UnitFile, PathWithinAFolder) {
  struct Case {
    const char* path;
    std::vector<std::string> folders;
    bool within;
  } cases[] = {
      {"/srv/karrowin", {"/srv/karrowin"}, true},
      {"/srv/karrowin/store", {"/srv/karrowin/"}, true},
      {"/srv/karrowin2", {"/srv/karrowin"}, false},
      {"/srv", {"/srv/karrowin"}, false},
      {"/data/store", {"/srv/karrowin", "/data"}, true},
      {"/anything", {"/"}, true},
      {"/srv/karrowin", {}, false},
  };
  // The cases cover the folder itself, a trailing slash on the folder, a sibling sharing its
  // prefix, a parent, a match in the second folder, the root, and an empty list, which holds
  // nothing.
  for (const Case& c : cases) EXPECT_EQ(service::PathWithin(c.path, c.folders), c.within) << c.path;
}

}  // namespace
