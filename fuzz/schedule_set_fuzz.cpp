// The schedule set on arbitrary bytes, read as the service reads it: the
// input is the schedule file, then its companion files (notifications,
// equipment, personnel, parameters, stations, borings) and the boring
// defaults, separated by form feeds; a file the input does not reach is not
// delivered. The set is claimed, judged, parsed and kept, or set aside,
// whole: no delivered file stays in its place, each one's bytes are kept in
// the Backups folder, and the tasks' texts and lists are made of the input.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "datafolder/service_log.h"
#include "stores/drop_ins.h"
#include "stores/schedule_store.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

const char* const kNames[] = {"Schedule.xml",           "ScheduleNotifications.xml",
                              "ScheduleEquipment.xml",  "SchedulePersonnel.xml",
                              "ScheduleParameters.xml", "ScheduleStations.xml",
                              "ScheduleBorings.xml",    "ScheduleBoringDefaults.xml"};

struct Store {
  testing_support::TempDir dir;
  testing_support::DiskFiles files{dir.path()};
  testing_support::FakeClock clock;
  datafolder::ServiceLog log{files, clock};
  Store() {
    files.CreateFolders(dir / "Backups");
    log.SetFailureSink([](platform::Priority, const std::string&) {});
  }
};

Store& Work() {
  static Store store;
  return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Store& work = Work();
  for (const fs::directory_entry& entry : fs::directory_iterator(work.dir / "Backups"))
    fs::remove(entry.path());

  std::vector<std::string> parts;
  for (size_t start = 0; parts.size() < 8;) {
    const size_t end = std::min(text.find('\f', start), text.size());
    parts.push_back(text.substr(start, end - start));
    if (end == text.size()) break;
    start = end + 1;
  }
  std::vector<std::string> paths;
  for (const char* name : kNames) paths.push_back(work.dir / name);
  for (size_t i = 0; i < 8; ++i) {
    if (i < parts.size()) {
      testing_support::WriteAll(paths[i], parts[i]);
      // Written long ago: a document that is not whole was cut off.
      testing_support::SetModified(paths[i], work.clock.Now() - 1);
    } else {
      work.files.Remove(paths[i]);
    }
  }

  stores::DropIns dropIns(work.files, work.log, work.clock);
  const std::optional<std::vector<SAMPLESPACE::TTaskData>> tasks = stores::ReadScheduleSet(
      dropIns, {paths[0], paths[1], paths[2], paths[3], paths[4], paths[5], paths[6], paths[7]});

  if (tasks) {
    size_t lines = 0;
    for (const SAMPLESPACE::TTaskData& task : *tasks) {
      for (const std::string* value : {&task.ProjectID, &task.TaskName, &task.Description,
                                       &task.Status, &task.Reoccurrence, &task.LabName})
        if (value->size() > parts[0].size()) __builtin_trap();
      lines += task.Borings.size() + task.SchedulePersonnel.size() + task.Stations.size() +
               task.Parameters.size() + task.Equipment.size() + task.Notifications.size();
    }
    // A line of a companion file is an element of at least "<a/>".
    if (tasks->size() > parts[0].size() / 4 + 1 || lines > text.size() / 4 + 1) __builtin_trap();
  }
  // Every file delivered left its place, its bytes kept beside it.
  for (size_t i = 0; i < parts.size(); ++i) {
    if (testing_support::IsFile(paths[i])) __builtin_trap();
    bool kept = false;
    for (const fs::directory_entry& entry : fs::directory_iterator(work.dir / "Backups"))
      kept = kept || (entry.path().filename().string().rfind(kNames[i], 0) == 0 &&
                      testing_support::ReadAll(entry.path()) == parts[i]);
    if (!kept) __builtin_trap();
  }
  return 0;
}
