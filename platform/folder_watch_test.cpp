/*
 * Runs FolderWatch against real folders and the kernel's own inotify queue. Each test gets a fresh
 * temporary root with folders "a" and "b", changes files there and then compares what ReadChanges
 * hands over. No waiting is needed, because the events are queued by the time the file calls
 * return.
 */
#include "platform/folder_watch.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace platform {
namespace {

namespace fs = std::filesystem;

class FolderWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = fs::temp_directory_path() / "karrowin-watch-XXXXXX";
    // mkdtemp replaces the X's in the string itself, so `pattern` holds the real folder name
    // afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    fs::create_directory(root + "/a");
    fs::create_directory(root + "/b");
  }
  void TearDown() override { fs::remove_all(root); }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
  }
  std::vector<std::string> Names(FolderWatch& watch) {
    std::vector<std::string> names;
    // Cuts off the random root, so that a write to a/one.xml reads "/a:one.xml" in the
    // expectations.
    for (const FolderChange& c : watch.ReadChanges())
      names.push_back(c.folder.substr(root.size()) + ":" + c.name);
    return names;
  }
  std::string root;
};

TEST_F(FolderWatchTest, NamesWhatWasWrittenOrMovedIntoTheWatchedFolders) {
  FolderWatch watch;
  ASSERT_TRUE(watch.Add(root + "/a").ok());
  ASSERT_TRUE(watch.Add(root + "/b").ok());
  ASSERT_TRUE(watch.Add(root + "/b").ok()) << "once is enough";
  EXPECT_TRUE(Names(watch).empty());
  Write(root + "/a/one.xml", "1");
  // Written in the root, which is not watched, so only the rename into "b" can report this file.
  Write(root + "/.p", "2");
  fs::rename(root + "/.p", root + "/b/two.xml");  // moved in
  Write(root + "/c.xml", "3");                    // outside: not watched
  fs::remove(root + "/a/one.xml");                // a removal writes nothing
  // Both folders share one descriptor, so the changes come in the order they were made.
  EXPECT_EQ(Names(watch), (std::vector<std::string>{"/a:one.xml", "/b:two.xml"}));
  EXPECT_TRUE(Names(watch).empty()) << "each change once";
}

TEST_F(FolderWatchTest, AFolderThatCannotBeWatchedFails) {
  FolderWatch watch;
  // The link points to a folder that could be watched itself; it must fail for being a link.
  fs::create_directory_symlink(root + "/a", root + "/link");
  Write(root + "/file", "1");
  ASSERT_TRUE(watch.Add(root + "/b").ok());
  for (const std::string bad : {"/missing", "/link", "/file"}) {
    SCOPED_TRACE(bad);
    const Status s = watch.Add(root + bad);
    EXPECT_FALSE(s.ok());
    EXPECT_NE(s.reason().find(root + bad), std::string::npos) << s.reason();
    EXPECT_FALSE(watch.Watching(root + bad));
  }
  // The watch added before the failures must still work after them.
  Write(root + "/b/x", "1");
  EXPECT_EQ(Names(watch), std::vector<std::string>{"/b:x"});
}

TEST_F(FolderWatchTest, AFolderRemovedOrRenamedDropsOut) {
  FolderWatch watch;
  ASSERT_TRUE(watch.Add(root + "/a").ok());
  ASSERT_TRUE(watch.Add(root + "/b").ok());
  fs::rename(root + "/a", root + "/a2");
  fs::remove_all(root + "/b");
  // This read must come before the Watching checks: it takes in the events that drop the two
  // folders.
  EXPECT_TRUE(Names(watch).empty());
  EXPECT_FALSE(watch.Watching(root + "/a"));
  EXPECT_FALSE(watch.Watching(root + "/b"));
  // Without the removal of the watch and its entry, this write would be reported under the old
  // name "/a".
  Write(root + "/a2/late.xml", "1");
  EXPECT_TRUE(Names(watch).empty()) << "the renamed folder is no longer the one watched";
}

TEST_F(FolderWatchTest, ClearedItWatchesNothing) {
  FolderWatch watch;
  ASSERT_TRUE(watch.Add(root + "/a").ok());
  watch.Clear();
  // Clear leaves the descriptor open, so a folder can be added afterwards.
  ASSERT_TRUE(watch.Add(root + "/b").ok());
  Write(root + "/a/x", "1");
  Write(root + "/b/y", "1");
  EXPECT_EQ(Names(watch), std::vector<std::string>{"/b:y"});
}

}  // namespace
}  // namespace platform
