// The rules callers rely on, checked on the real file system and on the one
// in memory alike: what passes here on disk must pass in memory, or a test
// on the memory one would prove nothing of the service on a disk.
#include "platform/memory_file_system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/confined_file_system.h"
#include "tests/test_support.h"

namespace {

using platform::FileKind;
using platform::NewFileMode;
using platform::Status;

// The parameter that picks the file system under test; platform::FileKind is what a path turns out
// to be.
enum class Kind { Confined, Memory };

// Runs each TEST_P once per file system, on a fresh store of its own. The tests reach it through
// the FileSystem interface alone, so a rule is written once and holds for both or fails for the
// one that breaks it.
class FileSystemRules : public ::testing::TestWithParam<Kind> {
 protected:
  FileSystemRules() {
    // The folder is made on disk before it is named as a root. The one in memory does not look at
    // the disk and makes its root in SetRoots.
    std::filesystem::create_directories(root);
    if (GetParam() == Kind::Confined)
      files_ = std::make_unique<platform::ConfinedFileSystem>();
    else
      files_ = std::make_unique<platform::MemoryFileSystem>();
    files_->SetRoots({root});
  }

  // Gives 0 when the file cannot be opened, a value none of the expected modes has. The mask
  // leaves the permission bits, without any file type bits.
  unsigned ModeOf(const std::string& path) {
    std::unique_ptr<platform::ReadableFile> file;
    return files_->OpenForReading(path, &file).ok() ? file->mode() & 0777 : 0;
  }
  std::vector<std::string> Listed(const std::string& folder) {
    std::vector<std::string> names;
    EXPECT_TRUE(files_->ListFolder(folder, &names).ok()) << folder;
    std::sort(names.begin(), names.end());  // a disk lists in no order
    return names;
  }

  // Declared before root, which is built from it, and before files_, which is therefore destroyed
  // first, while the folder still exists.
  testing_support::TempDir dir;
  const std::string root = dir / "store";
  platform::FileSystem& files() { return *files_; }

