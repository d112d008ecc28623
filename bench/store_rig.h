// A store set up as a start sets it up, for the in-process benchmarks: the
// contexts the subsystems take, on the real confined file system without
// the fault seam (which keeps a copy of every file written), fake clients,
// and the lists a service holds.
#pragma once

#include <string>
#include <vector>

#include "datafolder/data_folder.h"
#include "datafolder/service_log.h"
#include "datafolder/store_layout.h"
#include "dispatch/context.h"
#include "platform/confined_file_system.h"
#include "scheduling/notification_history.h"
#include "scheduling/steps.h"
#include "stores/context.h"
#include "stores/queue_file.h"
#include "tests/test_support.h"

namespace bench {

class StoreRig {
 public:
  explicit StoreRig(double now)
      : store(dir / "store"),
        clock(now),
        log(files, clock),
        paths(datafolder::StoreFilePaths(store)) {
    files.SetRoots({dir.path()});
    testing_support::LayOutStore(store);
    log.SetFile(dir / "network_service.xml");
    prefs.DatastoreDir = store;
  }

  // Lets the subsystems read the generated inputs where they were made.
  void ReadInputsFrom(const std::string& folder) { files.SetRoots({dir.path(), folder}); }

  stores::Context Store() { return {prefs, paths, clock, files, log}; }
  dispatch::Context Dispatch() { return {Store(), personnel, smtp, http, ftp, tick}; }
  scheduling::Context Scheduling() { return {Store(), history, memory}; }
  // Rewrites the queue's mirror, as the service does after each change.
  bool SaveQueueMirror() {
    return stores::SaveQueueFile(files, log, datafolder::BackupPath(store, "Queue.xml"), queue,
                                 platform::Durability::Now);
  }

  testing_support::TempDir dir;
  const std::string store;
  testing_support::FakeClock clock;
  platform::ConfinedFileSystem files;
  datafolder::ServiceLog log;
  config::SPrefs prefs;
  datafolder::StorePaths paths;
  TPersonnel personnel;
  std::vector<SAMPLESPACE::TTaskData> tasks;
  std::vector<SAMPLESPACE::SEvent> queue;
  scheduling::NotificationHistory history;
  scheduling::Memory memory;
  testing_support::FakeSmtp smtp;
  testing_support::FakeHttp http;
  testing_support::FakeFtp ftp;
  dispatch::TickState tick;
};

}  // namespace bench
