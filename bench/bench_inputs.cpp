/*
 * Generates the benchmark inputs on demand and keeps them as files whose names carry the requested
 * size. A generator returns an existing file at once; otherwise it composes the whole text in
 * memory and writes it through the file system confined to the input folder. That folder is
 * settled on first use and stays the same for the life of the process. Fixed random seeds give a
 * size the same values each time, so runs can be compared.
 */
#include "bench/bench_inputs.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "platform/confined_file_system.h"
#include "stores/notification_history_file.h"

namespace bench {

bool Tiny() {
  const char* scale = std::getenv("KARROWIN_BENCH_SCALE");
  return scale && std::string(scale) == "tiny";
}

// Being set is enough: even an empty value counts as kept, and main then leaves the folder in
// place at exit.
bool KeptInputDir() { return std::getenv("KARROWIN_BENCH_DIR") != nullptr; }

const std::string& InputDir() {
  static std::string dir = [] {
    if (KeptInputDir()) {
      std::string kept = std::getenv("KARROWIN_BENCH_DIR");
      std::filesystem::create_directories(kept);
      return kept;
    }
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable string that ends
    // in them.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "karrowin-bench-XXXXXX").string();
    return std::string(mkdtemp(pattern.data()));
  }();
  return dir;
}

platform::FileSystem& InputFiles() {
  static platform::ConfinedFileSystem files;
  // The static makes SetRoots run once, on the first call; the comma expression only gives it a
  // value to initialize from.
  static const bool confined = (files.SetRoots({InputDir()}), true);
  (void)confined;
  return files;
}

std::unique_ptr<platform::ReadableFile> OpenInput(const std::string& path) {
  static platform::ConfinedFileSystem files;
  // The root follows each path, unlike InputFiles(), which stays at InputDir(). A failed open ends
  // the process, so callers can dereference the result without a check.
  files.SetRoots({platform::ParentFolder(path)});
  std::unique_ptr<platform::ReadableFile> file;
  platform::Status s = files.OpenForReading(path, &file);
  if (!s.ok()) {
    std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), s.reason().c_str());
    std::exit(1);
  }
  return file;
}

std::string HistoryFile(size_t records) {
  std::string path = InputDir() + "/history-" + std::to_string(records) + ".xml";
  // Only the name is checked, so after a change to the record contents a kept folder goes on
  // serving the old file until it is deleted.
  if (InputFiles().IsFile(path)) return path;
  std::mt19937 random(42);
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  for (size_t i = 0; i < records; ++i) {
    SAMPLESPACE::SEvent r;
    r.ProjectID = "P" + std::to_string(random() % 500);
    r.ScheduleID = static_cast<int>(random() % 10000);
    r.TaskName = "Weekly groundwater sampling & purge";
    r.EventID = static_cast<int>(i + 1);
    r.Event = "Sample Required";
    // Day numbers from 44000 to 45999.999 in steps of a thousandth: a draw of 1234567 gives
    // 45234.567.
    r.EventDate = 44000 + static_cast<double>(random() % 2000000) / 1000.0;
    r.Method = "Email";
    r.Personnel = "Jane, Doe*1; John, Roe*2";
    r.Message =
        "\r Date Required: 05/10/26\r Time Required: 09:00:00\r Priority: High"
        "\r Media Type: Fluid\r Sub-media Type: Groundwater";
    r.Result = "Email sent";
    text += stores::HistoryRecordText(r, i + 1);
  }
  InputFiles().WriteFileAtomic(path, text);  // never a half-made input in a kept folder
  return path;
}

std::string BigHistoryFile() { return HistoryFile(Tiny() ? 2000 : 1000000); }

std::string ScheduleFile(size_t bytes) {
  std::string path = InputDir() + "/schedule-" + std::to_string(bytes) + ".xml";
  if (InputFiles().IsFile(path)) return path;
  std::mt19937 random(7);
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<schedule>\r\n\t<tasks>\r\n";
  auto field = [&](const char* name, const std::string& value) {
    text += "\t\t\t<field name=\"";
    text += name;
    text += "\">" + value + "</field>\r\n";
  };
  // The size is tested before each entry, so the file ends up past `bytes` by at most one entry
  // and the closing tags.
  for (int task = 1; text.size() < bytes; ++task) {
    text += "\t\t<entry>\r\n";
    field("ProjectID", "P" + std::to_string(random() % 500));
    field("ScheduleID", std::to_string(task));
    field("Task", std::to_string(task));
    // field() inserts values as they are, so the ampersand must already be written as an entity
    // here.
    field("TaskName", "Task " + std::to_string(task) + " groundwater &amp; soil");
    field("Description", "Quarterly monitoring of wells MW-1 to MW-9");
    field("PermitRequired", std::to_string(random() % 2));
    field("Status", "In Progress");
    field("Reoccurring", "1");
    field("Reoccurrence", "RRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=MO");
    field("AllDayEvent", "0");
    field("StartDate", std::to_string(44000 + random() % 2000) + ".375");
    field("Priority", "High");
    field("MediaType", "Fluid");
    field("SubMediaType", "Groundwater");
    field("Methodology", "Low-flow purging");
    field("CaptureMethod", "Peristaltic pump");
    field("LabName", "Northfield Analytical");
    field("LabID", "4");
    text += "\t\t</entry>\r\n";
  }
  text += "\t</tasks>\r\n</schedule>\r\n";
  InputFiles().WriteFileAtomic(path, text);  // never a half-made input in a kept folder
  return path;
}

}  // namespace bench
