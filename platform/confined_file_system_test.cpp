#include "platform/confined_file_system.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/test_support.h"

namespace {

using platform::ConfinedFileSystem;
using platform::FileKind;
using platform::NewFileMode;
using platform::Status;
using testing_support::ReadAll;
using testing_support::TempDir;
using testing_support::WriteAll;
namespace fs = std::filesystem;

class Confined : public ::testing::TestWithParam<ConfinedFileSystem::Resolution> {
 protected:
  // The store and the outside folder are siblings, so "../outside" from the store reaches a real
  // file. A path that escapes would therefore succeed visibly instead of failing because nothing
  // is there.
  Confined() : files(GetParam()) {
    store = dir / "store";
    outside = dir / "outside";
    fs::create_directories(store + "/Service");
    fs::create_directories(outside);
    WriteAll(outside + "/secret.txt", "secret");
    files.SetRoots({store});
  }

  // What lies outside the store, to see that nothing there changed.
  std::string Outside() const {
    // Names and contents both go into the picture, so comparing it before and after an operation
    // reveals a file that was added, removed or rewritten. Modes and timestamps are not covered.
    std::string picture;
    for (const auto& entry : fs::recursive_directory_iterator(outside))
      picture += entry.path().string() + "=" +
                 (entry.is_regular_file() ? ReadAll(entry.path()) : "") + "\n";
    return picture;
  }

