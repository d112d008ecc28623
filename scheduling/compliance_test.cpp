/*
 * Runs the compliance pass on hand-built tasks at times set by hand and looks at what a finding
 * leaves behind: queued events, the task's status, the notice file, the schedule backup and the
 * log. Check replaces the fixture's tasks and queue, sets the clock and runs one pass; tests that
 * need several tasks, a filled queue or a second pass set these up themselves. Times are day
 * numbers, so X + 3.5 is noon on the third day after X, and the expected dates rest on a day
 * margin of 2.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "datafolder/store_layout.h"
#include "scheduling/messages.h"
#include "scheduling/steps_fixture.h"
#include "stores/schedule_store.h"
#include "stores/store_test_data.h"

namespace {

using platform::EncodeDate;
using SAMPLESPACE::SEvent;
using SAMPLESPACE::STaskStation;
using SAMPLESPACE::TTaskData;
using scheduling::kNotAnalyzed;
using scheduling::kNotCollected;
using scheduling_testing::StepsTest;

const double X = EncodeDate(2026, 5, 10);
const double kSecond = 1.0 / 86400;
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

class Compliance : public StepsTest {
 protected:
  std::vector<SEvent>& Events() { return queue; }

  // Weekly at midnight from X - 7: occurrences X - 7, X, X + 7, ...
  static TTaskData Weekly(const std::string& status = "In Progress") {
    TTaskData task = Recurring(7, "FREQ=WEEKLY", X - 7);
    task.Status = status;
    // One rule for each finding, so a test sees which of the two was chosen.
    task.Notifications = {Rule(kNotCollected), Rule(kNotAnalyzed)};
    return task;
  }

  static STaskStation Collected(double when) {
    STaskStation station;
    station.Type = 1;
    station.StationName = "MW-1";
    station.DateCollected = when;
    return station;
  }

  // One compliance pass over `task` alone, from a fresh queue.
  std::vector<SEvent> Check(const TTaskData& task, double now) {
    // The pass marks the copy in `tasks`, not the caller's task, so a test can check the same task
    // again with its first status.
    tasks = {task};
    Events().clear();
    clock.Set(now);
    CheckCompliance();
    return Events();
  }

  std::string Notices() { return testing_support::ReadAll(paths.NotificationsFile); }
};

TEST_F(Compliance, AnOccurrenceBecomesDueOnlyAfterTheMargin) {
  // An occurrence has to lie before today less the margin. On day X + 2 that limit is X, which
  // leaves X - 7 as the latest; on day X + 3 it is X + 1, which lets X in.
  std::vector<SEvent> day2 = Check(Weekly(), X + 2.5);
  ASSERT_EQ(day2.size(), 1u);
  EXPECT_EQ(day2[0].EventDate, X - 7) << "on day X + 2 the limit is X itself";
  std::vector<SEvent> day3 = Check(Weekly(), X + 3);
  ASSERT_EQ(day3.size(), 1u);
  EXPECT_EQ(day3[0].EventDate, X);
  EXPECT_EQ(day3[0].Event, kNotCollected);
}

TEST_F(Compliance, CollectionCountsWithinTheMarginInclusive) {
  struct Case {
    double collected;
    bool counts;
  };
  const Case cases[] = {
      {X, true}, {X + 2, true}, {X + 2 + kSecond, false}, {X - 2, true}, {X - 2 - kSecond, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::FloatText(c.collected - X));
    TTaskData task = Weekly();
    // Only stations of type 1 carry collections.
    task.Stations = {{0, "MW-1", 1, 2, "Water", X}, Collected(c.collected)};
    // At X + 3.5 the occurrence judged is X, so the offsets in the table are measured from it. A
    // collection that does not count leaves one kNotCollected event.
    std::vector<SEvent> raised = Check(task, X + 3.5);
    // Collected with status "In Progress" raises nothing.
    EXPECT_EQ(raised.size(), c.counts ? 0u : 1u);
  }
}

TEST_F(Compliance, CollectedSamplesWaitingForAnalysis) {
  for (const char* status : {"Sample Collected", "Shipped to Lab", "Received by Lab"}) {
    SCOPED_TRACE(status);
    TTaskData task = Weekly(status);
    // 0.4 of a day after the due time is well inside the margin, so the status alone decides.
    task.Stations = {Collected(X + 0.4)};
    std::vector<SEvent> raised = Check(task, X + 3.5);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].Event, kNotAnalyzed);
    EXPECT_EQ(raised[0].Message.find("\r Date Sample Collected: "), 0u);
    EXPECT_EQ(tasks[0].Status, kNotAnalyzed);
  }
  // "Sample Required" raises nothing here because a collection counts; for a single task the same
  // status means not collected, whatever its stations say.
  for (const char* status : {"In Progress", "Sample Required", "Done"}) {
    TTaskData task = Weekly(status);
    task.Stations = {Collected(X + 0.4)};
    EXPECT_TRUE(Check(task, X + 3.5).empty()) << status;
  }
}

TEST_F(Compliance, ASeriesWithoutAnOccurrenceBeforeTheLimitIsJudgedAtItsStart) {
  TTaskData task = Weekly();
  task.Reoccurrence = "FREQ=DAILY";
  // The series starts at 09:00 on the day before X. On day X the limit is X - 2, which lies before
  // that start, so no occurrence qualifies and the start itself is taken as the due date.
  task.StartDate = X - 1 + 0.375;
  std::vector<SEvent> raised = Check(task, X + 0.5);
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0].EventDate, X - 1 + 0.375);
}

TEST_F(Compliance, SingleTaskIsExaminedFromTheNextDayOn) {
  TTaskData task = Weekly();
  task.Reoccurring = false;
  task.StartDate = X + 10.0 / 24;
  // At 23:00 on the due day Today() is still X, which is not past a start at 10:00; at X + 1 it
  // is. The day margin plays no part for a single task.
  EXPECT_TRUE(Check(task, X + 23.0 / 24).empty());
  std::vector<SEvent> raised = Check(task, X + 1);
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0].Event, kNotCollected);
  EXPECT_EQ(raised[0].EventDate, X + 10.0 / 24);

  struct Case {
    const char* status;
    const char* finding;  // nullptr: nothing
  };
  const Case cases[] = {
      {"In Progress", kNotCollected},     {"Sample Required", kNotCollected},
      {"Sample Collected", kNotAnalyzed}, {"Shipped to Lab", kNotAnalyzed},
      {"Received by Lab", kNotAnalyzed},  {"Complete", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    task.Status = c.status;
    // No tolerance: a collection on the day does not matter here.
    task.Stations = {Collected(X + 10.0 / 24)};
    std::vector<SEvent> found = Check(task, X + 1);
    ASSERT_EQ(found.size(), c.finding ? 1u : 0u);
    if (c.finding) {
      EXPECT_EQ(found[0].Event, c.finding);
    }
  }
}

TEST_F(Compliance, NonCompliantTasksAreNotExamined) {
  // The last text shows that the mark is looked for anywhere in the status, not only in the two
  // findings' own texts.
  for (const char* status : {kNotCollected, kNotAnalyzed, "was Non-compliant before"})
    EXPECT_TRUE(Check(Weekly(status), X + 3.5).empty()) << status;
}

TEST_F(Compliance, EveryPassedRuleOfTheFindingFiresOnce) {
  TTaskData task = Weekly();
  // At X + 3.5 the moments X and X + 1 have passed and X + 5 has not, so two of the three
  // kNotCollected rules fire.
  task.Notifications = {Rule(kNotCollected, "", "Email"), Rule(kNotAnalyzed),
                        Rule(kNotCollected, "1 days", "SMS"),
                        Rule(kNotCollected, "5 days", "Internal")};
  task.Notifications[1].SendToField = true;
  task.Notifications[2].SendToField = true;
  task.Notifications[2].FieldSendMethod = 2;
  // An event already waiting with ID 41: the new ones must stand behind it and go on with 42 and
  // 43.
  Events() = {Queued(41, X + 30)};
  tasks = {task};
  clock.Set(X + 3.5);
  CheckCompliance();

  ASSERT_EQ(Events().size(), 3u);
  const SEvent& first = Events()[1];
  const SEvent& second = Events()[2];
  EXPECT_EQ(first.EventID, 42);
  EXPECT_EQ(second.EventID, 43);
  EXPECT_EQ(first.Method, "Email");
  EXPECT_EQ(second.Method, "SMS");
  EXPECT_EQ(first.NotifyDate, X);
  EXPECT_EQ(second.NotifyDate, X + 1);
  EXPECT_TRUE(second.SendToField);
  EXPECT_EQ(second.FieldSendMethod, 2);
  EXPECT_EQ(first.ProjectID, "P-100");
  EXPECT_EQ(first.ScheduleID, 7);
  EXPECT_EQ(first.TaskName, "Well 7");
  EXPECT_EQ(first.Personnel, "Jane, Doe*12");
  EXPECT_EQ(first.EventDate, X);
  // `task` still has its first status, since the pass changed only the copy in `tasks`.
  scheduling::EventTexts texts = scheduling::NonComplianceTexts(task, kNotCollected, X);
  EXPECT_EQ(first.Message, texts.message);
  EXPECT_EQ(first.ExtendedMsg, texts.extended);
  EXPECT_EQ(tasks[0].Status, kNotCollected);
  const std::string line =
      "\r\n<NonCompliantNotCollected>ScheduleID: 7 ProjectID: P-100</NonCompliantNotCollected>\n";
  // Each event has its own notice, even with the same text, while the declaration stands once at
  // the head of the new file.
  EXPECT_EQ(Notices(), kDeclaration + line + line);

  // The rule whose moment passes later never fires: the task is marked.
  clock.Set(X + 6);
  CheckCompliance();
  EXPECT_EQ(Events().size(), 3u);
  EXPECT_EQ(Notices(), kDeclaration + line + line);
}

TEST_F(Compliance, WaitsForTheRuleMomentAndIgnoresDirectionWords) {
  TTaskData task = Weekly();
  // Only the number and its unit count: read with its direction, this rule would fall on X - 5 and
  // fire at once, but its moment is X + 5.
  task.Notifications = {Rule(kNotCollected, "5 days before")};
  EXPECT_TRUE(Check(task, X + 5).empty()) << "the moment is X + 5, not yet passed";
  EXPECT_EQ(tasks[0].Status, "In Progress");
  EXPECT_EQ(Notices(), "");
  std::vector<SEvent> raised = Check(task, X + 5 + kSecond);
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0].NotifyDate, X + 5);
  EXPECT_EQ(raised[0].EventDate, X);
}

TEST_F(Compliance, AHistoryRecordWithTheDueDateStopsTheFinding) {
  SEvent record = Queued(1, X, kNotCollected);
  history.Add(record);
  EXPECT_TRUE(Check(Weekly(), X + 3.5).empty());
  record.EventDate = X + 0.25;  // a delivery moment, as dispatch writes
  history.Clear();
  history.Add(record);
  // A quarter of a day off is a different due date to HasFinding, so this record does not hold
  // back the finding for X.
  EXPECT_EQ(Check(Weekly(), X + 3.5).size(), 1u);
}

TEST_F(Compliance, NoticeFileKeepsWhatOthersWrote) {
  testing_support::WriteAll(paths.NotificationsFile, kDeclaration + "\r\n<Other>x</Other>\n");
  TTaskData task = Weekly("Received by Lab");
  // The ampersand has to be escaped in the notice, or the file would no longer be well-formed XML.
  task.ProjectID = "P&1";
  task.Stations = {Collected(X)};
  Check(task, X + 3.5);
  EXPECT_EQ(Notices(), kDeclaration +
                           "\r\n<Other>x</Other>\n"
                           "\r\n<NonCompliantNotAnalyzed>ScheduleID: 7 ProjectID: P&amp;1"
                           "</NonCompliantNotAnalyzed>\n");
}

// The finding still stands (event, status); only its notice is missing.
TEST_F(Compliance, ANoticeThatCannotBeWrittenIsLogged) {
  // The open fails with ENOSPC, whose system text the log entry quotes in brackets. Add has queued
  // the event by then, as the notice comes after it.
  faults.Fail(platform::FaultFileSystem::Op::OpenForWriting, ENOSPC, "Notifications.xml");
  TTaskData task = Weekly("Received by Lab");
  task.Stations = {Collected(X)};
  EXPECT_EQ(Check(task, X + 3.5).size(), 1u);
  EXPECT_NE(Log().find("<error> Cannot append to " + paths.NotificationsFile +
                       " (No space left on device)"),
            std::string::npos)
      << Log();
}

TEST_F(Compliance, SkipsUnreadableTimingsAndRulesWithALogEntry) {
  TTaskData task = Weekly();
  task.Notifications = {Rule(kNotCollected, "soon days"), Rule(kNotCollected, "1 days")};
  TTaskData broken = Weekly();
  broken.ScheduleID = 8;
  broken.TaskName = "Well 8";
  // An unreadable recurrence costs the whole task, since it leaves no due date to judge; an
  // unreadable timing costs only its own rule.
  broken.Reoccurrence = "FREQ=SOMETIMES";
  // The broken task goes first, so the event also shows that the pass went on to the next one.
  tasks = {broken, task};
  clock.Set(X + 3.5);
  CheckCompliance();
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].NotifyDate, X + 1);
  const std::string logged = Log();
  EXPECT_NE(
      logged.find("Timing \"soon days\" of the Non-compliant: Sample Not Collected rule of task "
                  "Well 7 (ProjectID P-100, ScheduleID 7) is not a number"),
      std::string::npos)
      << logged;
  EXPECT_NE(logged.find("Recurrence rule of task Well 8"), std::string::npos) << logged;
  EXPECT_EQ(tasks[1].Status, kNotCollected);
  EXPECT_EQ(tasks[0].Status, "In Progress");
}

// A finding is written back, as the task's status, into the backup of the
// schedule last delivered (where the program that writes schedules reads
// it), not into the delivered file; the other tasks keep theirs. Without a
// backup nothing is made.
TEST_F(Compliance, AFindingIsWrittenBackIntoTheScheduleBackup) {
  using testing_support::Entry;
  const std::string backup = datafolder::DropInBackup(paths.ScheduleFile);
  // The folder is there but the backup is not, so a write-back that created the file would show.
  std::filesystem::create_directories(platform::ParentFolder(backup));
  Check(Weekly(), X + 3.5);
  EXPECT_FALSE(testing_support::IsFile(backup));

  testing_support::WriteAll(
      backup, testing_support::EntryFile("schedule", Entry({{"ProjectID", "P-100"},
                                                            {"ScheduleID", "7"},
                                                            {"TaskName", "Well 7"},
                                                            {"Status", "In Progress"}}) +
                                                         Entry({{"ProjectID", "P-100"},
                                                                {"ScheduleID", "8"},
                                                                {"TaskName", "Well 8"},
                                                                {"Status", "In Progress"}})));
  // A single task that is done: nothing to find.
  const TTaskData other = testing_support::TaskBuilder(8).Status("Done").Notify(
      {Rule(kNotCollected), Rule(kNotAnalyzed)});
  // The second task is "Done" in memory but "In Progress" in the backup. Its entry must keep the
  // old text, which shows that only the entry of the task with the finding is rewritten, not every
  // status copied over.
  tasks = {Weekly(), other};
  clock.Set(X + 3.5);
  ASSERT_EQ(CheckCompliance(), 1);

  KOVAXmlParser doc;
  doc.Load(*testing_support::Open(backup));
  const std::vector<TTaskData> written = stores::TasksFromDocument(doc);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].Status, kNotCollected);
  EXPECT_EQ(written[1].Status, "In Progress");
  EXPECT_FALSE(testing_support::IsFile(paths.ScheduleFile));
  EXPECT_TRUE(testing_support::TemporaryFilesIn(platform::ParentFolder(backup)).empty());
  EXPECT_EQ(Log().find("<error>"), std::string::npos) << Log();
}

// The finding stands (its event, the task's status in memory) when the
// backup cannot be rewritten; the failure is logged.
TEST_F(Compliance, AWriteBackThatFailsIsLoggedAndTheFindingStands) {
  const std::string backup = datafolder::DropInBackup(paths.ScheduleFile);
  const std::string delivered = testing_support::EntryFile(
      "schedule", testing_support::Entry(
                      {{"ProjectID", "P-100"}, {"ScheduleID", "7"}, {"Status", "In Progress"}}));
  testing_support::WriteAll(backup, delivered);
  // The rename is what puts the rewritten file in place; when it fails, the backup must still hold
  // its former text in full.
  faults.Fail(platform::FaultFileSystem::Op::Rename, EACCES, "Schedule.xml");
  ASSERT_EQ(Check(Weekly(), X + 3.5).size(), 1u);
  EXPECT_EQ(tasks[0].Status, kNotCollected);
  EXPECT_EQ(testing_support::ReadAll(backup), delivered);
  EXPECT_NE(Log().find("<error> Cannot rewrite " + backup), std::string::npos) << Log();
}

}  // namespace
