// The queue pass as a tick runs it, without a service: people to notify
// through fake SMTP, SMS and FTP servers, the dispatch's state within a
// tick, the queue's mirror rewritten as the pass goes, and what the passes
// of a tick did, added up as the tick adds it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "datafolder/store_layout.h"
#include "dispatch/context.h"
#include "dispatch/notification_history.h"
#include "scheduling/steps.h"
#include "scheduling/steps_fixture.h"
#include "stores/notification_history_file.h"
#include "stores/queue_file.h"
#include "tests/test_support.h"

namespace scheduling_testing {

class QueueTest : public StepsTest {
 protected:
  QueueTest() {
    testing_support::LayOutStore(store);
    prefs.EMail.Username = "karrowin@lab.example";
  }

  dispatch::Context DispatchContext() {
    return {{prefs, paths, clock, faults, serviceLog}, personnel, smtp, http, ftp, dispatchTick};
  }

  // One queue pass over `queue`, each event delivered by a dispatch of its
  // own.
  void ProcessQueue() {
    scheduling::Context c = Context();
    tally += scheduling::ProcessQueue(
        c, queue, DispatchContext(), [this] { return SaveQueueMirror(); }, [](std::int64_t) {});
  }
  // The scheduling steps of a tick, in their order, each saving the queue
  // when it raised an event; the tick starts with the e-mail route open and
  // its counts at nought.
  void Tick() {
    dispatchTick = {};
    tally = {};
    if (RaiseRequiredEvents() > 0) SaveQueueMirror();
    if (CheckCompliance() > 0) SaveQueueMirror();
    ProcessQueue();
  }

  std::string QueueMirrorFile() const { return datafolder::BackupPath(store, "Queue.xml"); }
  bool SaveQueue(const std::string& path,
                 platform::Durability durability = platform::Durability::Now) {
    return stores::SaveQueueFile(faults, serviceLog, path, queue, durability);
  }
  bool SaveQueueMirror() { return SaveQueue(QueueMirrorFile()); }
  // Adds the events of the queue file to `queue`.
  void LoadQueue() {
    std::unique_ptr<platform::ReadableFile> file;
    if (!faults.OpenForReading(paths.QueueFile, &file).ok()) return;
    const std::vector<SAMPLESPACE::SEvent> loaded = stores::ReadQueueFile(*file);
    queue.insert(queue.end(), loaded.begin(), loaded.end());
  }

  // As a new run finds the store after a kill: nothing kept in memory, the
  // queue read back from its mirror and the history from its file, and
  // fresh fakes.
  void Restart() {
    StepsTest::Restart();
    smtp = {};
    http = {};
    ftp = {};
    dispatchTick = {};
    tally = {};
    queue.clear();
    std::unique_ptr<platform::ReadableFile> file;
    if (faults.OpenForReading(QueueMirrorFile(), &file).ok()) queue = stores::ReadQueueFile(*file);
    history.Clear();
    stores::ReadNotificationHistory(
        {prefs, paths, clock, faults, serviceLog},
        [this](const SAMPLESPACE::SEvent& record) { history.Add(record); });
  }

  TPersonnel personnel;
  testing_support::FakeSmtp smtp;
  testing_support::FakeHttp http;
  testing_support::FakeFtp ftp;
  dispatch::TickState dispatchTick;
  dispatch::Tally tally;  // of the tick
};

}  // namespace scheduling_testing
