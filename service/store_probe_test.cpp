/*
 * Checks the probe on a real temporary store with write errors laid over it, and the list of
 * folders on paths that need not exist. The first test compares whole probes, then looks at what
 * is left on disk, and last sends the same probes through text and back. Their fields hold no tabs
 * or line ends, so the trip changes nothing.
 */
#include "service/store_probe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/confined_file_system.h"
#include "platform/fault_file_system.h"
#include "tests/test_support.h"

namespace {

using platform::FaultFileSystem;
using service::FolderProbe;
namespace fs = std::filesystem;

// Each folder is judged by a file made and removed in it; a missing one by
// the folder it would be made in; the reason is the system's.
TEST(StoreProbe, NamesEachFolderThatCannotBeWrittenWithTheReason) {
  testing_support::TempDir dir;
  const std::string store = dir / "store";
  fs::create_directories(store + "/Service/Backups");
  testing_support::WriteAll(store + "/Service/Uploads", "a file where a folder belongs");
  platform::ConfinedFileSystem real;
  real.SetRoots({store});
  FaultFileSystem files(real);
  files.Fail(FaultFileSystem::Op::OpenForWriting, EROFS, "/Backups/");
  // Never met: EDMS is missing, so the probe file for EDMS/COAs is made in the store root instead.
  files.Fail(FaultFileSystem::Op::OpenForWriting, EACCES, "/EDMS/");
  const std::vector<FolderProbe> probes = service::ProbeFolders(
      files, {store + "/Service", store + "/Service/Backups", store + "/Service/Uploads",
              store + "/Service/Made/Later", store + "/EDMS/COAs"});
  // Backups shows the bare reason, because owner and mode are added for EACCES and EPERM only.
  // Made/Later climbs past the missing Made to Service.
  const std::vector<FolderProbe> expected = {
      {store + "/Service", "", ""},
      {store + "/Service/Backups", "Read-only file system", ""},
      {store + "/Service/Uploads", "not a folder (a file or a link stands there)", ""},
      {store + "/Service/Made/Later", "", store + "/Service"},
      {store + "/EDMS/COAs", "", store},
  };
  // Stops the test on a length mismatch, before the loop could index past the end of expected.
  ASSERT_EQ(probes.size(), expected.size());
  for (size_t i = 0; i < probes.size(); ++i) EXPECT_EQ(probes[i], expected[i]) << i;
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(store)) left.push_back(e.path());
  // Service, Backups and the Uploads file: the missing folders were not made either.
  EXPECT_EQ(left.size(), 3u) << "the probe files are gone";
  // Handed out of a child process and back unchanged.
  EXPECT_EQ(service::ParseProbes(service::ProbesText(probes)), probes);
}

TEST(StoreProbe, TheServiceWritesItsStoreFoldersAndTheSettingsAndLogFolders) {
  const std::vector<std::string> folders = service::WrittenFolders("/var/lib", "/srv/k");
  // Store folders come first in the list, and without a trailing slash.
  EXPECT_EQ(folders.front(), "/srv/k/Service");
  for (const char* f :
       {"/srv/k/Service/Backups", "/srv/k/Service/Uploads/Lab Results", "/srv/k/EDMS/COAs",
        "/var/lib/KOVA/Karrowin4/Network", "/var/lib/KOVA/Karrowin4/Logs"})
    EXPECT_NE(std::find(folders.begin(), folders.end(), f), folders.end()) << f;
}

}  // namespace