  // Members are destroyed in reverse order, so declaring the folder first keeps it alive until the
  // file system object is gone.
  TempDir dir;
  std::string store, outside;
  ConfinedFileSystem files;
};

// The label for Automatic is Openat2, although that run can end up on the walk where the kernel
// refuses the call.
std::string ResolutionName(const ::testing::TestParamInfo<ConfinedFileSystem::Resolution>& info) {
  return info.param == ConfinedFileSystem::Resolution::Walk ? "Walk" : "Openat2";
}

INSTANTIATE_TEST_SUITE_P(BothWays, Confined,
                         ::testing::Values(ConfinedFileSystem::Resolution::Automatic,
                                           ConfinedFileSystem::Resolution::Walk),
                         ResolutionName);

TEST_P(Confined, ReadsWritesAndReplacesBeneathTheRoot) {
  const std::string file = store + "/Service/Backups/a.txt";
  // The trailing '/' is deliberate: the path must still name the folder Backups and not an unnamed
  // child of it.
  ASSERT_TRUE(files.CreateFolders(store + "/Service/Backups/").ok());
  ASSERT_TRUE(files.WriteFileAtomic(file, "one").ok());
  ASSERT_TRUE(files.AppendToFile(file, "+two").ok());
  std::string bytes;
  ASSERT_TRUE(files.ReadFile(file, &bytes).ok());
  EXPECT_EQ(bytes, "one+two");
  // Offset 4 skips "one+" of the seven bytes, leaving "two". The same string is reused, so the
  // read has to replace its contents, not add to them.
  ASSERT_TRUE(files.ReadFileFrom(file, 4, &bytes).ok());
  EXPECT_EQ(bytes, "two");
  std::uint64_t size = 0;
  ASSERT_TRUE(files.FileSize(file, &size).ok());
  EXPECT_EQ(size, 7u);

  EXPECT_EQ(files.Kind(file), FileKind::File);
  EXPECT_EQ(files.Kind(store + "/Service/Backups"), FileKind::Folder);
  EXPECT_EQ(files.Kind(store), FileKind::Folder);
  EXPECT_EQ(files.Kind(store + "/Service/none"), FileKind::Missing);
  // A missing parent counts as Missing too; it must not be confused with Other, which stands for a
  // link or a special file.
  EXPECT_EQ(files.Kind(store + "/none/deeper"), FileKind::Missing);

  ASSERT_TRUE(files.Rename(file, store + "/Service/b.txt").ok());
  std::vector<std::string> names;
  ASSERT_TRUE(files.ListFolder(store + "/Service", &names).ok());
  // The order of a folder listing is not relied on, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Backups", "b.txt"}));
  ASSERT_TRUE(files.SyncAll(store + "/Service").ok());
  ASSERT_TRUE(files.Truncate(store + "/Service/b.txt", 3).ok());
  EXPECT_EQ(ReadAll(store + "/Service/b.txt"), "one");
  ASSERT_TRUE(files.Remove(store + "/Service/b.txt").ok());
  EXPECT_TRUE(files.Remove(store + "/Service/b.txt").missing());
  // A doubled or trailing '/' names the same place.
  EXPECT_TRUE(files.WriteFileAtomic(store + "//Service//c.txt", "c").ok());
  EXPECT_EQ(ReadAll(store + "/Service/c.txt"), "c");
}

// A rename within one folder opens it once; the names either side are
// checked all the same.
TEST_P(Confined, RenamesWithinAndAcrossFolders) {
  fs::create_directories(store + "/Service/Backups");
  struct Case {
    const char* what;
    std::string from, to;
    bool ok;
    std::string lands;  // where the bytes are afterwards, when ok
  };
  const Case cases[] = {
      {"within a folder", store + "/Service/a.txt", store + "/Service/b.txt", true,
       store + "/Service/b.txt"},
      {"over a file there", store + "/Service/a.txt", store + "/Service/old.txt", true,
       store + "/Service/old.txt"},
      {"into another folder", store + "/Service/a.txt", store + "/Service/Backups/a.txt", true,
       store + "/Service/Backups/a.txt"},
      {"out of a deeper folder", store + "/Service/Backups/a.txt", store + "/Service/a2.txt", true,
       store + "/Service/a2.txt"},
      {"to the parent's name", store + "/Service/a.txt", store + "/Service/..", false, ""},
      {"to the folder's own name", store + "/Service/a.txt", store + "/Service/.", false, ""},
      {"to a folder path", store + "/Service/a.txt", store + "/Service/", false, ""},
      {"to outside the root", store + "/Service/a.txt", outside + "/a.txt", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(c.from, "bytes");
    WriteAll(store + "/Service/old.txt", "old");
    const Status s = files.Rename(c.from, c.to);
    EXPECT_EQ(s.ok(), c.ok) << s.reason();
    if (c.ok) {
      EXPECT_FALSE(fs::exists(c.from));
      EXPECT_EQ(ReadAll(c.lands), "bytes");
      fs::remove(c.lands);
    } else {
      EXPECT_EQ(ReadAll(c.from), "bytes");
      fs::remove(c.from);
    }
  }
  EXPECT_FALSE(fs::exists(outside + "/a.txt"));
  EXPECT_TRUE(fs::is_directory(store + "/Service"));
}

// A file opened for appending knows its size, so that a caller can take an
// append back; a temporary file starts empty under a name of its own.
TEST_P(Confined, WrittenFilesKnowTheirSizeAndTemporariesTheirOwnNames) {
  const std::string file = store + "/Service/a.txt";
  WriteAll(file, "12345");
  std::unique_ptr<platform::WritableFile> out;
  bool created = true;
  ASSERT_TRUE(files.OpenForAppending(file, &out, &created).ok());
  EXPECT_FALSE(created);
  EXPECT_EQ(out->size(), 5u);
  ASSERT_TRUE(out->Append("678").ok());
  EXPECT_EQ(out->size(), 8u);
  ASSERT_TRUE(out->Close().ok());

  std::unique_ptr<platform::WritableFile> first, second;
  ASSERT_TRUE(files.CreateTemporary(file, NewFileMode::Shared, &first).ok());
  ASSERT_TRUE(files.CreateTemporary(file, NewFileMode::Shared, &second).ok());
  EXPECT_EQ(first->size(), 0u);
  EXPECT_NE(first->path(), second->path());
  EXPECT_EQ(first->path().rfind(store + "/Service/" + platform::kTemporaryPrefix + "a.txt-", 0), 0u)
      << first->path();
}

// A link in the store, wherever it stands on the way to a file, stops
// every operation there; nothing outside is read, written or made.
// A file is read as it was opened, and read at all under a limit only when
// it is within it: what its writer appends later, or a file inflated to
// gigabytes without a byte on disk, never reaches memory.
TEST_P(Confined, AFileIsReadToItsSizeWhenOpenedAndLimitsHoldOnTheDescriptor) {
  const std::string path = store + "/Service/drop.xml";
  WriteAll(path, "0123456789");
  std::unique_ptr<platform::ReadableFile> file;
  ASSERT_TRUE(files.OpenForReading(path, &file).ok());
  EXPECT_EQ(file->owner(), ::geteuid());
  EXPECT_EQ(file->links(), 1u);
  EXPECT_GT(file->modified(), 40000.0);  // a date-time, not seconds since 1970
  {
    std::ofstream grow(path, std::ios::app);
    grow << "appended after the open";
  }
  const std::string copy = store + "/Service/copy.xml";
  ASSERT_TRUE(files.CopyFileAtomic(*file, copy, 1000).ok());
  EXPECT_EQ(ReadAll(copy), "0123456789");
  ASSERT_TRUE(files.CopyFileAtomic(*file, copy, 4).ok());
  EXPECT_EQ(ReadAll(copy), "0123");

  std::string bytes;
  EXPECT_TRUE(files.ReadFile(path, &bytes, 33).ok());
  EXPECT_EQ(bytes, "0123456789appended after the open");
  Status s = files.ReadFile(path, &bytes, 32);
  EXPECT_EQ(s.code(), EFBIG);
  EXPECT_EQ(s.reason(), "33 bytes, more than the 32 such a file may hold");
  ASSERT_EQ(::truncate(path.c_str(), 8LL << 30), 0);  // sparse: no byte on disk
  s = files.ReadFile(path, &bytes, 1 << 20);
  EXPECT_EQ(s.reason(), "8589934592 bytes, more than the 1048576 such a file may hold");
}

// A link in the store, wherever it stands on the way to a file, stops
// every operation there; nothing outside is read, written or made.
TEST_P(Confined, ALinkOnTheWayStopsEveryOperation) {
  fs::create_directories(store + "/Service/real");
  struct Case {
    const char* what;
    std::string link, target;  // the link planted and what it points at
    std::string folder;        // a folder path that goes through it
  };
  // The third link stays inside the store and is refused all the same: the rule is that no link is
  // followed, not merely that none may escape. The relative target climbs from store/Service to
  // the folder that holds both the store and the outside folder.
  const Case cases[] = {
      {"link under the root", store + "/Uploads", outside, store + "/Uploads"},
      {"link deeper down", store + "/Service/Schedules", outside, store + "/Service/Schedules"},
      {"link to a folder inside the store", store + "/Service/alias", store + "/Service/real",
       store + "/Service/alias"},
      {"relative link", store + "/Service/up", "../../outside", store + "/Service/up"},
  };
  const std::string before = Outside();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_symlink(c.target, c.link);
    const std::string file = c.folder + "/secret.txt";
    std::string bytes;
    std::vector<std::string> names;
    std::unique_ptr<platform::FileLock> lock;
    // The initializers run in order, each with the link in place. For links leading outside,
    // secret.txt exists at the far end, so following them would let the read, append or removal
    // succeed. Rename is tried with the link on the source side and on the target side, since both
    // paths need resolving.
    const Status results[] = {
        files.ReadFile(file, &bytes),
        files.AppendToFile(c.folder + "/new.txt", "x"),
        files.AppendToFile(file, "x"),
        files.WriteFileAtomic(c.folder + "/new.txt", "x"),
        files.WriteFileAtomic(file, "x"),
        files.CreateFolder(c.folder + "/made"),
        files.ListFolder(c.folder, &names),
        files.Truncate(file, 0),
        files.Lock(c.folder + "/service.lock", &lock),
        files.Remove(file),
        files.Rename(file, store + "/taken.txt"),
        files.Rename(store + "/Service/real", c.folder + "/moved"),
        files.SyncFolder(c.folder),
    };
    for (const Status& s : results) {
      EXPECT_FALSE(s.ok());
      // The exact code matters: ENOENT would also be a failure, but it would mean the lookup had
      // gone past the link.
      EXPECT_EQ(s.code(), ELOOP) << s.reason();
    }
    EXPECT_EQ(files.Kind(c.folder), FileKind::Other);
    EXPECT_EQ(files.Kind(file), FileKind::Other);
    EXPECT_EQ(Outside(), before);
    // This removes the link and not its target, so the next case meets only its own link.
    fs::remove(c.link);
  }
  EXPECT_FALSE(fs::exists(store + "/taken.txt"));
}

// A link where a file is expected is not followed; replacing or removing
// it acts on the link itself.
TEST_P(Confined, ALinkInPlaceOfAFileIsNotFollowed) {
  const std::string link = store + "/Service/Personnel.xml";
  fs::create_symlink(outside + "/secret.txt", link);
  const std::string before = Outside();
  std::string bytes;
  EXPECT_EQ(files.ReadFile(link, &bytes).code(), ELOOP);
  EXPECT_EQ(files.AppendToFile(link, "x").code(), ELOOP);
  EXPECT_EQ(files.Truncate(link, 0).code(), ELOOP);
  // A plain mkdir would report EEXIST here. ELOOP is required so that a caller cannot mistake the
  // link for a folder that already exists.
  EXPECT_EQ(files.CreateFolder(link).code(), ELOOP);
  EXPECT_EQ(files.Kind(link), FileKind::Other);
  EXPECT_EQ(files.CopyFileAtomic(link, store + "/Service/copy").code(), ELOOP);
  EXPECT_EQ(Outside(), before);

  // Writing atomically puts a new file in place of the name, so the link disappears and its old
  // target keeps its contents.
  ASSERT_TRUE(files.WriteFileAtomic(link, "mine").ok());
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(ReadAll(link), "mine");
  EXPECT_EQ(Outside(), before);
}

TEST_P(Confined, TheRootMayBeALink) {
  fs::create_directory_symlink(store, dir / "alias");
  // Setting roots again replaces the fixture's own. The root is given with a trailing '/', and
  // paths beneath it must still match.
  files.SetRoots({dir / "alias/"});
  ASSERT_TRUE(files.WriteFileAtomic(dir / "alias/Service/x.txt", "via the alias").ok());
  EXPECT_EQ(ReadAll(store + "/Service/x.txt"), "via the alias");
}

TEST_P(Confined, PathsOutsideEveryRootAreRefused) {
  fs::create_directories(dir / "store2");
  files.SetRoots({store, dir / "appdata"});
  fs::create_directories(dir / "appdata");
  std::string bytes;
  for (const std::string& path : {outside + "/secret.txt", store + "/../outside/secret.txt",
                                  store + "/Service/../Service/x.txt", dir / "store2/x.txt",
                                  std::string("/etc/hostname"), std::string("relative.txt")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(files.ReadFile(path, &bytes).code(), EACCES);
    EXPECT_EQ(files.AppendToFile(path, "x").code(), EACCES);
  }
  EXPECT_TRUE(files.AppendToFile(dir / "appdata/log.xml", "x").ok());
  EXPECT_TRUE(files.CreateFolder(dir / "appdata").ok());
  files.SetRoots({});
  EXPECT_EQ(files.ReadFile(dir / "appdata/log.xml", &bytes).code(), EACCES);
}

TEST_P(Confined, ARootThatIsMissingIsMadeWhereItIsConfigured) {
  const std::string root = dir / "appdata/KOVA";
  fs::create_directories(dir / "appdata");
  files.SetRoots({root});
  // Asking about a root that does not exist yet must not spoil it for later: the next calls create
  // it and then a folder beneath it.
  EXPECT_EQ(files.Kind(root), FileKind::Missing);
  ASSERT_TRUE(files.CreateFolder(root).ok());
  ASSERT_TRUE(files.CreateFolder(root + "/Karrowin4").ok());
  EXPECT_TRUE(fs::is_directory(root + "/Karrowin4"));
}

// A FIFO where a file should be neither blocks the service nor is taken
// for a file; nor is a folder.
TEST_P(Confined, OnlyRegularFilesAreOpened) {
  // Opening a FIFO for reading normally waits for a writer. There is none here, so a blocking open
  // would hang the test.
  ASSERT_EQ(::mkfifo((store + "/Service/Queue.xml").c_str(), 0666), 0);
  fs::create_directories(store + "/Service/Schedule.xml");
  for (const char* name : {"Queue.xml", "Schedule.xml"}) {
    SCOPED_TRACE(name);
    const std::string path = store + "/Service/" + name;
    std::string bytes;
    EXPECT_FALSE(files.ReadFile(path, &bytes).ok());
    EXPECT_FALSE(files.AppendToFile(path, "x").ok());
    EXPECT_FALSE(files.Truncate(path, 0).ok());
    EXPECT_FALSE(files.IsFile(path));
  }
  EXPECT_EQ(files.Kind(store + "/Service/Queue.xml"), FileKind::Other);
  std::string bytes;
  EXPECT_EQ(files.ReadFile(store + "/Service/Queue.xml", &bytes).reason(),
            "not a regular file (a FIFO, device or socket)");
  EXPECT_EQ(files.ReadFile(store + "/Service/Schedule.xml", &bytes).code(), EISDIR);
}

TEST_P(Confined, AReplacedFileKeepsItsModeAndGroup) {
  const std::string file = store + "/Service/Backups.xml";
  WriteAll(file, "old");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  // A group of the process other than its own, where it has one.
  gid_t group = ::getegid();
  if (::geteuid() == 0) {
    group = 65534;  // nogroup
  } else {
    gid_t groups[64];
    int n = ::getgroups(64, groups);
    for (int i = 0; i < n; ++i)
      if (groups[i] != ::getegid()) group = groups[i];
  }
  ASSERT_EQ(::chown(file.c_str(), static_cast<uid_t>(-1), group), 0);

  ASSERT_TRUE(files.WriteFileAtomic(file, "new").ok());
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_gid, group);
  EXPECT_EQ(ReadAll(file), "new");
}

// Whatever the umask, the service's new files are its group's to read and
// no more, unless they are made for the group to change; a replaced file
// keeps who may read it, and a write once granted to the group or others
// is not granted again.
TEST_P(Confined, FileModesAreExplicitAndWriteIsNeverGrantedAgain) {
  auto mode = [](const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
  };
  struct Case {
    const char* name;
    mode_t before;  // 0: no file there
    NewFileMode how;
    mode_t after;
  };
  for (const Case& c : {Case{"shared", 0, NewFileMode::Shared, 0640},
                        Case{"group-writable", 0, NewFileMode::GroupWritable, 0660},
                        Case{"owner-only", 0, NewFileMode::OwnerOnly, 0600},
                        Case{"shared over 0666", 0666, NewFileMode::Shared, 0644},
                        Case{"shared over 0660", 0660, NewFileMode::Shared, 0640},
                        Case{"shared over 0600", 0600, NewFileMode::Shared, 0600},
                        Case{"shared over 0444", 0444, NewFileMode::Shared, 0644},
                        Case{"group-writable over 0666", 0666, NewFileMode::GroupWritable, 0664},
                        Case{"group-writable over 0640", 0640, NewFileMode::GroupWritable, 0660},
                        Case{"owner-only over 0644", 0644, NewFileMode::OwnerOnly, 0600}}) {
    for (mode_t umask : {mode_t{0}, mode_t{0007}, mode_t{0077}}) {
      const std::string file = store + "/Service/" + c.name;
      ::unlink(file.c_str());
      if (c.before) {
        WriteAll(file, "old");
        ::chmod(file.c_str(), c.before);
      }
      const mode_t old = ::umask(umask);
      EXPECT_TRUE(files.WriteFileAtomic(file, "x", c.how).ok());
      ::umask(old);
      EXPECT_EQ(mode(file), c.after) << c.name << ", umask " << umask;
    }
  }
  for (mode_t umask : {mode_t{0}, mode_t{0077}}) {
    const std::string file = store + "/Service/appended";
    ::unlink(file.c_str());
    const mode_t old = ::umask(umask);
    EXPECT_TRUE(files.AppendToFile(file, "x").ok());
    ::umask(old);
    EXPECT_EQ(mode(file), 0640u) << "umask " << umask;
  }
  const mode_t old = ::umask(0007);
  EXPECT_TRUE(files.CreateFolder(store + "/Service/folder").ok());
  ::umask(old);
  EXPECT_EQ(mode(store + "/Service/folder"), 0770u) << "a folder follows the umask";
}

// Who else may read or write a file: from its mode, or from its access
// control list where it has one (the group's entry then counts as the
// list's mask lets it).
TEST_P(Confined, OthersAccessComesFromTheModeOrTheAccessControlList) {
  using platform::FileAccess;
  using Who = FileAccess::Who;
  const std::string file = store + "/Service/settings.ini";
  WriteAll(file, "x");
  auto access = [&] {
    std::unique_ptr<platform::ReadableFile> opened;
    std::vector<FileAccess> got;
    EXPECT_TRUE(files.OpenForReading(file, &opened).ok());
    if (opened) {
      EXPECT_TRUE(opened->OthersAccess(&got).ok());
    }
    return got;
  };
  ::chmod(file.c_str(), 0640);
  EXPECT_EQ(access(), (std::vector<FileAccess>{{Who::Group, 0, 4}, {Who::Others, 0, 0}}));
  ::chmod(file.c_str(), 0606);
  EXPECT_EQ(access(), (std::vector<FileAccess>{{Who::Group, 0, 0}, {Who::Others, 0, 6}}));

  // user::rw- user:4242:r-- group::rw- group:50:rwx mask::r-- other::---
  auto entry = [](unsigned tag, unsigned perm, unsigned id) {
    std::string e(8, '\0');
    e[0] = char(tag), e[1] = char(tag >> 8), e[2] = char(perm);
    for (int i = 0; i < 4; ++i) e[4 + i] = char(id >> (8 * i));
    return e;
  };
  const std::string acl = std::string("\x02\0\0\0", 4) + entry(0x01, 6, ~0u) +
                          entry(0x02, 4, 4242) + entry(0x04, 6, ~0u) + entry(0x08, 7, 50) +
                          entry(0x10, 4, ~0u) + entry(0x20, 0, ~0u);
  if (::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "no access control lists here: " << std::strerror(errno);
  EXPECT_EQ(access(), (std::vector<FileAccess>{{Who::NamedUser, 4242, 4},
                                               {Who::Group, 0, 4},
                                               {Who::NamedGroup, 50, 4},
                                               {Who::Others, 0, 0}}));
}

// SetMode sets the permission bits of a file or a folder, keeps a folder's
// setgid and sticky bits, and follows no link.
TEST_P(Confined, SetModeKeepsSpecialBitsAndFollowsNoLink) {
  auto mode = [](const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
  };
  const std::string folder = store + "/Service/shared";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 03700), 0);
  EXPECT_TRUE(files.SetMode(folder, 0770).ok());
  EXPECT_EQ(mode(folder), 03770u);
  WriteAll(store + "/Service/file", "x");
  EXPECT_TRUE(files.SetMode(store + "/Service/file", 0660).ok());
  EXPECT_EQ(mode(store + "/Service/file"), 0660u);
  ASSERT_EQ(::symlink("file", (store + "/Service/link").c_str()), 0);
  EXPECT_EQ(files.SetMode(store + "/Service/link", 0666).code(), ELOOP);
  EXPECT_EQ(mode(store + "/Service/file"), 0660u);
  EXPECT_FALSE(files.SetMode(store + "/Service/none", 0666).ok());
}

