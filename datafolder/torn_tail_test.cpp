#include "datafolder/torn_tail.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/datetime.h"
#include "tests/test_support.h"

namespace {

using testing_support::ReadAll;
using testing_support::TempDir;
using testing_support::WriteAll;

constexpr size_t npos = std::string::npos;
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// The children's lines begin with a tab and the last line with "</", so only the first line counts
// as a record start. The line break inside Message must not be taken for one either.
const std::string kHistory =
    "\r\n<History>\n\r\n\t<HistoryID>1</HistoryID>\n\r\n\t<Message>a &lt;b&gt;\r\nc</Message>\n"
    "\r\n</History>\n";
const std::string kNotice = "\r\n<SampleDisposed>Project ID: P1\r\nLab: X</SampleDisposed>\n";

struct TailCase {
  const char* name;
  std::string text;
  // The expected offset, or npos when nothing is torn.
  size_t tornAt;
};

TEST(TornTail, FindsWhereTheTornRecordStarts) {
  const std::string two = kDecl + kHistory + kHistory;
  const TailCase cases[] = {
      {"declaration only", kDecl, npos},
      {"empty", "", npos},
      {"complete records", two, npos},
      {"one-line records", kDecl + kNotice + kNotice, npos},
      {"blanks after the last record", two + "\r\n", npos},
      {"cut inside a child", two + kHistory.substr(0, 30), two.size()},
      {"cut inside the closing tag", two + kHistory.substr(0, kHistory.size() - 4), two.size()},
      {"cut before the final line feed", two + kHistory.substr(0, kHistory.size() - 1), npos},
      {"only the opening bracket", two + "\r\n<", two.size()},
      {"cut one-line record", kDecl + kNotice + kNotice.substr(0, 20),
       kDecl.size() + kNotice.size()},
      {"first record cut", kDecl + kHistory.substr(0, 15), kDecl.size()},
      {"garbage after a record", two + "xyz", two.size()},
      {"no declaration", kHistory + kHistory.substr(0, 12), kHistory.size()},
  };
  for (const TailCase& c : cases) EXPECT_EQ(datafolder::TornTailStart(c.text), c.tornAt) << c.name;
}

class RepairTest : public ::testing::Test {
 protected:
  platform::FileSystem& Files() { return files_; }
  TempDir dir;
  testing_support::DiskFiles files_{dir.path()};
  std::string file = dir / "Service/Notification_History.xml";
  double now = platform::EncodeDateTime(2026, 3, 4, 5, 6, 7);
};

TEST_F(RepairTest, CutsTheTornRecordAndKeepsItsBytes) {
  const std::string sound = kDecl + kHistory + kHistory;
  // These 40 bytes end just after the HistoryID line: the child is closed but History is not, so
  // the depth is still 1 and the record is torn.
  const std::string torn = kHistory.substr(0, 40);
  WriteAll(file, sound + torn);
  std::string keptIn;
  std::string done = datafolder::RepairTornTail(Files(), file, now, &keptIn);
  EXPECT_EQ(ReadAll(file), sound);
  const std::string bad = file + ".bad-20260304-050607";
  EXPECT_EQ(keptIn, bad);
  EXPECT_EQ(ReadAll(bad), torn);
  EXPECT_NE(done.find(file + " ended in a torn record (40 bytes)"), npos) << done;
  EXPECT_NE(done.find(bad), npos) << done;

  // Sound now: nothing more to do.
  EXPECT_EQ(datafolder::RepairTornTail(Files(), file, now), "");
  // A second tear in the same second keeps its bytes beside the first.
  WriteAll(file, sound + "\r\n<His");
  datafolder::RepairTornTail(Files(), file, now);
  EXPECT_EQ(ReadAll(bad + "-2"), "\r\n<His");
  EXPECT_EQ(ReadAll(bad), torn);
}

TEST_F(RepairTest, LeavesSoundAndMissingFilesAlone) {
  WriteAll(file, kDecl + kHistory);
  EXPECT_EQ(datafolder::RepairTornTail(Files(), file, now), "");
  EXPECT_EQ(ReadAll(file), kDecl + kHistory);
  EXPECT_EQ(datafolder::RepairTornTail(Files(), dir / "missing.xml", now), "");
  EXPECT_EQ(datafolder::RepairTornTail(Files(), "", now), "");
  size_t files = 0;
  for (auto& entry : std::filesystem::directory_iterator(dir / "Service"))
    files += !entry.is_directory();
  EXPECT_EQ(files, 1u);
}

// The file is read from its end; a record longer than the first look back
// is still found whole.
TEST_F(RepairTest, ReadsFurtherBackForALongRecord) {
  std::string many = kDecl;
  for (int i = 0; i < 2000; ++i) many += kHistory;
  // Looks back of 65536 and 262144 bytes both begin inside this value and find no record start.
  // The next, 1048576, exceeds the file's roughly 480000 bytes, so it is read from the beginning.
  const std::string longValue(300000, 'x');
  const std::string longRecord = "\r\n<History>\n\r\n\t<Message>" + longValue + "</Message>\n";
  WriteAll(file, many + longRecord);  // its closing tag never made it
  datafolder::RepairTornTail(Files(), file, now);
  EXPECT_EQ(ReadAll(file), many);

  // The closing tag is no record start, so the search must go back just as far before it finds the
  // record complete.
  WriteAll(file, many + longRecord + "\r\n</History>\n");
  EXPECT_EQ(datafolder::RepairTornTail(Files(), file, now), "");
}

// At start every record file is looked at; each repair is named once in
// the log and its cut-off bytes noted as set aside, a sound file not at all.
TEST_F(RepairTest, EachRepairOfTheStartIsLoggedOnceAndItsBytesSetAside) {
  testing_support::FakeClock clock(now);
  datafolder::ServiceLog log(Files(), clock);
  log.SetFile(dir / "log.xml");
  const std::string sound = dir / "Service/Lab_History.xml";
  WriteAll(sound, kDecl + kHistory);
  WriteAll(file, kDecl + kHistory + kHistory.substr(0, 40));
  datafolder::RepairTornTails(Files(), log, {sound, file, dir / "missing.xml"}, now);
  datafolder::RepairTornTails(Files(), log, {sound, file}, now);
  EXPECT_EQ(ReadAll(file), kDecl + kHistory);
  EXPECT_EQ(log.Problems().size(), 1u);
  EXPECT_EQ(log.Problems().count("torn-tail:" + file), 1u);
  const auto setAside = log.TakeSetAside();
  ASSERT_EQ(setAside.size(), 1u);
  EXPECT_EQ(setAside.begin()->first, file + ".bad-20260304-050607");
  EXPECT_EQ(testing_support::Count(ReadAll(dir / "log.xml"), "torn record"), 1);
}

}  // namespace
