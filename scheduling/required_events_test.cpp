/*
 * Exercises the raising of "Sample Required" events: which date a recurring task requires next,
 * when the notification falls, and what keeps a date from being raised again. Tests set the tasks
 * and the clock, run a tick with RaiseRequiredEvents, and then look at the shared queue, history
 * and log. An event left in the queue blocks its task in the next tick, so tests that run several
 * cases empty the queue between them. The later tests add a dead-letter file and check that the
 * block follows its contents.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "datafolder/store_layout.h"
#include "scheduling/delivery_retry.h"
#include "scheduling/messages.h"
#include "scheduling/steps_fixture.h"
#include "stores/queue_file.h"

namespace {

using platform::DateText;
using platform::EncodeDate;
using SAMPLESPACE::SEvent;
using SAMPLESPACE::TTaskData;
using scheduling_testing::StepsTest;

// The "today" of these tests, a Sunday at midnight; dates are counted in days, so X + 1 is the
// next midnight.
const double X = EncodeDate(2026, 5, 10);
// Nine o'clock as a fraction of a day, 0.375; added to a midnight it gives 09:00.
const double kNine = 9.0 / 24;

class RequiredEvents : public StepsTest {
 protected:
  std::vector<SEvent>& Events() { return queue; }
  scheduling::NotificationHistory& History() { return history; }

  // What the dispatcher leaves behind: the event leaves the queue for the history.
  void Deliver() {
    // The history has to take the events before the queue is cleared, or nothing would be left to
    // block their dates.
    for (SEvent& e : Events()) History().Add(e);
    Events().clear();
  }
};

TEST_F(RequiredEvents, FallsBackToTenYearsAfterTheStart) {
  // A yearly series whose ten-year span ended before today.
  const double start = X - 4000 + kNine;
  tasks = {Recurring(1, "FREQ=YEARLY", start, "2 days before")};
  SetNow(X, 15);
  EXPECT_EQ(RaiseRequiredEvents(), 1);
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].EventDate, start + 3650);
  // The timing counts from the fallback date, not from today, so this notification lies in the
  // past as well.
  EXPECT_EQ(Events()[0].NotifyDate, start + 3650 - 2);
  EXPECT_EQ(Events()[0].Message.find("\r Date Required: " + DateText(start + 3650)), 0u);
}

TEST_F(RequiredEvents, TakesTheFirstOccurrenceFromMidnightOn) {
  struct Case {
    const char* rule;
    double start;
    double required;
  };
  const Case cases[] = {
      // Earlier today, before the current time: still the next required date.
      {"RRULE:FREQ=DAILY", X - 10 + kNine, X + kNine},
      {"FREQ=WEEKLY", X - 3 + kNine, X + 4 + kNine},
      {"FREQ=DAILY;UNTIL=20260515T090000", X + 2 + kNine, X + 2 + kNine},
      // The rule's own end lies before today: its UNTIL is the required date.
      {"FREQ=DAILY;UNTIL=20260501", X - 30 + kNine, EncodeDate(2026, 5, 1)},
  };
  // At 15:00 the daily 09:00 occurrence has passed, yet today's date is expected: the search
  // starts at midnight. The weekly series began at X - 3, so its next date is X - 3 + 7 = X + 4.
  SetNow(X, 15);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // An event waiting from the previous case has the same task and would block this one.
    Events().clear();
    tasks = {Recurring(1, c.rule, c.start)};
    RaiseRequiredEvents();
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].EventDate, c.required);
    // These rules are given no timing, so the notification falls on the required date itself.
    EXPECT_EQ(Events()[0].NotifyDate, c.required);
  }
}

TEST_F(RequiredEvents, FillsTheEventFromTaskAndRule) {
  TTaskData task = Recurring(7, "FREQ=DAILY", X - 10 + kNine, "12 hrs before");
  task.Notifications[0].Type = "Email and SMS";
  task.Notifications[0].SendToField = true;
  task.Notifications[0].FieldSendMethod = 2;
  TTaskData single = Recurring(8, "FREQ=DAILY", X - 10 + kNine);
  // Has a matching rule but is not recurring, so nothing may be raised for it.
  single.Reoccurring = false;
  TTaskData otherRules = Recurring(9, "FREQ=DAILY", X - 10 + kNine);
  // Neither rule counts: one names another event, and the other differs from "Sample Required" in
  // case, which the comparison respects.
  otherRules.Notifications = {Rule("Sample Collected"), Rule("sample required")};
  tasks = {single, otherRules, task};
  // Sets the numbering: with ID 41 already in the queue, the raised event has to get 42.
  SEvent waiting = Queued(41, X + 5);
  Events().push_back(waiting);
  SetNow(X, 15);
  EXPECT_EQ(RaiseRequiredEvents(), 1);

  ASSERT_EQ(Events().size(), 2u);
  const SEvent& e = Events()[1];
  EXPECT_EQ(e.ProjectID, "P-100");
  EXPECT_EQ(e.ScheduleID, 7);
  EXPECT_EQ(e.TaskName, "Well 7");
  EXPECT_EQ(e.EventID, 42);
  EXPECT_EQ(e.Event, "Sample Required");
  EXPECT_EQ(e.EventDate, X + kNine);
  // "12 hrs before" is half a day, so a date of 09:00 today is notified at 21:00 yesterday.
  EXPECT_EQ(e.NotifyDate, X + kNine - 0.5);
  EXPECT_EQ(e.Method, "Email and SMS");
  EXPECT_EQ(e.Personnel, "Jane, Doe*12");
  EXPECT_TRUE(e.SendToField);
  EXPECT_EQ(e.FieldSendMethod, 2);
  EXPECT_EQ(e.Result, "");
  // The texts are built again from the same task and date, so this checks that they are passed on
  // whole, not how they are worded.
  scheduling::EventTexts texts = scheduling::RequiredTexts(task, X + kNine);
  EXPECT_EQ(e.Message, texts.message);
  EXPECT_EQ(e.ExtendedMsg, texts.extended);
}

TEST_F(RequiredEvents, RaisesEachRequiredDateOnce) {
  TTaskData task = Recurring(7, "FREQ=DAILY", X - 10 + kNine, "2 days before");
  // A second rule of the same task with a later notification. Rules are taken in order, so the
  // first one's "2 days before" decides.
  task.Notifications.push_back(Rule(scheduling::kSampleRequired, "1 days before"));
  tasks = {task};
  SetNow(X, 8);
  RaiseRequiredEvents();
  ASSERT_EQ(Events().size(), 1u) << "the second rule finds the first one's event";
  EXPECT_EQ(Events()[0].NotifyDate, X + kNine - 2);

  RaiseRequiredEvents();
  EXPECT_EQ(Events().size(), 1u) << "the waiting event blocks the task";

  // From here the queue is empty and only the history record can block the date.
  Deliver();
  RaiseRequiredEvents();
  EXPECT_TRUE(Events().empty()) << "the history record names the same date";

  // A day later the required date is X + 1 at 09:00; its text differs from the one in the history,
  // so it is raised.
  SetNow(X + 1, 8);
  RaiseRequiredEvents();
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].EventDate, X + 1 + kNine);
}

TEST_F(RequiredEvents, QueueCheckIsPerTaskAndEvent) {
  struct Case {
    const char* what;
    std::string projectID;
    int scheduleID;
    std::string event;
    bool blocks;
  };
  const Case cases[] = {
      {"same task", "P-100", 7, "Sample Required", true},
      {"other schedule", "P-100", 8, "Sample Required", false},
      {"other project", "P-101", 7, "Sample Required", false},
      {"other event", "P-100", 7, "Sample Collected", false},
  };
  tasks = {Recurring(7, "FREQ=DAILY", X - 10 + kNine)};
  SetNow(X, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Its date is far from the one the task would raise, but the queue check asks only for project
    // and schedule: a waiting "Sample Required" event blocks whatever date it has.
    SEvent waiting = Queued(3, X + 30, c.event);
    waiting.ProjectID = c.projectID;
    waiting.ScheduleID = c.scheduleID;
    Events() = {waiting};
    RaiseRequiredEvents();
    // A blocked task leaves the waiting event alone in the queue; otherwise the raised one joins
    // it.
    EXPECT_EQ(Events().size(), c.blocks ? 1u : 2u);
  }
}

TEST_F(RequiredEvents, HistoryCheckLooksForTheDateText) {
  // Made from midnight while the task is due at 09:00: the match is on the day, without the time.
  const std::string today = DateText(X);
  struct Case {
    const char* what;
    int scheduleID;
    std::string event;
    std::string message;
    bool blocks;
  };
  // The label and the date must stand together in the message, but what follows them does not
  // matter, so even a digit right after the date still blocks.
  const Case cases[] = {
      {"same date", 7, "Sample Required", "\r Date Required: " + today + "\r Priority: High", true},
      {"date at the end", 7, "Sample Required", "\r Date Required: " + today, true},
      {"date text followed by more", 7, "Sample Required", "Date Required: " + today + "7", true},
      {"another date", 7, "Sample Required", "\r Date Required: " + DateText(X - 1), false},
      {"another schedule", 8, "Sample Required", "\r Date Required: " + today, false},
      {"another event", 7, "Sample Collected", "\r Date Required: " + today, false},
      {"no label", 7, "Sample Required", "\r " + today, false},
  };
  tasks = {Recurring(7, "FREQ=DAILY", X - 10 + kNine)};
  SetNow(X, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SEvent record = Queued(1, X - 1, c.event);
    record.ScheduleID = c.scheduleID;
    record.Message = c.message;
    // A matching record left from an earlier case would block all the later ones.
    History().Clear();
    History().Add(record);
    // The queue is emptied too, so that only the history decides.
    Events().clear();
    RaiseRequiredEvents();
    EXPECT_EQ(Events().size(), c.blocks ? 0u : 1u);
  }
}

TEST_F(RequiredEvents, MovesTheRequiredDateByTheTiming) {
  struct Case {
    const char* timing;
    double offset;
  };
  // Hours count as parts of a day: "6 hrs 1 days after" is 0.25 + 1 = 1.25. Without "before" or
  // "after" the date moves forward, and an empty timing leaves it in place.
  const Case cases[] = {
      {"2 days before", -2}, {"12 hrs before", -0.5}, {"6 hrs 1 days after", 1.25}, {"", 0},
      {"3 days after", 3},   {"3 days", 3},
  };
  // Each case gets a task of its own, because a task can have only one waiting event. Events are
  // raised in task order, so Events()[i] belongs to cases[i].
  int id = 0;
  for (const Case& c : cases)
    tasks.push_back(Recurring(++id, "FREQ=DAILY", X - 10 + kNine, c.timing));
  SetNow(X, 8);
  RaiseRequiredEvents();
  ASSERT_EQ(Events().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_DOUBLE_EQ(Events()[i].NotifyDate, X + kNine + cases[i].offset) << cases[i].timing;
}

TEST_F(RequiredEvents, SkipsUnreadableRulesAndTimingsWithALogEntry) {
  // Task 1 fails on its recurrence rule, tasks 2 and 3 on their timings; task 4 shows that the
  // tick goes on after them. Days before hours is not accepted, while "6 hrs 1 days after" is.
  tasks = {Recurring(1, "every second Tuesday", X - 10),
           Recurring(2, "FREQ=DAILY", X - 10 + kNine, "two days before"),
           Recurring(3, "FREQ=DAILY", X - 10 + kNine, "1 days 6 hrs after"),
           Recurring(4, "FREQ=DAILY", X - 10 + kNine, "1 days before")};
  SetNow(X, 8);
  RaiseRequiredEvents();
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].ScheduleID, 4);
  // The whole log is kept, so the comparison after the second tick would show any added entry.
  const std::string logged = Log();
  EXPECT_NE(logged.find("<error> Recurrence rule of task Well 1 (ProjectID P-100, ScheduleID 1) "
                        "cannot be read"),
            std::string::npos)
      << logged;
  EXPECT_NE(logged.find("Timing \"two days before\" of the Sample Required rule of task Well 2 "
                        "(ProjectID P-100, ScheduleID 2) is not a number; the rule is skipped"),
            std::string::npos)
      << logged;
  EXPECT_NE(logged.find("Timing \"1 days 6 hrs after\""), std::string::npos);

  // Every later tick skips them again, without a new entry.
  RaiseRequiredEvents();
  EXPECT_EQ(Log(), logged);
}

// A rule no date can match would keep libical searching for seconds within
// a tick (the hourly one below for 13 s): it is skipped as unreadable, with
// one entry however many ticks and days follow, and compliance skips it too.
TEST_F(RequiredEvents, SkipsRulesThatCanNeverOccurWithOneLogEntry) {
  // February has no 30th day, so no date can pass both parts.
  tasks = {Recurring(1, "FREQ=HOURLY;BYMONTH=2;BYMONTHDAY=30", X - 10 + kNine),
           Recurring(2, "FREQ=DAILY", X - 10 + kNine)};
  std::string logged;
  // The same day twice and then the next: neither a repeated tick nor a new date may add an entry.
  for (double day : {X, X, X + 1}) {
    SetNow(day, 8);
    // The event of task 2 is dropped without going to the history, so the same date can be raised
    // again on the second pass.
    Events().clear();
    RaiseRequiredEvents();
    CheckCompliance();
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].ScheduleID, 2);
    // Filled on the first pass only; the later passes are compared with it.
    if (logged.empty()) logged = Log();
    EXPECT_EQ(Log(), logged);
  }
  EXPECT_NE(logged.find("<error> Recurrence rule of task Well 1 (ProjectID P-100, ScheduleID 1) "
                        "cannot be read: it can never occur: no date passes its BYMONTH, "
                        "BYMONTHDAY, BYYEARDAY and BYDAY parts"),
            std::string::npos)
      << logged;
  // The compliance check ran three times and left the status of the task with the unusable rule
  // alone.
  EXPECT_EQ(tasks[0].Status, "In Progress");
}

// A "Sample Required" event given up on (in the dead-letter file) keeps
// its required date from being raised again, as its history record would,
// while nothing is written to the history.
class DeadLetterBlock : public RequiredEvents {
 protected:
  // Both tasks have the same dates, so a difference between them can only come from the
  // dead-letter file. The series began at X - 3, and a week later is X + 4.
  DeadLetterBlock() {
    // Weekly from a Thursday: the next required date is X + 4.
    tasks = {Recurring(7, "FREQ=WEEKLY", X - 3 + kNine),
             Recurring(8, "FREQ=WEEKLY", X - 3 + kNine)};
    SetNow(X, 8);
  }

  std::string LetterFile() const { return datafolder::DeadLetterFile(store); }

  // The events of this tick's raising, as dead letters would keep them.
  std::vector<SEvent> Raised() {
    // Cleared before, so that no waiting event blocks, and again after, so that the next call
    // starts empty. As the events never reach the history, the dead-letter file is all that can
    // hold a date back.
    Events().clear();
    RaiseRequiredEvents();
    std::vector<SEvent> raised = Events();
    Events().clear();
    return raised;
  }
  std::vector<int> RaisedTasks() {
    std::vector<int> ids;
    for (const SEvent& e : Raised()) ids.push_back(e.ScheduleID);
    return ids;
  }

  // Writes the events as queue records after an XML declaration; the letters are copied because
  // the recipient is set on each.
  static std::string LetterText(const std::vector<SEvent>& letters) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    for (SEvent letter : letters) {
      letter.Personnel = "Jane, Doe*12";
      text += stores::QueueEventText(letter);
    }
    return text;
  }
};

TEST_F(DeadLetterBlock, TheFileAtStartBlocksItsDatesAlone) {
  const std::vector<SEvent> raised = Raised();
  ASSERT_EQ(raised.size(), 2u);
  // Written before Restart, so the first tick afterwards already finds the file.
  testing_support::WriteAll(LetterFile(), LetterText({raised[0]}));
  Restart();
  tasks = {Recurring(7, "FREQ=WEEKLY", X - 3 + kNine), Recurring(8, "FREQ=WEEKLY", X - 3 + kNine)};
  EXPECT_EQ(RaisedTasks(), std::vector<int>{8}) << "task 7's date is blocked, task 8's is not";
  EXPECT_TRUE(History().empty());
  // Blocking works on memory alone: the history file must not gain a record for the blocked date.
  EXPECT_EQ(testing_support::ReadAll(store + "/Service/Notification_History.xml").find("<History>"),
            std::string::npos);

  // The next required date of the same task is not blocked.
  SetNow(X + 5, 8);
  const std::vector<SEvent> next = Raised();
  ASSERT_EQ(next.size(), 2u);
  EXPECT_EQ(next[0].ScheduleID, 7);
  // From X + 5 the next weekly date is X + 4 + 7 = X + 11. The letter names only X + 4, so task 7
  // is raised along with task 8.
  EXPECT_EQ(next[0].EventDate, X + 11 + kNine);
}

// An operator takes a record out, or a requeue rewrites the file: the next
// tick reads it again and raises what is no longer blocked.
TEST_F(DeadLetterBlock, TakingTheRecordOutLiftsTheBlock) {
  const std::vector<SEvent> raised = Raised();
  ASSERT_EQ(raised.size(), 2u);
  testing_support::WriteAll(LetterFile(), LetterText(raised));
  EXPECT_EQ(RaisedTasks(), std::vector<int>{});
  // Size and identity are the same as at the last tick, so the file is not read again and the
  // blocks in memory must last.
  EXPECT_EQ(RaisedTasks(), std::vector<int>{}) << "an unchanged file keeps blocking";

  // Rewritten in place without task 8's record: another size.
  testing_support::WriteAll(LetterFile(), LetterText({raised[0]}));
  // The smaller size alone has to bring about a new read, which drops the block of task 8.
  EXPECT_EQ(RaisedTasks(), std::vector<int>{8});

  // Replaced by a file of the same size naming another date of task 7.
  SEvent moved = raised[0];
  const std::string date = DateText(X + 4 + kNine), other = DateText(X + 11 + kNine);
  // Were the lengths to differ, the size would give the change away and the identity of the file
  // would go untested.
  ASSERT_EQ(date.size(), other.size());
  moved.Message.replace(moved.Message.find(date), date.size(), other);
  const std::string replacement = LetterFile() + ".new";
  testing_support::WriteAll(replacement, LetterText({moved}));
  ASSERT_EQ(testing_support::ReadAll(replacement).size(),
            testing_support::ReadAll(LetterFile()).size());
  // The new file exists beside the old one until the rename, so the two cannot share an identity;
  // that is the only difference the tick can see here.
  ASSERT_EQ(std::rename(replacement.c_str(), LetterFile().c_str()), 0);
  // Task 7 is free because its letter now names X + 11 and not X + 4; task 8 has no letter in the
  // file.
  EXPECT_EQ(RaisedTasks(), (std::vector<int>{7, 8}));

  // The file gone: nothing is blocked.
  testing_support::WriteAll(LetterFile(), LetterText(raised));
  EXPECT_EQ(RaisedTasks(), std::vector<int>{});
  // A missing file counts as a version of its own with no letters, unlike one that cannot be
  // opened, which would leave the blocks standing.
  ASSERT_EQ(std::remove(LetterFile().c_str()), 0);
  EXPECT_EQ(RaisedTasks(), (std::vector<int>{7, 8}));
}

TEST_F(DeadLetterBlock, ARecordThatCannotBeReadIsSkippedAndLoggedOnce) {
  const std::vector<SEvent> raised = Raised();
  ASSERT_EQ(raised.size(), 2u);
  std::string text = LetterText(raised);
  const size_t bad = text.find("<ScheduleID>7");
  // Both strings are 13 characters long, so only the number is spoiled and the byte positions of
  // the records stay the same.
  text.replace(bad, 13, "<ScheduleID>#");
  testing_support::WriteAll(LetterFile(), text);
  // Task 7 is raised because its spoiled record no longer blocks; the record after it is still
  // read.
  EXPECT_EQ(RaisedTasks(), std::vector<int>{7}) << "task 8's record still blocks";
  const std::string logged = Log();
  const std::string entry = "<error> Records of " + LetterFile() + " cannot be read (bytes ";
  EXPECT_NE(logged.find(entry), std::string::npos) << logged;
  EXPECT_EQ(testing_support::ReadAll(LetterFile()), text) << "the file is left as it is";
  RaisedTasks();
  EXPECT_EQ(Log(), logged);

  // A letter added after it: read again, the bad record is not logged again.
  SEvent later = raised[0];
  // No task has schedule 9, so the added letter changes the size of the file and forces a new read
  // without changing what is raised.
  later.ScheduleID = 9;
  testing_support::WriteAll(LetterFile(), text + stores::QueueEventText(later));
  EXPECT_EQ(RaisedTasks(), std::vector<int>{7});
  // The spoiled record still covers the same bytes, so the problem is reported with the same text
  // under the same key and adds no entry.
  EXPECT_EQ(Log(), logged);
}

}  // namespace