 private:
  std::unique_ptr<platform::FileSystem> files_;
};

INSTANTIATE_TEST_SUITE_P(OnDiskAndInMemory, FileSystemRules,
                         ::testing::Values(Kind::Confined, Kind::Memory),
                         [](const ::testing::TestParamInfo<Kind>& param) {
                           // Becomes the end of the test's name, so a failure says which file
                           // system broke the rule.
                           return param.param == Kind::Confined ? "Confined" : "Memory";
                         });

TEST_P(FileSystemRules, WritesAppendsAndReadsBack) {
  ASSERT_TRUE(files().CreateFolders(root + "/Service/Backups").ok());
  EXPECT_EQ(files().Kind(root + "/Service"), FileKind::Folder);
  const std::string file = root + "/Service/Queue.xml";
  EXPECT_EQ(files().Kind(file), FileKind::Missing);
  ASSERT_TRUE(files().WriteFileAtomic(file, "abc").ok());
  EXPECT_EQ(files().Kind(file), FileKind::File);
  // Starts as true, so the false expected below shows that the call wrote it.
  bool created = true;
  ASSERT_TRUE(files().AppendToFile(file, "def", &created).ok());
  EXPECT_FALSE(created);
  ASSERT_TRUE(files().AppendToFile(root + "/Service/new.txt", "x", &created).ok());
  EXPECT_TRUE(created);

  std::string bytes;
  ASSERT_TRUE(files().ReadFile(file, &bytes).ok());
  EXPECT_EQ(bytes, "abcdef");
  // Offset 4 of "abcdef" leaves "ef".
  ASSERT_TRUE(files().ReadFileFrom(file, 4, &bytes).ok());
  EXPECT_EQ(bytes, "ef");
  std::uint64_t size = 0;
  ASSERT_TRUE(files().FileSize(file, &size).ok());
  EXPECT_EQ(size, 6u);
  // The limit is 5 bytes and the file has 6: the read fails with EFBIG and does not return a
  // shortened text.
  EXPECT_EQ(files().ReadFile(file, &bytes, 5).code(), EFBIG);
  ASSERT_TRUE(files().Truncate(file, 2).ok());
  ASSERT_TRUE(files().ReadFile(file, &bytes).ok());
  EXPECT_EQ(bytes, "ab");
  ASSERT_TRUE(files().CopyFileAtomic(file, root + "/Service/Backups/Queue.xml").ok());
  ASSERT_TRUE(files().ReadFile(root + "/Service/Backups/Queue.xml", &bytes).ok());
  EXPECT_EQ(bytes, "ab");
  // Upper case sorts before lower case in byte order, hence "new.txt" last. The exact list also
  // shows that the atomic write and copy left no temporary file behind.
  EXPECT_EQ(Listed(root + "/Service"),
            (std::vector<std::string>{"Backups", "Queue.xml", "new.txt"}));
  EXPECT_TRUE(files().SyncFolder(root + "/Service").ok());
  EXPECT_TRUE(files().SyncAll(root).ok());
}

// A file is read to the size it had when opened; what is appended later
// is never read through that file.
TEST_P(FileSystemRules, AFileIsReadAsItWasOpened) {
  const std::string file = root + "/log.xml";
  ASSERT_TRUE(files().AppendToFile(file, "first").ok());
  std::unique_ptr<platform::ReadableFile> opened;
  ASSERT_TRUE(files().OpenForReading(file, &opened).ok());
  std::unique_ptr<platform::WritableFile> writer;
  // A caller that does not care whether the file was made may pass null for created.
  ASSERT_TRUE(files().OpenForAppending(file, &writer, nullptr).ok());
  EXPECT_EQ(writer->size(), 5u);
  ASSERT_TRUE(writer->Append(" second").ok());
  // The 5 bytes found at opening and the 7 of " second".
  EXPECT_EQ(writer->size(), 12u);
  ASSERT_TRUE(writer->Close().ok());
  // Asked after the append and the close, so a reader that looked at the live file would say 12.
  EXPECT_EQ(opened->size(), 5u);
  std::string bytes;
  ASSERT_TRUE(platform::ReadAllOf(*opened, &bytes).ok());
  EXPECT_EQ(bytes, "first");
  EXPECT_EQ(opened->path(), file);
}

TEST_P(FileSystemRules, EachFailureHasItsCode) {
  ASSERT_TRUE(files().CreateFolder(root + "/Service").ok());
  // The trailing slash must not make it another folder, and making one that stands is no error.
  ASSERT_TRUE(files().CreateFolder(root + "/Service/").ok()) << "a folder that is there";
  ASSERT_TRUE(files().WriteFileAtomic(root + "/Service/a.txt", "a").ok());
  std::string bytes;
  std::vector<std::string> names;
  std::unique_ptr<platform::WritableFile> writer;
  // The calls run while the table is built, from top to bottom, all on the one folder and file
  // made above. Each is expected to fail and leave these as they are; otherwise a later row would
  // meet another state than it names.
  const struct {
    const char* what;
    Status status;
    int code;
  } cases[] = {
      {"read a missing file", files().ReadFile(root + "/none.txt", &bytes), ENOENT},
      {"read a folder", files().ReadFile(root + "/Service", &bytes), EISDIR},
      {"append in a missing folder", files().OpenForAppending(root + "/no/a.txt", &writer, nullptr),
       ENOENT},
      {"append to a folder", files().OpenForAppending(root + "/Service", &writer, nullptr), EISDIR},
      {"folder in a missing folder", files().CreateFolder(root + "/no/deeper"), ENOENT},
      {"folder where a file is", files().CreateFolder(root + "/Service/a.txt"), EEXIST},
      {"remove a missing file", files().Remove(root + "/none.txt"), ENOENT},
      {"remove a folder", files().Remove(root + "/Service"), EISDIR},
      {"remove a folder that holds a file", files().RemoveFolder(root + "/Service"), ENOTEMPTY},
      {"remove a file as a folder", files().RemoveFolder(root + "/Service/a.txt"), ENOTDIR},
      {"remove a missing folder", files().RemoveFolder(root + "/no"), ENOENT},
      {"remove the root", files().RemoveFolder(root), EBUSY},
      {"rename a missing file", files().Rename(root + "/none.txt", root + "/b.txt"), ENOENT},
      {"rename into a missing folder", files().Rename(root + "/Service/a.txt", root + "/no/a.txt"),
       ENOENT},
      {"list a missing folder", files().ListFolder(root + "/no", &names), ENOENT},
      {"list a file", files().ListFolder(root + "/Service/a.txt", &names), ENOTDIR},
      {"truncate a missing file", files().Truncate(root + "/none.txt", 0), ENOENT},
      {"outside the roots", files().ReadFile(dir / "elsewhere.txt", &bytes), EACCES},
      {"a step up", files().ReadFile(root + "/Service/../../elsewhere.txt", &bytes), EACCES},
      {"temporary beside a folder's name in a missing folder",
       files().WriteFileAtomic(root + "/no/a.txt", "x"), ENOENT},
  };
  // The reason is printed with a wrong code, since the table no longer shows which call gave it.
  for (const auto& c : cases) {
    EXPECT_FALSE(c.status.ok()) << c.what;
    EXPECT_EQ(c.status.code(), c.code) << c.what << ": " << c.status.reason();
  }
  // missing() lets a caller tell an absent file from other failures without naming the code.
  EXPECT_TRUE(files().ReadFile(root + "/none.txt", &bytes).missing());
  // The counterpart to the ENOTEMPTY row: an empty folder can be removed.
  ASSERT_TRUE(files().CreateFolder(root + "/Empty").ok());
  EXPECT_TRUE(files().RemoveFolder(root + "/Empty").ok());
  EXPECT_EQ(files().Kind(root + "/Empty"), FileKind::Missing);
  // Other and not Missing, though nothing is there: a path outside the roots must not look free to
  // create.
  EXPECT_EQ(files().Kind(dir / "elsewhere.txt"), FileKind::Other) << "not to be touched";
}

// A replace is a rename over the old file, which readers that opened the
// old one still read; a folder moves with what it holds.
TEST_P(FileSystemRules, RenamesReplaceFilesAndMoveFolders) {
  ASSERT_TRUE(files().CreateFolders(root + "/Drop/Inner").ok());
  ASSERT_TRUE(files().WriteFileAtomic(root + "/Drop/Inner/x.txt", "x").ok());
  ASSERT_TRUE(files().WriteFileAtomic(root + "/old.txt", "old").ok());
  ASSERT_TRUE(files().WriteFileAtomic(root + "/new.txt", "new").ok());
  // Opened before the replace, so it belongs to the old file while the name passes to the new one.
  std::unique_ptr<platform::ReadableFile> before;
  ASSERT_TRUE(files().OpenForReading(root + "/old.txt", &before).ok());

  ASSERT_TRUE(files().Rename(root + "/new.txt", root + "/old.txt").ok());
  std::string bytes;
  ASSERT_TRUE(files().ReadFile(root + "/old.txt", &bytes).ok());
  EXPECT_EQ(bytes, "new");
  EXPECT_EQ(files().Kind(root + "/new.txt"), FileKind::Missing);
  ASSERT_TRUE(platform::ReadAllOf(*before, &bytes).ok());
  EXPECT_EQ(bytes, "old");

  ASSERT_TRUE(files().Rename(root + "/Drop", root + "/Moved").ok());
  // The file lies two levels down, so the move has to carry more than the folder's direct entries.
  ASSERT_TRUE(files().ReadFile(root + "/Moved/Inner/x.txt", &bytes).ok());
  EXPECT_EQ(bytes, "x");
  EXPECT_EQ(files().Kind(root + "/Drop"), FileKind::Missing);
  // The old names are gone from the listing too, not only from Kind.
  EXPECT_EQ(Listed(root), (std::vector<std::string>{"Moved", "old.txt"}));
}

// Temporary files are named beside their target with the prefix a start
// clears, never twice the same, and get the mode asked for; a file that
// replaces another keeps its read bits.
TEST_P(FileSystemRules, TemporaryFilesAndModes) {
  const std::string target = root + "/Queue.xml";
  std::unique_ptr<platform::WritableFile> first, second;
  // Neither temporary is renamed to its target, so both are still there for the clearing below.
  ASSERT_TRUE(files().CreateTemporary(target, NewFileMode::Shared, &first).ok());
  ASSERT_TRUE(files().CreateTemporary(target, NewFileMode::Shared, &second).ok());
  EXPECT_NE(first->path(), second->path());
  // rfind from position 0 can match only at the start, so this asks whether the path begins with
  // the folder, the prefix and the target's name.
  EXPECT_EQ(first->path().rfind(root + "/" + platform::kTemporaryPrefix + "Queue.xml-", 0), 0u)
      << first->path();
  ASSERT_TRUE(first->Append("queued").ok());
  ASSERT_TRUE(first->Close().ok());
  ASSERT_TRUE(files().AppendToFile(root + "/other.txt", "kept").ok());
  // The second file is still open when it is cleared. The ordinary file beside it must stay, as
  // the listing shows.
  files().RemoveTemporaryFiles(root);
  EXPECT_EQ(Listed(root), (std::vector<std::string>{"other.txt"}));

  // The mode a new file gets, and the mode when it replaces a file of 0644.
  const struct {
    NewFileMode mode;
    unsigned made, replacing0644;
  } cases[] = {
      {NewFileMode::Shared, 0640, 0644},
      {NewFileMode::GroupWritable, 0660, 0664},
      {NewFileMode::OwnerOnly, 0600, 0600},
  };
  for (const auto& c : cases) {
    // Each round must start without the file, or the first write would be a replace and take over
    // read bits from the round before.
    ASSERT_TRUE(files().Remove(root + "/other.txt").ok() ||
                files().Kind(root + "/other.txt") == FileKind::Missing);
    ASSERT_TRUE(files().WriteFileAtomic(root + "/other.txt", "new", c.mode).ok());
    EXPECT_EQ(ModeOf(root + "/other.txt"), c.made);
    // Gives the old file a read bit for others, which none of the three modes sets by itself.
    // Shared and GroupWritable must carry it over, OwnerOnly must drop it.
    ASSERT_TRUE(files().SetMode(root + "/other.txt", 0644).ok());
    ASSERT_TRUE(files().WriteFileAtomic(root + "/other.txt", "again", c.mode).ok());
    EXPECT_EQ(ModeOf(root + "/other.txt"), c.replacing0644);
  }
}

// A lock is held until its object goes, and held against every other
// taker meanwhile; it names this process in its file.
TEST_P(FileSystemRules, ALockIsExclusiveUntilReleased) {
  const std::string path = root + "/service.lock";
  // No lock file exists yet, and asking about one is no error.
  EXPECT_FALSE(files().LockHeldElsewhere(path));
  std::unique_ptr<platform::FileLock> lock, second;
  ASSERT_TRUE(files().Lock(path, &lock).ok());
  EXPECT_EQ(ModeOf(path), 0600u);
  std::string bytes;
  ASSERT_TRUE(files().ReadFile(path, &bytes).ok());
  EXPECT_EQ(bytes, std::to_string(::getpid()) + "\n");
  // The second taker is this same process, so a lock must hold within a process as well as between
  // two.
  EXPECT_EQ(files().Lock(path, &second).code(), EWOULDBLOCK);
  EXPECT_TRUE(files().LockHeldElsewhere(path));
  // Destroying the object is the release; there is no call for it.
  lock.reset();
  EXPECT_FALSE(files().LockHeldElsewhere(path));
  // The lock file is still there from the first time and must not stand in the way.
  EXPECT_TRUE(files().Lock(path, &second).ok());
  EXPECT_EQ(files().Lock(root, &lock).code(), EISDIR);
}

// Two file systems in memory share nothing.
TEST(MemoryFileSystem, EachHasFilesOfItsOwn) {
  platform::MemoryFileSystem one, two;
  // No root is set, so the path is allowed; it fails because the folder "/store" is not there yet.
  ASSERT_TRUE(one.WriteFileAtomic("/store/a.txt", "a").code() == ENOENT);
  ASSERT_TRUE(one.CreateFolders("/store").ok());
  ASSERT_TRUE(one.WriteFileAtomic("/store/a.txt", "a").ok());
  // Both objects are alive and use the same paths, so any state common to them would show here.
  EXPECT_EQ(two.Kind("/store/a.txt"), FileKind::Missing);
  EXPECT_EQ(two.Kind("/store"), FileKind::Missing);
  // The doubled and the trailing slash are dropped before the lookup, so this is the same file.
  EXPECT_EQ(one.Kind("/store//a.txt/"), FileKind::File) << "spelled another way";
}

}  // namespace
