/*
 * Runs a table of steps and counts through ProgressLine and compares each line whole, covering
 * phrases, listed phases, counted steps and bare names.
 */
#include "service/progress_line.h"

#include <gtest/gtest.h>

namespace {

// "mail 3 of 120" comes with count 3 to show that a phrase does not get its number a second time.
TEST(ProgressLine, TheWorkIsToldInWords) {
  struct Case {
    const char* step;
    std::int64_t count;
    const char* shown;
  } cases[] = {
      {"mail 3 of 120", 3, "mail 3 of 120"},
      {"taking Samples/a.csv", 0, "taking Samples/a.csv"},
      {"checking the mail server pop.test", 0, "checking the mail server pop.test"},
      {"notification history: 5000 records read", 5000, "notification history: 5000 records read"},
      {"start", 3, "reading the personnel and schedule files"},
      {"start", 5, "the first poll cycle"},
      {"tick", 1, "taking the FTP upload folders"},
      {"tick", 2, "taking the mail"},
      {"tick", 4, "delivering events"},
      {"queue", 7, "delivering event 7"},
      {"start", 9, "start 9"},  // a phase not named here: its name and number
      {"recurrence", 16384, "working out the schedule's dates (16384 steps)"},
      {"schedule", 512, "judging the schedule's tasks (512 done)"},
      {"history", 0, "history"},
  };
  // The step and count are printed on failure, since several cases share a step name.
  for (const Case& c : cases)
    EXPECT_EQ(service::ProgressLine(c.step, c.count), c.shown) << c.step << " " << c.count;
}

}  // namespace
