// What the scheduling steps keep between ticks. None of it is data of its
// own: the rule answers are recomputed each day, the indexes follow the
// lists, and the retry state only holds for events still in the queue.
#pragma once

#include <string>
#include <unordered_map>

#include "scheduling/delivery_retry.h"
#include "scheduling/event_index.h"
#include "scheduling/series_dates.h"
#include "service/data_manager.h"

struct TKarrowinDataManager::SchedulingMemory {
  scheduling::SeriesCache series;
  scheduling::QueueIndex queue;
  scheduling::HistoryIndex history;
  // By EventKey, for due events whose last delivery failed.
  std::unordered_map<std::string, scheduling::RetryState> retries;
};