TEST_P(Confined, TemporaryLeftoversAreRemovedAndNothingElse) {
  std::unique_ptr<platform::WritableFile> left;
  ASSERT_TRUE(files.CreateTemporary(store + "/Service/Queue.xml", NewFileMode::Shared, &left).ok());
  ASSERT_TRUE(left->Append("half").ok());
  left.reset();  // a crash before the rename
  WriteAll(store + "/Service/Queue.xml", "kept");
  WriteAll(store + "/Service/karrowin-tmp-not-ours", "kept");
  std::vector<std::string> names;
  ASSERT_TRUE(files.ListFolder(store + "/Service", &names).ok());
  // The three names are the two files written above and the temporary one, which proves that
  // dropping the handle does not delete it. Without that, the cleanup below would have nothing to
  // remove.
  EXPECT_EQ(names.size(), 3u);

  files.RemoveTemporaryFiles(store + "/Service");
  ASSERT_TRUE(files.ListFolder(store + "/Service", &names).ok());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Queue.xml", "karrowin-tmp-not-ours"}));
}

TEST_P(Confined, ALockIsHeldUntilReleased) {
  std::unique_ptr<platform::FileLock> first, second;
  ASSERT_TRUE(files.Lock(store + "/Service/service.lock", &first).ok());
  // The second object lives in the same process, so the lock must conflict between separate opens.
  // Classic POSIX record locks belong to the process and would let this one through.
  ConfinedFileSystem other(GetParam());
  other.SetRoots({store});
  EXPECT_EQ(other.Lock(store + "/Service/service.lock", &second).code(), EWOULDBLOCK);
  first.reset();
  EXPECT_TRUE(other.Lock(store + "/Service/service.lock", &second).ok());
}

