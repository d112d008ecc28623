// What the scheduling steps keep between ticks. None of it is data of its
// own: the rule answers are recomputed each day, the indexes follow the
// lists, and the delivery ledger holds only what the queue files do not
// show yet.
#pragma once

#include <string>

#include "scheduling/delivery_ledger.h"
#include "scheduling/delivery_retry.h"
#include "scheduling/event_index.h"
#include "scheduling/series_dates.h"
#include "service/data_manager.h"

struct TKarrowinDataManager::SchedulingMemory {
  scheduling::SeriesCache series;
  scheduling::QueueIndex queue;
  scheduling::HistoryIndex history;
  // What deliveries did that the queue files do not show: the retry memory
  // of events that wait, on disk.
  scheduling::DeliveryLedger delivered;
};
