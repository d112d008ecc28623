/*
 * Tests the in-memory history in two ways: small hand-made cases for counting, clearing and
 * matching, and a comparison with plain scans over full records. The Reference functions state the
 * rules directly on a vector of events. The last test feeds the same generated records to that
 * vector and to the history, then asks both the same questions, so a difference points at the
 * compact form.
 */
#include "scheduling/notification_history.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "scheduling/event_names.h"
#include "tests/builders.h"

namespace {

using SAMPLESPACE::SEvent;
using scheduling::kNotAnalyzed;
using scheduling::kNotCollected;
using scheduling::kSampleRequired;
using testing_support::EventBuilder;

// The defaults let each test name only the fields it checks; date and EventID are 0 unless given.
SEvent Record(const std::string& project, int scheduleID, const std::string& event,
              const std::string& message, double date = 0, int eventID = 0) {
  return EventBuilder::Blank()
      .Project(project)
      .Schedule(scheduleID)
      .Named(event)
      .Message(message)
      .EventDate(date)
      .Id(eventID);
}

// The rules as they read over the full records.
bool ReferenceHasRequiredDate(const std::vector<SEvent>& records, const std::string& project,
                              int scheduleID, const std::string& dateText) {
  // Searches for prefix and date as one string anywhere in the message, so an empty date text
  // matches any message that holds the prefix.
  for (const SEvent& r : records)
    if (r.ProjectID == project && r.ScheduleID == scheduleID && r.Event == kSampleRequired &&
        r.Message.find(std::string(scheduling::kDateRequired) + dateText) != std::string::npos)
      return true;
  return false;
}

bool ReferenceHasFinding(const std::vector<SEvent>& records, const std::string& project,
                         int scheduleID, const std::string& finding, double date) {
  // Dates are compared for exact equality, as HasFinding does. This scan would accept any event
  // name, while the history knows two findings, so only those two are asked for below.
  for (const SEvent& r : records)
    if (r.ProjectID == project && r.ScheduleID == scheduleID && r.Event == finding &&
        r.EventDate == date)
      return true;
  return false;
}

TEST(NotificationHistory, CountsRecordsAndKnowsTheLastEventID) {
  scheduling::NotificationHistory history;
  EXPECT_TRUE(history.empty());
  EXPECT_EQ(history.LastEventID(), 0);
  // An event the history keeps no entry for, which must still count as a record and set the last
  // EventID.
  history.Add(Record("P-1", 1, "Sample Collected", "", 0, 7));
  history.Add(Record("P-1", 1, kSampleRequired, "Date Required: A", 0, 3));
  EXPECT_EQ(history.size(), 2u);
  EXPECT_EQ(history.LastEventID(), 3) << "the newest record's, not the highest";
  history.Clear();
  EXPECT_TRUE(history.empty());
  EXPECT_EQ(history.LastEventID(), 0);
  // Checks that the task entries went too, not just the count and the last EventID.
  EXPECT_FALSE(history.HasRequiredDate("P-1", 1, "A"));
}

TEST(NotificationHistory, AnswersForTheTaskItWasAskedAbout) {
  scheduling::NotificationHistory history;
  history.Add(Record("P-1", 1, kSampleRequired, "\r Date Required: 05/10/26\r Priority: High"));
  // One message naming two dates, both of which must be found. The words after the first date also
  // take part in the match, as the "05/11/26 Date" question shows.
  history.Add(
      Record("P-1", 1, kSampleRequired, "x Date Required: 05/11/26 Date Required: 05/12/26"));
  // The message holds a required date although the event is a finding: Add must go by the event
  // name and leave the message unread.
  history.Add(Record("P-1", 2, kNotCollected, "Date Required: 05/13/26", 46000.25));
  EXPECT_TRUE(history.HasRequiredDate("P-1", 1, "05/10/26"));
  EXPECT_TRUE(history.HasRequiredDate("P-1", 1, "05/11/26 Date"));
  EXPECT_TRUE(history.HasRequiredDate("P-1", 1, "05/12/26"));
  EXPECT_TRUE(history.HasRequiredDate("P-1", 1, "05/12/2")) << "contains, not equals";
  EXPECT_FALSE(history.HasRequiredDate("P-1", 1, "05/10/26\r Priority"))
      << "the date ends the line";
  EXPECT_FALSE(history.HasRequiredDate("P-1", 2, "05/13/26")) << "a finding names no date";
  EXPECT_FALSE(history.HasRequiredDate("P-2", 1, "05/10/26"));
  EXPECT_TRUE(history.HasFinding("P-1", 2, kNotCollected, 46000.25));
  EXPECT_FALSE(history.HasFinding("P-1", 2, kNotAnalyzed, 46000.25));
  // 46000 is the same day as 46000.25 but six hours earlier, and only the exact value counts.
  EXPECT_FALSE(history.HasFinding("P-1", 2, kNotCollected, 46000));
  EXPECT_FALSE(history.HasFinding("P-1", 1, kNotCollected, 46000.25));
}

// Many records of a few tasks, every kind of event and message, and every
// question the scheduling steps ask: the compact form answers as the rules
// do over the full records.
TEST(NotificationHistory, AnswersAsTheRulesDoOverTheFullRecords) {
  const std::vector<std::string> projects = {"P-1", "P-2", "P&3"};
  const std::vector<std::string> events = {kSampleRequired, kNotCollected, kNotAnalyzed,
                                           "Sample Collected", "Received by Lab"};
  // The empty entry serves twice: in a message it leaves a prefix with no date behind it, and as a
  // question it asks whether the task has any required date at all.
  const std::vector<std::string> dates = {"05/10/26", "05/10/2026", "5/1/26", "10 May 2026", ""};
  const std::vector<double> eventDates = {46000, 46000.25, 46001, 46007.5};
  // The seed is fixed so that a failing sequence comes back on the next run.
  std::mt19937 random(20261218);
  // Returns a copy, so picking from a temporary list is fine. The list must not be empty, or the
  // remainder divides by zero.
  auto pick = [&](const auto& list) { return list[random() % list.size()]; };

  std::vector<SEvent> records;
  scheduling::NotificationHistory history;
  // 400 records over three projects and three schedules make at most nine tasks, about 44 records
  // each, so the chains grow long and hold many repeated dates.
  for (int i = 0; i < 400; ++i) {
    std::string message;
    // Joins zero to three parts, some of which form the prefix only together: "Date Required:"
    // with an empty date, then " Time Required: 9:00", reads "Date Required: Time Required: 9:00".
    for (int part = static_cast<int>(random() % 4); part > 0; --part)
      message += pick(std::vector<std::string>{"\r Date Required: ", "Date Required:", "\r ",
                                               " Time Required: 9:00", "Date Required: "}) +
                 pick(dates);
    // The loop index serves as EventID, so the newest record's is 399. Schedules run from 1 to 3.
    records.push_back(Record(pick(projects), static_cast<int>(1 + random() % 3), pick(events),
                             message, pick(eventDates), i));
    history.Add(records.back());
  }
  EXPECT_EQ(history.size(), records.size());
  EXPECT_EQ(history.LastEventID(), records.back().EventID);
  // Schedule 0 is asked about but never recorded, which covers a known project with an unknown
  // schedule.
  for (const std::string& project : projects)
    for (int scheduleID = 0; scheduleID <= 3; ++scheduleID) {
      for (const std::string& date : dates) {
        SCOPED_TRACE(project + " " + std::to_string(scheduleID) + " '" + date + "'");
        EXPECT_EQ(history.HasRequiredDate(project, scheduleID, date),
                  ReferenceHasRequiredDate(records, project, scheduleID, date));
        // Asks for text beyond the date itself, which matches where a part starting with " Time"
        // directly follows that date.
        EXPECT_EQ(history.HasRequiredDate(project, scheduleID, date + " Time"),
                  ReferenceHasRequiredDate(records, project, scheduleID, date + " Time"));
      }
      // Each finding is asked for with each event date, so a mix-up of the two findings on one
      // date would show.
      for (const std::string& finding : {std::string(kNotCollected), std::string(kNotAnalyzed)})
        for (double date : eventDates)
          EXPECT_EQ(history.HasFinding(project, scheduleID, finding, date),
                    ReferenceHasFinding(records, project, scheduleID, finding, date))
              << project << " " << scheduleID << " " << finding << " " << date;
    }
}

}  // namespace