// The store's lock file: made 0600, holding the holder's process id; one
// that is not this account's alone is replaced once nobody holds it; a
// folder or a link at its path is refused, and a holder is named.
TEST_P(Confined, TheLockFileIsTheHoldersOwnAndNamesItsHolder) {
  const std::string path = store + "/Service/service.lock";
  const std::string pid = std::to_string(::getpid()) + "\n";
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    std::function<void()> lay;  // what lies at the path before
    bool heldByAnother;
    int code;       // 0: locked
    bool replaced;  // another file than the one laid there
  };
  const Case cases[] = {
      {"missing", [] {}, false, 0, false},
      {"its own, readable to all",
       [&] {
         WriteAll(path, "old");
         ::chmod(path.c_str(), 0644);
       },
       false, 0, false},
      // Root replaces none: it would leave a file the service cannot open.
      {"a second link to it",
       [&] {
         WriteAll(path, "old");
         ::link(path.c_str(), (store + "/other").c_str());
       },
       false, 0, !root},
      {"another account's, free",
       [&] {
         WriteAll(path, "old");
         ::chmod(path.c_str(), 0644);
         ::chown(path.c_str(), 65534, 65534);
       },
       false, 0, false},
      {"another account's, held",
       [&] {
         WriteAll(path, "4242\n");
         ::chmod(path.c_str(), 0644);
         ::chown(path.c_str(), 65534, 65534);
       },
       true, EWOULDBLOCK, false},
      {"held", [&] { WriteAll(path, "4242\n"); }, true, EWOULDBLOCK, false},
      {"a folder", [&] { fs::create_directory(path); }, false, EISDIR, false},
      {"a link",
       [&] {
         WriteAll(outside + "/lock", "");
         fs::create_symlink(outside + "/lock", path);
       },
       false, ELOOP, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path);
    fs::remove(store + "/other");
    c.lay();
    struct stat before {};
    const bool laid = ::lstat(path.c_str(), &before) == 0;
    // Another process's hold: an open file of its own, locked.
    int holder = -1;
    if (c.heldByAnother) {
      holder = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    }
    std::unique_ptr<platform::FileLock> lock;
    const Status s = files.Lock(path, &lock);
    if (holder >= 0) ::close(holder);
    EXPECT_EQ(s.code(), c.code) << s.reason();
    if (c.code == EWOULDBLOCK) {
      EXPECT_NE(s.reason().find("held by process 4242"), std::string::npos) << s.reason();
      EXPECT_NE(s.reason().find("the lock file belongs to "), std::string::npos);
    }
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    if (c.code != 0) {
      EXPECT_EQ(after.st_ino, before.st_ino) << "left as it was";
      EXPECT_FALSE(lock);
      continue;
    }
    EXPECT_EQ(laid && after.st_ino != before.st_ino, c.replaced);
    if (after.st_uid == ::geteuid()) {
      EXPECT_EQ(after.st_mode & 07777, 0600u);
    }
    if (!root) {
      EXPECT_EQ(after.st_nlink, 1u);
    }
    EXPECT_EQ(ReadAll(path), pid);
    // Held now: a second taker is refused and told who holds it.
    ConfinedFileSystem other(GetParam());
    other.SetRoots({store});
    std::unique_ptr<platform::FileLock> second;
    const Status refused = other.Lock(path, &second);
    EXPECT_EQ(refused.code(), EWOULDBLOCK);
    EXPECT_NE(refused.reason().find("held by process " + std::to_string(::getpid())),
              std::string::npos)
        << refused.reason();
  }
  EXPECT_EQ(ReadAll(outside + "/lock"), "");
}

