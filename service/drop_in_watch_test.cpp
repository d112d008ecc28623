// [Other] WatchDropIns: which names written into the store ask for an
// early tick, and the watch over a real store's folders.
#include "service/drop_in_watch.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace service {
namespace {

namespace fs = std::filesystem;

// Names are matched exactly and by case: personnel.xml and the ending .requests both fail. With
// `schedules` set, 7_Schedule_42.xml wakes without matching a known name, while .karrowin-tmp-x
// still does not.
TEST(DropInWatch, TheDropInsAndRequestsWakeTheServiceItsOwnFilesDoNot) {
  const struct {
    const char* name;
    bool schedules;  // written into Service/Schedules
    bool wakes;
  } cases[] = {
      {"Personnel.xml", false, true},
      {"Schedule.xml", false, true},
      {"ScheduleBoringDefaults.xml", false, true},
      {"network_service.ini", false, true},
      {"Requeue-20270104-1.request", false, true},
      {"Release-ab12.request", false, true},
      {"7_Schedule_42.xml", true, true},
      // The service's own writes.
      {"Service_State.json", false, false},
      {"Lab_History.xml", false, false},
      {"Notifications.xml", false, false},
      {"Queue.xml", false, false},
      {"sms_result.txt", false, false},
      {"Delivered_Events.txt", false, false},
      {".karrowin-tmp-Service_State.json-0123", false, false},
      {".karrowin-tmp-x", true, false},
      {"Requeue-.requests", false, false},
      {"personnel.xml", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WakesTheService(c.name, c.schedules), c.wakes);
  }
}

class DropInWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = fs::temp_directory_path() / "karrowin-dropwatch-XXXXXX";
    // mkdtemp writes the real folder name over the X's in place, so `pattern` is a usable path
    // only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    store = pattern;
    // Makes Service and Schedules in one call, so both folders exist before a test starts its
    // watch.
    fs::create_directories(store + "/Service/Schedules");
  }
  void TearDown() override { fs::remove_all(store); }
  void Write(const std::string& name, const std::string& text = "x") {
    // The unnamed stream is closed at the end of the statement, so the write is complete before
    // the test asks.
    std::ofstream(store + "/Service/" + name) << text;
  }
  // What the sources ask for now: -1 none, else the delay of an early tick.
  std::int64_t Ask(const std::vector<platform::WakeSource>& sources) {
    std::int64_t asked = -1;
    // Calling wake() uses up the pending changes, so a second Ask without a new write gives -1.
    // The maximum lets one source that wants a tick outweigh others that answer -1.
    for (const platform::WakeSource& s : sources) asked = std::max(asked, s.wake());
    return asked;
  }
  std::string store;
};

TEST_F(DropInWatchTest, ADropInAsksForAnEarlyTickAfterTheQuietTime) {
  DropInWatch watch;
  // Filled beforehand so that the check below shows Sources clearing it.
  std::string problem = "before";
  const auto sources = watch.Sources(store, &problem);
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(problem, "");
  EXPECT_GE(sources[0].fd, 0);
  EXPECT_EQ(Ask(sources), -1);
  Write("Service_State.json");
  Write("Lab_History.xml");
  // This Ask also takes the two changes off the watch, so the next answer comes from Personnel.xml
  // alone.
  EXPECT_EQ(Ask(sources), -1) << "the service's own files";
  Write("Personnel.xml");
  EXPECT_EQ(Ask(sources), kDropInQuietMs);
  EXPECT_EQ(Ask(sources), -1) << "heard once";
  Write("Schedules/3_Schedule_9.xml");
  EXPECT_EQ(Ask(sources), kDropInQuietMs);
}

TEST_F(DropInWatchTest, NoStoreNoWatchAndAFolderThatCannotBeWatchedIsNamed) {
  DropInWatch watch;
  std::string problem;
  EXPECT_TRUE(watch.Sources("", &problem).empty());
  // With Schedules gone and Service still there, only the missing folder could raise a problem.
  fs::remove_all(store + "/Service/Schedules");
  auto sources = watch.Sources(store, &problem);
  EXPECT_EQ(problem, "") << "no Schedules folder yet: nothing to hear";
  fs::create_directories(store + "/Service/Schedules");
  // The same store again: the watch on Service is kept and Schedules is added. The write has to
  // follow this call, as the folder was not watched before it.
  sources = watch.Sources(store, &problem);
  Write("Schedules/1_Schedule_2.xml");
  EXPECT_EQ(Ask(sources), kDropInQuietMs) << "watched once it is there";
  // A plain file takes the folder's place, so the path exists but is no folder. That differs from
  // the missing Schedules folder above, which is not reported.
  fs::remove_all(store + "/Service");
  std::ofstream(store + "/Service") << "a file where the folder was";
  Ask(sources);  // the host hears the folder go before it asks again
  sources = watch.Sources(store, &problem);
  EXPECT_NE(problem.find(store + "/Service"), std::string::npos) << problem;
}

}  // namespace
}  // namespace service
