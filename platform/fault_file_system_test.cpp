/*
 * Runs FaultFileSystem over a real ConfinedFileSystem in a temporary folder, so results can be
 * checked on disk. The first tests schedule faults and check the reported codes; the later ones
 * write with and without syncs, call DropUnsyncedData() and compare what is left. ReadAll,
 * WriteAll and std::filesystem bypass the wrapper, so they trip no faults and the model does not
 * see them.
 */
#include "platform/fault_file_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "platform/confined_file_system.h"
#include "tests/test_support.h"

namespace {

using platform::FaultFileSystem;
using Op = platform::FaultFileSystem::Op;
using testing_support::ReadAll;
using testing_support::TempDir;
using testing_support::WriteAll;
namespace fs = std::filesystem;

class Faults : public ::testing::Test {
 protected:
  Faults() : files(real) {
    folder = dir / "store/Service";
    fs::create_directories(folder);
    real.SetRoots({dir / "store"});
  }
  std::string File(const std::string& name) const { return folder + "/" + name; }

  TempDir dir;
  std::string folder;
  // `files` keeps a reference to `real`, so `real` is declared first and destroyed later.
  platform::ConfinedFileSystem real;
  FaultFileSystem files;
};

TEST_F(Faults, TheNthOperationFailsOnce) {
  // Counts writes on any path. The second is stopped before it reaches the disk, so "2" is missing
  // from the final "13".
  files.Fail(Op::Write, ENOSPC, "", 2);
  EXPECT_TRUE(files.AppendToFile(File("a"), "1").ok());
  platform::Status s = files.AppendToFile(File("a"), "2");
  EXPECT_EQ(s.code(), ENOSPC);
  EXPECT_EQ(s.reason(), "No space left on device");
  EXPECT_TRUE(files.AppendToFile(File("a"), "3").ok());
  EXPECT_EQ(ReadAll(File("a")), "13");
}

TEST_F(Faults, EveryOperationOnAPathFailsUntilHealed) {
  // The closing slash limits the fault to paths inside the folder; making the folder itself is
  // also a different Op and goes through.
  files.Fail(Op::OpenForWriting, EROFS, "/Backups/");
  ASSERT_TRUE(files.CreateFolder(File("Backups")).ok());
  EXPECT_EQ(files.WriteFileAtomic(File("Backups/q.xml"), "x").code(), EROFS);
  EXPECT_EQ(files.AppendToFile(File("Backups/q.xml"), "x").code(), EROFS);
  EXPECT_TRUE(files.WriteFileAtomic(File("q.xml"), "x").ok());
  files.Heal();
  EXPECT_TRUE(files.WriteFileAtomic(File("Backups/q.xml"), "x").ok());
}

TEST_F(Faults, AFailedRenameLeavesTheOldFileAndNoTemporary) {
  WriteAll(File("Queue.xml"), "old");
  files.Fail(Op::Rename, EIO);
  EXPECT_EQ(files.WriteFileAtomic(File("Queue.xml"), "new").code(), EIO);
  EXPECT_EQ(ReadAll(File("Queue.xml")), "old");
  // One entry left means the temporary was cleaned up after the failed rename.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(Faults, FailedSyncsAndReadsAreReported) {
  files.Fail(Op::Sync, EIO, "ledger");
  EXPECT_EQ(files.AppendToFileSynced(File("ledger"), "x").code(), EIO);
  // The sync fault is still active, but faults are matched by kind, so the read meets only this
  // one.
  files.Fail(Op::OpenForReading, EACCES, "ledger");
  std::string bytes;
  EXPECT_EQ(files.ReadFile(File("ledger"), &bytes).code(), EACCES);
}

// After a crash of the machine a file holds what was synced, and a folder
// the entries it held when it was last synced.
TEST_F(Faults, DroppingUnsyncedDataLeavesWhatACrashWould) {
  struct Case {
    const char* what;
    std::function<void()> write;
    std::string expected;  // what is left of File("f"); "-" for no file
  };
  const Case cases[] = {
      {"appended, not synced", [&] { files.AppendToFile(File("f"), "+new"); }, "old"},
      {"appended and synced", [&] { files.AppendToFileSynced(File("f"), "+new"); }, "old+new"},
      {"synced once, appended again",
       [&] {
         // After this call `synced` is "old+one"; the next append grows `written` alone.
         files.AppendToFileSynced(File("f"), "+one");
         files.AppendToFile(File("f"), "+two");
       },
       "old+one"},
      {"replaced atomically", [&] { files.WriteFileAtomic(File("f"), "new"); }, "new"},
      {"removed, folder not synced", [&] { files.Remove(File("f")); }, "old"},
      {"removed, folder synced",
       [&] {
         // Without the folder sync, as in the row above, the durable entry would still hold "old".
         files.Remove(File("f"));
         files.SyncFolder(folder);
       },
       "-"},
      {"renamed over, folder not synced",
       [&] {
         // "g" is written past the wrapper and first tracked inside Rename. The rename changes
         // current_ alone, so "f" gets its old node back.
         WriteAll(File("g"), "other");
         files.Rename(File("g"), File("f"));
       },
       "old"},
      {"cut and synced", [&] { files.Truncate(File("f"), 1); }, "o"},
      {"replaced later, then the whole store synced",
       [&] {
         files.WriteFileAtomic(File("f"), "new", platform::NewFileMode::Shared,
                               platform::Durability::Later);
         files.AppendToFile(File("g"), "other");
         // Does the syncing that Durability::Later put off; the last row makes the same write
         // without it and falls back to "old".
         files.SyncAll(folder);
       },
       "new"},
      {"replaced later, never synced",
       [&] {
         files.WriteFileAtomic(File("f"), "new", platform::NewFileMode::Shared,
                               platform::Durability::Later);
       },
       "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh folder. The previous drop emptied the model, so "old", written
    // past the wrapper, counts as durable when the case first touches it.
    fs::remove_all(folder);
    fs::create_directories(folder);
    WriteAll(File("f"), "old");
    c.write();
    files.DropUnsyncedData();
    // "-" tells a missing file from an empty one.
    EXPECT_EQ(fs::exists(File("f")) ? ReadAll(File("f")) : "-", c.expected);
  }
}

TEST_F(Faults, ANewFileLastsOnlyOnceItsFolderIsSynced) {
  files.AppendToFile(File("unsynced"), "x");
  std::unique_ptr<platform::WritableFile> file;
  ASSERT_TRUE(files.OpenForAppending(File("synced data"), &file, nullptr).ok());
  file->Append("x");
  // Syncs the bytes but not the folder entry, so the file is expected to be gone after the drop.
  file->Sync();
  file->Close();
  // A new file synced this way also has its folder synced: another folder.
  ASSERT_TRUE(files.CreateFolder(File("other")).ok());
  // Syncing `folder` itself would make the entries of the two earlier files durable and spoil the
  // checks below.
  files.AppendToFileSynced(File("other/synced"), "x");
  files.DropUnsyncedData();
  EXPECT_FALSE(fs::exists(File("unsynced")));
  EXPECT_FALSE(fs::exists(File("synced data")));
  EXPECT_EQ(ReadAll(File("other/synced")), "x");
}

}  // namespace
