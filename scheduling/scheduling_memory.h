// What the scheduling steps keep between ticks. None of it is data of its
// own: the rule answers are recomputed each day, the indexes follow the
// lists, the retry state only holds for events still in the queue, and the
// delivery ledger only for deliveries the queue files do not show yet.
#pragma once

#include <string>
#include <unordered_map>

#include "scheduling/delivery_ledger.h"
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
  // Deliveries not yet shown by the queue files, on disk.
  scheduling::DeliveryLedger delivered;
};