// The service's account meets a lock file another account left (root, by
// an earlier run): replaced by its own once nobody holds it, left alone
// while someone does.
TEST_P(Confined, ALockFileOfAnotherAccountIsReplacedOnlyWhenFree) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to lay another account's file";
  const std::string path = store + "/Service/service.lock";
  fs::permissions(dir.path(), fs::perms(0711));
  fs::permissions(store, fs::perms(0711));
  fs::permissions(store + "/Service", fs::perms(0777));
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "held" : "free");
    fs::remove(path);
    WriteAll(path, "4242\n");
    ::chmod(path.c_str(), 0644);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const int holder = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (held) {
      ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    }
    const auto resolution = GetParam();
    const std::string failure = testing_support::AsUnprivileged([&]() -> std::string {
      ConfinedFileSystem mine(resolution);
      mine.SetRoots({store});
      std::unique_ptr<platform::FileLock> lock;
      const Status s = mine.Lock(path, &lock);
      if (held) {
        if (s.code() != EWOULDBLOCK) return "not refused: " + s.reason();
        if (s.reason() != "held by process 4242 (the lock file belongs to root)")
          return "said: " + s.reason();
        return "";
      }
      if (!s.ok()) return "refused: " + s.reason();
      struct stat st {};
      ::stat(path.c_str(), &st);
      if (st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0600 || st.st_ino == before.st_ino)
        return "not replaced by a file of its own";
      if (ReadAll(path) != std::to_string(::getpid()) + "\n") return "holds " + ReadAll(path);
      if (lock->replaced() != "root's file") return "replaced: " + lock->replaced();
      return "";
    });
    ::close(holder);
    EXPECT_EQ(failure, "");
  }
}

