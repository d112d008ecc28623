/*
 * Runs the two functions of the server watch over tables: one for the decision to check, one for
 * what a check reports and leaves in the flags. Each row starts from its own flags, so no row
 * depends on another.
 */
#include "service/server_watch.h"

#include <gtest/gtest.h>

namespace {

using service::ServerChange;
using service::ServerWatch;

TEST(ServerWatch, WhichServersATickChecks) {
  struct Row {
    const char* name;
    // Set in the order down, checked, changed: {true, true, false} is down but already checked, so
    // no check is due.
    ServerWatch watch;
    bool configured;
    bool checks;
  } rows[] = {
      {"answered", {false, false, false}, true, false},
      {"down", {true, false, false}, true, true},
      {"down, the start just checked it", {true, true, false}, true, false},
      {"settings changed", {false, false, true}, true, true},
      {"settings changed right after the start's check", {false, true, true}, true, true},
      {"no name", {false, false, false}, false, false},
      {"no name, down", {true, false, false}, false, false},
      {"no name since a take-over", {false, false, true}, false, false},
  };
  // EXPECT lets the later rows run after one fails, and the name tells which it was.
  for (const Row& row : rows)
    EXPECT_EQ(service::CheckThisTick(row.watch, row.configured), row.checks) << row.name;
}

// The outage is told when it begins and when it ends, not at every check
// between; a take-over that changes the settings of a server that stays
// down tells it again (another server, perhaps, or another reason).
TEST(ServerWatch, WhatACheckChanges) {
  struct Row {
    const char* name;
    ServerWatch before;
    bool configured, answered;
    ServerChange change;
    bool down;
  } rows[] = {
      {"answers", {}, true, true, ServerChange::None, false},
      {"goes down", {}, true, false, ServerChange::WentDown, true},
      {"stays down", {true, false, false}, true, false, ServerChange::None, true},
      {"comes back", {true, false, false}, true, true, ServerChange::CameBack, false},
      {"down with changed settings",
       {true, false, true},
       true,
       false,
       ServerChange::WentDown,
       true},
      {"back with changed settings",
       {true, false, true},
       true,
       true,
       ServerChange::CameBack,
       false},
      {"no name, no answer: not an outage", {}, false, false, ServerChange::None, false},
  };
  for (const Row& row : rows) {
    // NoteCheck writes to the watch, and the rows are const here, so each check works on a copy.
    ServerWatch watch = row.before;
    EXPECT_EQ(service::NoteCheck(&watch, row.configured, row.answered), row.change) << row.name;
    EXPECT_EQ(watch.down, row.down) << row.name;
    // This and the next hold for each row, the unconfigured one too: a check uses up the changed
    // flag whatever the answer.
    EXPECT_TRUE(watch.checked) << row.name;
    EXPECT_FALSE(watch.changed) << row.name;
  }
}

}  // namespace
