// What the scheduling steps keep between ticks. None of it is data of its
// own: the rule answers are recomputed each day, the indexes follow the
// lists and the dead-letter file, and the delivery ledger holds only what
// the queue files do not show yet.
#pragma once

#include <optional>
#include <string>

#include "scheduling/dead_letters.h"
#include "scheduling/delivery_ledger.h"
#include "scheduling/delivery_retry.h"
#include "scheduling/event_index.h"
#include "scheduling/series_dates.h"
#include "service/data_manager.h"

struct TKarrowinDataManager::SchedulingMemory {
  scheduling::SeriesCache series;
  scheduling::QueueIndex queue;
  // The required dates the dead letters hold, and the version of the file
  // they were read from (none before the first read).
  scheduling::DeadLetterIndex deadLetters;
  std::optional<scheduling::FileVersion> deadLetterVersion;
  // What deliveries did that the queue files do not show: the retry memory
  // of events that wait, on disk.
  scheduling::DeliveryLedger delivered;
};
