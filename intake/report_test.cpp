#include "intake/report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "platform/fault_file_system.h"
#include "tests/builders.h"
#include "tests/test_support.h"

namespace {

using platform::Durability;
using testing_support::ReadAll;
using testing_support::WriteAll;

SAMPLESPACE::SEvent Event(const std::string& name) {
  return testing_support::EventBuilder::Blank().Named(name);
}

// The intake's context on a temporary folder, with a queue mirror that
// records how it was asked to write and can be made to fail.
class ReportTest : public ::testing::Test {
 protected:
  ReportTest() : disk(dir.path()), faults(disk), log(faults, clock) {
    WriteAll(existing, "old");
    queue.push_back(Event("queued before"));
  }

  intake::Context Context() {
    return {
        prefs, paths, clock, faults, log, progress, tasks, queue, [this](Durability durability) {
          mirrorWrites.push_back(durability);
          return mirrorWorks;
        }};
  }

  // One report that appends to an existing and a new file and queues one
  // event in between.
  void HandleOne(intake::Report& report) {
    report.Append(existing, "<a/>", datafolder::NewFile::kBare);
    report.Queue(Event("raised"));
    report.Append(fresh, "<b/>", datafolder::NewFile::kBare);
  }

  testing_support::TempDir dir;
  const std::string existing = dir / "SampleHistory.xml";
  const std::string fresh = dir / "LabHistory.xml";
  testing_support::FakeClock clock;
  testing_support::DiskFiles disk;
  platform::FaultFileSystem faults;
  datafolder::ServiceLog log;
  config::SPrefs prefs;
  datafolder::StorePaths paths;
  platform::Progress progress;
  std::vector<SAMPLESPACE::TTaskData> tasks;
  std::vector<SAMPLESPACE::SEvent> queue;
  std::vector<Durability> mirrorWrites;
  bool mirrorWorks = true;
};

TEST_F(ReportTest, AKeptReportKeepsItsWritesAndQueuesWithTheRestOfIt) {
  const intake::Context ctx = Context();
  intake::Outcome outcome;
  intake::Report report(ctx, outcome);
  EXPECT_TRUE(intake::HandleReport(report, [&] { HandleOne(report); }));
  EXPECT_EQ(ReadAll(existing), "old<a/>");
  EXPECT_TRUE(testing_support::IsFile(fresh));
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[1].Event, "raised");
  // The mirror goes on disk with the report's other files, not alone.
  EXPECT_EQ(mirrorWrites, std::vector<Durability>{Durability::Later});
  EXPECT_EQ(outcome.eventsRaised, 1);
}

// Whichever store write fails, the report is taken back whole: every file
// it appended to as it was, a file it created gone, the queue as it was
// and its mirror rewritten at once.
TEST_F(ReportTest, AFailedStoreWriteTakesTheReportBackWhole) {
  const struct {
    const char* name;
    bool mirrorWorks;
    const char* failingFile;  // fails to open for writing; empty: none
  } cases[] = {
      {"queue mirror", false, ""},
      {"history append", true, "LabHistory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(existing, "old");
    std::filesystem::remove(fresh);
    queue.resize(1);
    mirrorWrites.clear();
    mirrorWorks = c.mirrorWorks;
    faults.Heal();
    if (*c.failingFile)
      faults.Fail(platform::FaultFileSystem::Op::OpenForWriting, EIO, c.failingFile);

    const intake::Context ctx = Context();
    intake::Outcome outcome;
    intake::Report report(ctx, outcome);
    EXPECT_FALSE(intake::HandleReport(report, [&] { HandleOne(report); }));
    EXPECT_EQ(ReadAll(existing), "old");
    EXPECT_FALSE(testing_support::IsFile(fresh));
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].Event, "queued before");
    EXPECT_EQ(mirrorWrites, (std::vector<Durability>{Durability::Later, Durability::Now}));
  }
}

TEST_F(ReportTest, AFailureThatEscapesTheHandlingTakesTheReportBackAndGoesOn) {
  const intake::Context ctx = Context();
  intake::Outcome outcome;
  intake::Report report(ctx, outcome);
  EXPECT_THROW(intake::HandleReport(report,
                                    [&] {
                                      HandleOne(report);
                                      throw std::runtime_error("handler broke");
                                    }),
               std::runtime_error);
  EXPECT_EQ(ReadAll(existing), "old");
  EXPECT_FALSE(testing_support::IsFile(fresh));
  EXPECT_EQ(queue.size(), 1u);
}

}  // namespace
