// A service under test that is started and ticked as it runs: what it
// knows comes from its files (the settings, and the personnel and schedule
// files other programs drop into the store), what it did is read back from
// its files and from what it tells.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "datafolder/data_folder.h"
#include "datafolder/store_layout.h"
#include "platform/datetime.h"
#include "platform/journal.h"
#include "records/records.h"
#include "service/service_state.h"
#include "stores/queue_file.h"
#include "tests/service_under_test.h"
#include "tests/test_support.h"

namespace service_testing {

// A store file in the entry layout the product's programs write: one entry
// of fields (name, value) each.
using Fields = std::vector<std::pair<std::string, std::string>>;
inline std::string StoreFileText(const std::string& root, const std::vector<Fields>& entries) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<" + root + ">\r\n\t<entries>\r\n";
  for (const Fields& entry : entries) {
    text += "\t\t<entry>\r\n";
    for (const auto& [name, value] : entry)
      text += "\t\t\t<field name=\"" + name + "\">" + value + "</field>\r\n";
    text += "\t\t</entry>\r\n";
  }
  return text + "\t</entries>\r\n</" + root + ">\r\n";
}

// The state file the last tick of the service on `store` wrote, as --status
// reads it.
inline service::ServiceState StateOf(const std::string& store) {
  service::ServiceState state;
  EXPECT_TRUE(service::ParseState(testing_support::ReadAll(datafolder::StateFile(store)), &state));
  return state;
}

class RunningService : public ::testing::Test, protected testing_support::ServiceUnderTest {
 protected:
  explicit RunningService(double now = 46000.5) : ServiceUnderTest(now) {}
  ~RunningService() override {
    if (hearing_) Collect();
  }

  // The settings file: the store, a timer, then `sections` as they stand.
  void Settings(const std::string& sections = "") {
    WriteSettings("[Other]\nDatastoreDir=" + store + "\nTimer=5\n" + sections);
  }

  // The people of the personnel file, as the office program drops it.
  void DropPersonnel(const TPersonnel& people) {
    std::vector<Fields> entries;
    for (const ::SPersonnel& p : people)
      entries.push_back({{"PersonnelID", std::to_string(p.PersonnelID)},
                         {"FirstName", p.FirstName},
                         {"LastName", p.LastName},
                         {"Email", p.Email},
                         {"FieldEmail", p.FieldEmail},
                         {"CellNumber", p.CellNumber},
                         {"CountryCode", p.CountryCode}});
    Drop(paths.PersonnelFile, StoreFileText("Personnel", entries));
  }
  // The tasks and their notification rules, as the schedule and its
  // notifications file are dropped.
  void DropSchedule(const std::vector<SAMPLESPACE::TTaskData>& tasks) {
    std::vector<Fields> schedule, rules;
    for (const SAMPLESPACE::TTaskData& t : tasks) {
      schedule.push_back({{"ProjectID", t.ProjectID},
                          {"ScheduleID", std::to_string(t.ScheduleID)},
                          {"TaskName", t.TaskName},
                          {"Status", t.Status},
                          {"Reoccurring", t.Reoccurring ? "1" : "0"},
                          {"Reoccurrence", t.Reoccurrence},
                          {"StartDate", platform::FloatText(t.StartDate)},
                          {"Priority", t.Priority},
                          {"MediaType", t.MediaType}});
      for (const SAMPLESPACE::STaskNotification& r : t.Notifications)
        rules.push_back({{"ProjectID", t.ProjectID},
                         {"ScheduleID", std::to_string(t.ScheduleID)},
                         {"NotificationID", std::to_string(r.NotificationID)},
                         {"Event", r.Event},
                         {"Type", r.Type},
                         {"Personnel", r.Personnel},
                         {"Timing", r.Timing},
                         {"SendToField", r.SendToField ? "1" : "0"},
                         {"FieldSendMethod", std::to_string(r.FieldSendMethod)}});
    }
    Drop(paths.ScheduleNotificationsFile, StoreFileText("ScheduleNotifications", rules));
    Drop(paths.ScheduleFile, StoreFileText("schedule", schedule));
  }
  // Events dropped into the queue file, as --requeue or another program
  // leaves them for the next tick to take.
  void DropQueue(const std::vector<SAMPLESPACE::SEvent>& events) {
    Drop(paths.QueueFile, stores::QueueFileText(events));
  }
  // The events the service holds, as its queue mirror shows them.
  std::vector<SAMPLESPACE::SEvent> Queued() {
    std::unique_ptr<platform::ReadableFile> file;
    if (!files.OpenForReading(datafolder::QueueMirrorFile(store), &file).ok()) return {};
    return stores::ReadQueueFile(*file);
  }
  // A file dropped a minute ago by the fake clock: written whole, not still
  // being written.
  void Drop(const std::string& path, const std::string& bytes) {
    testing_support::WriteAll(path, bytes);
    testing_support::SetModified(path, clock.Now() - 60.0 / 86400);
  }

  // The state file the last tick wrote, as --status reads it.
  service::ServiceState State() { return StateOf(store); }

  // From now on what the service tells stderr is kept for Told; what it
  // told before is forgotten.
  void HearStderr() {
    if (hearing_) Collect();
    told_.clear();
    ::testing::internal::CaptureStderr();
    hearing_ = true;
  }
  // The failure entries told since HearStderr (or the last call), with
  // their priority.
  std::vector<std::pair<platform::Priority, std::string>> Told() {
    if (hearing_) {
      Collect();
      ::testing::internal::CaptureStderr();
      hearing_ = true;
    }
    return told_;
  }

  const datafolder::StorePaths paths = datafolder::StoreFilePaths(store);

 private:
  // Ends the capture and keeps its failure lines ("error: ...",
  // "warning: ..." where stderr is no journal).
  void Collect() {
    const std::string text = ::testing::internal::GetCapturedStderr();
    hearing_ = false;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = text.substr(at, end - at);
      for (const auto& [prefix, priority] :
           {std::pair<std::string, platform::Priority>{"error: ", platform::Priority::kError},
            {"warning: ", platform::Priority::kWarning}})
        if (line.rfind(prefix, 0) == 0) told_.emplace_back(priority, line.substr(prefix.size()));
    }
  }
  bool hearing_ = false;
  std::vector<std::pair<platform::Priority, std::string>> told_;
};

}  // namespace service_testing