// A missing lock in a folder the account may not write cannot be made: that
// is what the caller hears (the service then goes on and names the folder),
// not a lock file that keeps being replaced.
TEST_P(Confined, AMissingLockInAFolderThatCannotBeWrittenCannotBeMade) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root, to try it as an account other than the folders'";
  const std::string path = store + "/Service/service.lock";
  for (const std::string& folder : {dir.path(), store, store + "/Service"})
    ::chmod(folder.c_str(), 0755);
  const auto resolution = GetParam();
  const std::string failure = testing_support::AsUnprivileged([&]() -> std::string {
    if (::geteuid() == 0) return "";  // root writes every folder
    ConfinedFileSystem unprivileged(resolution);
    unprivileged.SetRoots({store});
    std::unique_ptr<platform::FileLock> lock;
    const Status s = unprivileged.Lock(path, &lock);
    if (s.code() != EACCES) return "said: " + s.reason();
    return "";
  });
  EXPECT_EQ(failure, "");
  EXPECT_EQ(files.Kind(path), FileKind::Missing);
}

// --check-config asks whether the service runs before it refreshes a token.
TEST_P(Confined, LockHeldElsewhereSeesAHolderAndCreatesNothing) {
  const std::string path = store + "/Service/service.lock";
  // A missing lock file means nobody holds it, and asking must not leave one behind.
  EXPECT_FALSE(files.LockHeldElsewhere(path));
  EXPECT_EQ(files.Kind(path), FileKind::Missing);
  std::unique_ptr<platform::FileLock> held;
  ConfinedFileSystem service(GetParam());
  service.SetRoots({store});
  ASSERT_TRUE(service.Lock(path, &held).ok());
  EXPECT_TRUE(files.LockHeldElsewhere(path));
  held.reset();
  EXPECT_FALSE(files.LockHeldElsewhere(path));
}

