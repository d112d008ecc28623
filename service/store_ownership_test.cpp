// The start's look at what the service keeps in the store: its own files
// that another account made or its group may write are replaced by copies
// of its own, and a folder above them that others may rename is named.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/accounts.h"
#include "platform/datetime.h"
#include "tests/service_under_test.h"

namespace {

using testing_support::ReadAll;
using testing_support::WriteAll;

class OwnershipTest : public ::testing::Test, protected testing_support::ServiceUnderTest {
 protected:
  OwnershipTest() : ServiceUnderTest(platform::EncodeDateTime(2026, 12, 16, 9, 30, 0)) {}
  void SetUp() override {
    platform::SetTextLocale("C");
    WriteSettings();
  }
  static struct stat Stat(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
  }
};

TEST_F(OwnershipTest, OwnFilesOthersCouldChangeAreReplacedByItsOwnCopies) {
  struct Case {
    const char* file;  // under Service/
    mode_t mode;
    bool foreignOwner;  // made by another account (needs root)
    mode_t after;       // 0: left as it is
    bool keepsBytes;    // not rewritten by the start (the ledger and state are)
  };
  const bool root = ::geteuid() == 0;
  const std::vector<Case> cases = {
      {"Lab_History.xml", 0660, false, 0640, true},       // an earlier version's UMask=0007
      {"Delivered_Events.txt", 0644, true, 0644, false},  // planted before the service made it
      {"Backups/Queue.xml", 0666, false, 0644, false},
      {"Station_History.xml", 0640, false, 0, true},     // its own, as it should be
      {"User_Notifications.xml", 0660, false, 0, true},  // its group clears the messages
      {"User_Notifications.xml", 0666, false, 0664, true},
      {"Notifications.xml", 0600, true, 0600, true},
  };
  Service().ServiceStart();
  Service().ServiceStop();
  for (const Case& c : cases) {
    if (c.foreignOwner && !root) continue;
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.mode));
    const std::string path = store + "/Service/" + c.file;
    const std::string bytes = std::string("kept by ") + c.file;
    std::filesystem::remove(path);
    WriteAll(path, bytes);
    ::chmod(path.c_str(), c.mode);
    if (c.foreignOwner) {
      ASSERT_EQ(::chown(path.c_str(), 65534, static_cast<gid_t>(-1)), 0);
    }
    const ino_t before = Stat(path).st_ino;
    Restart().ServiceStart();
    const struct stat st = Stat(path);
    const std::string entry = path + " (owner ";
    if (c.after == 0) {
      EXPECT_EQ(st.st_ino, before) << "left as it is";
      EXPECT_EQ(Log().find(entry), std::string::npos) << Log();
    } else {
      EXPECT_NE(st.st_ino, before) << "a copy of its own";
      EXPECT_EQ(st.st_uid, ::geteuid());
      EXPECT_EQ(st.st_mode & 07777, c.after);
      EXPECT_EQ(testing_support::Count(Log(), entry), 1) << Log();
      EXPECT_NE(Log().find(") replaced by the service's own copy"), std::string::npos) << Log();
    }
    if (c.keepsBytes) {
      EXPECT_EQ(ReadAll(path), bytes);
    }
    Service().ServiceStop();
  }
}

// An inflated state file another account could write is not copied (8 GiB
// of reading and writing at every start): it is not read, the start names
// it, and the service writes its own in its place.
TEST_F(OwnershipTest, AStateFileAboveItsLimitIsReplacedNotCopied) {
  Service().ServiceStart();
  Service().ServiceStop();
  const std::string path = store + "/Service/Service_State.json";
  ASSERT_EQ(::truncate(path.c_str(), 8ll << 30), 0);
  ::chmod(path.c_str(), 0666);
  Restart().ServiceStart();
  EXPECT_EQ(Log().find(path + " (owner "), std::string::npos) << "not copied: " << Log();
  EXPECT_NE(Log().find("more than the 16777216 such a file may hold"), std::string::npos) << Log();
  Service().Timer1Timer();
  EXPECT_LT(Stat(path).st_size, 1 << 20);
  EXPECT_EQ(Stat(path).st_mode & 0022, 0u);
}

