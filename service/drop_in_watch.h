// [Other] WatchDropIns: what other programs drop into the store's Service
// folder (the personnel list, the schedule set, a settings file, a request
// of --requeue or --release) and its Schedules folder asks for an early
// tick a few seconds after the last write. The service's own files there
// (its state, histories and temporary files) ask for none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/folder_watch.h"
#include "platform/service_host.h"

namespace service {

// How long after the last write of a drop-in the early tick comes: a
// program that writes several files of a delivery in a row gets one tick.
inline constexpr std::int64_t kDropInQuietMs = 3000;

// Whether a name written into Service/ (or, with `schedules`, into
// Service/Schedules/) is one the service reads.
bool WakesTheService(const std::string& name, bool schedules);

class DropInWatch {
 public:
  // The wake source for `store`'s folders: none when `store` is empty.
  // Watches what is not watched yet (a folder of another store, a folder
  // made or replaced since); a folder that cannot be watched is named in
  // `problem`, else it is cleared. A missing Schedules folder is none.
  std::vector<platform::WakeSource> Sources(const std::string& store, std::string* problem);

 private:
  std::int64_t Wake();
  platform::FolderWatch watch_;
  std::string store_;
};

}  // namespace service