// What the service user sees: a file other people wrote, readable to all,
// is read (opened read-only); one only its owner may read is refused.
// Root reads everything, so as root the check runs as the user nobody.
TEST_P(Confined, AnotherUsersFileIsReadWhereItsModeAllows) {
  const std::string readable = store + "/Service/Personnel.xml";
  const std::string closed = store + "/Service/Schedule.xml";
  WriteAll(readable, "people");
  WriteAll(closed, "tasks");
  ::chmod(readable.c_str(), 0444);
  ::chmod(closed.c_str(), 0000);
  // Another user needs search permission on each of these folders. Without it both reads would
  // fail with EACCES, and the closed file would pass its check for the wrong reason.
  for (const std::string& folder : {dir.path(), store, store + "/Service"})
    ::chmod(folder.c_str(), 0755);
  const auto resolution = GetParam();
  const std::string failure = testing_support::AsUnprivileged([&]() -> std::string {
    // The object is built inside the callback so that its root is opened with the reduced rights,
    // not with a descriptor obtained earlier.
    ConfinedFileSystem unprivileged(resolution);
    unprivileged.SetRoots({store});
    std::string bytes;
    Status s = unprivileged.ReadFile(readable, &bytes);
    if (!s.ok() || bytes != "people") return "readable file: " + s.reason();
    s = unprivileged.ReadFile(closed, &bytes);
    if (s.code() != EACCES) return "closed file: " + s.reason();
    return "";
  });
  EXPECT_EQ(failure, "");
}

