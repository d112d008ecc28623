/*
 * Checks the two task indexes and the numbering of new events on small hand-made events. All index
 * records share project P-1, so the schedule ID and event name decide most outcomes.
 */
#include "scheduling/event_index.h"

#include <gtest/gtest.h>

#include "scheduling/event_names.h"
#include "tests/builders.h"

namespace {

using SAMPLESPACE::SEvent;
using testing_support::EventBuilder;

SEvent Record(int scheduleID, const std::string& event, const std::string& message,
              double date = 0) {
  return EventBuilder::Blank()
      .Project("P-1")
      .Schedule(scheduleID)
      .Named(event)
      .Message(message)
      .EventDate(date);
}

TEST(DeadLetterIndex, BlocksTheRequiredDatesOfSampleRequiredLettersOnly) {
  scheduling::DeadLetterIndex index;
  index.Add(
      Record(1, scheduling::kSampleRequired, "\r Date Required: 05/10/26\r Time Required: 9"));
  // Same date text as schedule 1 but another event name, so the look-up for schedule 2 must fail.
  index.Add(Record(2, scheduling::kNotCollected, "\r Date Required: 05/10/26"));
  index.Add(Record(3, scheduling::kSampleRequired, "Date Required: 05/12/26"));
  EXPECT_TRUE(index.HasRequiredDate("P-1", 1, "05/10/26"));
  EXPECT_TRUE(index.HasRequiredDate("P-1", 3, "05/12/26"));
  EXPECT_FALSE(index.HasRequiredDate("P-1", 1, "05/11/26")) << "another date of the task";
  // The stored text stops before the carriage return, so it is shorter than this query and cannot
  // start with it.
  EXPECT_FALSE(index.HasRequiredDate("P-1", 1, "05/10/26\r Time")) << "the date ends the line";
  EXPECT_FALSE(index.HasRequiredDate("P-1", 2, "05/10/26")) << "a finding blocks no date";
  EXPECT_FALSE(index.HasRequiredDate("P-2", 1, "05/10/26"));
}

TEST(QueueIndex, KnowsTasksWithAWaitingSampleRequired) {
  scheduling::QueueIndex index;
  index.Rebuild({Record(1, scheduling::kSampleRequired, ""), Record(2, "Sample Collected", "")});
  EXPECT_TRUE(index.HasRequired("P-1", 1));
  EXPECT_FALSE(index.HasRequired("P-1", 2));
  index.Add(Record(2, scheduling::kSampleRequired, ""));
  EXPECT_TRUE(index.HasRequired("P-1", 2));
  // An empty rebuild must also drop task 1 from the first one.
  index.Rebuild({});
  EXPECT_FALSE(index.HasRequired("P-1", 1));
}

TEST(NextEventID, OneMoreThanTheLast) {
  EXPECT_EQ(scheduling::NextEventID({}), 1);
  SEvent a, b;
  a.EventID = 9;
  b.EventID = 4;
  // The larger 9 comes first and is ignored: the last event has 4, so the next is 5.
  EXPECT_EQ(scheduling::NextEventID({a, b}), 5);
}

}  // namespace
