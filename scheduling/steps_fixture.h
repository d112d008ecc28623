// The scheduling steps under test on a store of their own: the lists they
// work on, the history, the memory they keep, and the log they write.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "datafolder/service_log.h"
#include "datafolder/store_layout.h"
#include "platform/confined_file_system.h"
#include "platform/datetime.h"
#include "platform/fault_file_system.h"
#include "scheduling/event_names.h"
#include "scheduling/steps.h"
#include "tests/builders.h"
#include "tests/test_support.h"

namespace scheduling_testing {

using SAMPLESPACE::SEvent;
using SAMPLESPACE::STaskNotification;
using SAMPLESPACE::STaskStation;
using SAMPLESPACE::TTaskData;

// Tasks, rules and queued events of project P-100, for the scheduling tests.
struct TaskData {
  static STaskNotification Rule(const std::string& event, const std::string& timing = "",
                                const std::string& type = "Email") {
    return testing_support::TaskBuilder::Rule(event, timing, type);
  }

  // A recurring task with one "Sample Required" rule.
  static TTaskData Recurring(int scheduleID, const std::string& rrule, double start,
                             const std::string& timing = "") {
    return testing_support::TaskBuilder(scheduleID)
        .Recurring(rrule, start)
        .Notify(Rule(scheduling::kSampleRequired, timing));
  }

  static SEvent Queued(int eventID, double notifyDate,
                       const std::string& event = "Sample Collected") {
    return testing_support::EventBuilder()
        .Id(eventID)
        .Named(event)
        .At(notifyDate)
        .Message("\r Sample: " + std::to_string(eventID));
  }
};

class StepsTest : public ::testing::Test, protected TaskData {
 protected:
  StepsTest()
      : store(dir / "store"),
        faults(realFiles),
        paths(datafolder::StoreFilePaths(store)),
        serviceLog(faults, clock) {
    std::filesystem::create_directories(store + "/Service");
    realFiles.SetRoots({dir.path()});
    prefs.DatastoreDir = store;
    paths.LogFile = dir / "network_service.xml";
    serviceLog.SetFile(paths.LogFile);
  }

  // One step over `tasks` and `queue`; each returns the events it raised.
  int RaiseRequiredEvents() {
    scheduling::Context c = Context();
    return scheduling::RaiseRequiredEvents(c, tasks, queue);
  }
  int CheckCompliance() {
    scheduling::Context c = Context();
    return scheduling::CheckCompliance(c, tasks, queue);
  }
  // A queue pass over `queue` with the dispatches `start` starts.
  dispatch::Tally ProcessQueue(const scheduling::StartDispatch& start) {
    scheduling::Context c = Context();
    return scheduling::ProcessQueue(
        c, queue, start, [] { return true; }, [](std::int64_t) {});
  }
  // As a new run finds the store: nothing kept in memory.
  void Restart() { memory = std::make_unique<scheduling::Memory>(); }

  std::string Log() const { return testing_support::ReadAll(paths.LogFile); }

  // The clock at `hour` o'clock of the given day.
  void SetNow(double day, double hour = 12) { clock.Set(day + hour / 24); }

  testing_support::TempDir dir;
  const std::string store;
  testing_support::FakeClock clock{46000.5};
  platform::ConfinedFileSystem realFiles;
  platform::FaultFileSystem faults;
  config::SPrefs prefs;
  datafolder::StorePaths paths;
  datafolder::ServiceLog serviceLog;
  scheduling::NotificationHistory history;
  std::unique_ptr<scheduling::Memory> memory = std::make_unique<scheduling::Memory>();
  std::vector<TTaskData> tasks;
  std::vector<SEvent> queue;
  platform::Progress progress;  // hears what the steps say of their work

 protected:
  scheduling::Context Context() {
    return {{prefs, paths, clock, faults, serviceLog}, history, *memory, progress};
  }
};

}  // namespace scheduling_testing