// Under a systemd unit with RestrictSUIDSGID, openat2 fails with EPERM; the
// walk takes over and keeps the same rules.
TEST(ConfinedFileSystem, FallsBackToTheWalkWhereOpenat2IsBlocked) {
  TempDir dir;
  fs::create_directories(dir / "store/Service/Backups");
  WriteAll(dir / "store/Service/Backups/x.txt", "x");
  // The link points back at the folder holding the store, so the path through it used below leads
  // to the existing x.txt. A walk that followed it would read the file successfully instead of
  // failing for lack of one.
  fs::create_directory_symlink(dir.path(), dir / "store/Service/Uploads");
  const std::string failure = testing_support::InChildProcess([&]() -> std::string {
    // The filter loads the syscall number and compares it with openat2. A match falls through to
    // the EPERM result; otherwise one instruction is skipped and the call is allowed. An installed
    // filter cannot be removed, hence the child process.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // Without extra privileges the kernel accepts a filter only after no_new_privs is set, so the
    // order of these two calls matters.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
      return "cannot install the filter";
    ConfinedFileSystem files;
    files.SetRoots({dir / "store"});
    std::string bytes;
    if (!files.ReadFile(dir / "store/Service/Backups/x.txt", &bytes).ok() || bytes != "x")
      return "the walk did not read the file";
    // This is asked after a read, because the switch to the walk happens when the kernel refuses
    // the call.
    if (files.usesOpenat2()) return "still on openat2";
    if (files.ReadFile(dir / "store/Service/Uploads/store/Service/Backups/x.txt", &bytes).code() !=
        ELOOP)
      return "the walk followed a link";
    return "";
  });
  EXPECT_EQ(failure, "");
}

// A temporary file's name is random so that nobody who writes into the
// folder can take it first; without a random source there is no temporary
// file, and a replace fails with the old file left as it was.
TEST(ConfinedFileSystem, NoTemporaryFileWithoutRandomBytes) {
  TempDir dir;
  const std::string file = dir / "store/Service/Queue.xml";
  WriteAll(file, "old");
  const std::string failure = testing_support::InChildProcess([&]() -> std::string {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
      return "cannot install the filter";
    ConfinedFileSystem files;
    files.SetRoots({dir / "store"});
    std::unique_ptr<platform::WritableFile> temporary;
    Status s = files.CreateTemporary(file, NewFileMode::Shared, &temporary);
    if (s.ok() || temporary) return "a temporary file without random bytes";
    if (s.code() != ENOSYS || s.reason().find("random") == std::string::npos)
      return "the failure does not say why: " + s.reason();
    if (files.WriteFileAtomic(file, "new").code() != ENOSYS) return "the replace did not fail";
    return "";
  });
  EXPECT_EQ(failure, "");
  EXPECT_EQ(testing_support::ReadAll(file), "old");
  EXPECT_TRUE(testing_support::TemporaryFilesIn(dir / "store/Service").empty());
}

}  // namespace