// A folder it may not write (Backups made by another account) keeps the
// file; it is named once and listed by --status.
// The folder is made read-only to the service: by its mode, or for root,
// which writes any folder, by the immutable attribute.
bool SetReadOnly(const std::string& folder, bool on) {
  if (::geteuid() != 0) return ::chmod(folder.c_str(), on ? 0555 : 0755) == 0;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  int flags = 0;
  bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  if (fd >= 0) ::close(fd);
  return done;
}

TEST_F(OwnershipTest, AFileItCannotReplaceIsNamedOnce) {
  Service().ServiceStart();
  Service().ServiceStop();
  const std::string path = store + "/Service/Backups/Personnel.xml";
  WriteAll(path, "<Personnel/>");
  ::chmod(path.c_str(), 0666);
  if (!SetReadOnly(store + "/Service/Backups", true))
    GTEST_SKIP() << "cannot make a folder read-only here";
  Restart().ServiceStart();
  Service().Timer1Timer();
  SetReadOnly(store + "/Service/Backups", false);
  EXPECT_EQ(testing_support::Count(Log(), path + " (owner "), 1) << Log();
  EXPECT_NE(Log().find("cannot be replaced by its own copy"), std::string::npos) << Log();
  EXPECT_EQ(Stat(path).st_mode & 0777, 0666u);
}

// Backups holds only the service's files: its own folder writable by the
// group is made its alone; another account's is named.
TEST_F(OwnershipTest, TheBackupsFolderIsTheServicesAlone) {
  Service().ServiceStart();
  Service().ServiceStop();
  const std::string backups = store + "/Service/Backups";
  ::chmod(backups.c_str(), 0770);
  Restart().ServiceStart();
  EXPECT_EQ(Stat(backups).st_mode & 0777, 0750u);
  EXPECT_EQ(testing_support::Count(Log(), backups + " (mode 0770) made writable by the service "
                                                    "alone"),
            1)
      << Log();
  Service().ServiceStop();
  if (::geteuid() != 0) return;  // the rest needs another owner
  ASSERT_EQ(::chown(backups.c_str(), 65534, static_cast<gid_t>(-1)), 0);
  Restart().ServiceStart();
  Service().Timer1Timer();
  EXPECT_EQ(testing_support::Count(Log(), "Folder " + backups + " (owner "), 1) << Log();
  EXPECT_NE(Log().find(") is not the service's: its owner may rename or replace the backups"),
            std::string::npos);
  Service().ServiceStop();
  ::chown(backups.c_str(), 0, static_cast<gid_t>(-1));
}

// Like sshd's StrictModes: Service/ or a folder above it that others may
// rename is named once; a sticky parent keeps them from it.
TEST_F(OwnershipTest, AFolderAboveTheStoreFilesThatOthersMayRenameIsNamed) {
  const std::string named = "Folder " + store + "/Service can be renamed by others";
  struct Case {
    mode_t storeMode;
    bool renamable;
  };
  Service();
  for (const Case& c : {Case{0755, false}, Case{0775, true}, Case{0777, true}, Case{01777, false},
                        Case{03770, false}}) {
    SCOPED_TRACE(c.storeMode);
    std::filesystem::create_directories(store);
    ::chmod(store.c_str(), c.storeMode);
    Restart().ServiceStart();
    Service().Timer1Timer();
    EXPECT_EQ(testing_support::Count(Log(), named), c.renamable ? 1 : 0) << Log();
    Service().ServiceStop();
  }
  ::chmod(store.c_str(), 0755);

  // A store root that is a link (its own mode 0777) is judged by the folder
  // it names.
  Service().ServiceStop();
  std::filesystem::rename(store, store + ".real");
  std::filesystem::create_directory_symlink(store + ".real", store);
  Restart().ServiceStart();
  EXPECT_EQ(testing_support::Count(Log(), named), 0) << Log();
}

}  // namespace
