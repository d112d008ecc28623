// What the queue remembers of an event whose delivery failed, and the
// dead-letter file for events that cannot be delivered.
#pragma once

#include <string>
#include <vector>

#include "records/records.h"

namespace scheduling {

// An event that keeps failing is set aside after this many days.
inline constexpr double kRetryDays = 1;

struct RetryState {
  std::vector<int> served;  // recipients already served (PersonnelID)
  double firstFailure = 0;
};

// Identifies a queued event from one tick to the next: every field the queue
// file keeps, so an event that stays in the queue keeps its key.
std::string EventKey(const SAMPLESPACE::SEvent& event);

// A short name of the event for the log.
std::string EventLabel(const SAMPLESPACE::SEvent& event);

std::string DeadLetterFile(const std::string& datastoreDir);


}  // namespace scheduling
