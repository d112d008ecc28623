// One received message end to end: MIME parsing, then the service's handling
// of the retrieved message (attachments filed, the five handlers run) on a
// service object with fake clients and a fresh store. Beyond not crashing,
// nothing may be written outside the store and the log folder, and every
// path an attachment is filed under must lie inside the store.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "net/mime.h"
#include "platform/datetime.h"
#include "service/data_manager.h"
#include "tests/service_under_test.h"

namespace fs = std::filesystem;

namespace {

bool Inside(const fs::path& path, const std::string& folder) {
  const std::string normal = path.lexically_normal().string();
  return normal.rfind(folder + "/", 0) == 0;
}

SAMPLESPACE::STaskNotification Rule(int id, const char* event) {
  SAMPLESPACE::STaskNotification rule;
  rule.NotificationID = id;
  rule.Event = event;
  rule.Personnel = "Field, Tech*1; 2";
  rule.Timing = "1 hrs 2 days after";
  rule.Type = "Email";
  return rule;
}

// A task every fixture message can match, with a rule for each event the
// handlers raise.
SAMPLESPACE::TTaskData Task() {
  SAMPLESPACE::TTaskData task;
  task.ScheduleID = 7;
  task.ProjectID = "P1";
  task.TaskName = "Quarterly sampling";
  task.Stations.push_back({0, "MW-1", 0, 0, "Water", 0});
  task.Borings.push_back({0, "P1:BH-1", "BH-1", 0, 0, 0, 0});
  const char* events[] = {"Sample Collected",      "Boring or Well Completed", "Received by Lab",
                          "Lab Analysis Received", "Lab Analysis Complete",    "Sample Disposed",
                          "Sample Stored"};
  int id = 1;
  for (const char* event : events) task.Notifications.push_back(Rule(id++, event));
  return task;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  net::ReceivedMail mail;
  try {
    mail = net::ParseMail(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const std::runtime_error&) {
    return 0;
  }

  // Without the fault seam, which keeps a copy of every file written.
  testing_support::ServiceUnderTest rig(platform::EncodeDateTime(2026, 5, 10, 14, 0, 0),
                                        testing_support::ServiceUnderTest::Resolution::Automatic,
                                        testing_support::ServiceUnderTest::Seam::None);
  TKarrowinDataManager& service = rig.Service();
  service.Prefs.EMail.Username = "labmail@karrowin.example";
  rig.SetUpStore();
  service.Tasks.push_back(Task());
  ::SPersonnel tech;
  tech.PersonnelID = 1;
  tech.FirstName = "Field";
  tech.LastName = "Tech";
  tech.Email = "ft@acme.example";
  service.Personnel.push_back(tech);

  for (const net::MailAttachment& attachment : mail.attachments) {
    const std::string path = service.clMailMessageSaveAttachment(attachment.fileName);
    if (!path.empty() && !Inside(path, rig.store)) __builtin_trap();
  }
  (void)service.HandleRetrievedMessage(mail);

  // The app-data folder holds the store; only the store and the service's
  // own folder KOVA may hold anything.
  const std::string kova = rig.appData + "/KOVA";
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(rig.appData)) {
    if (!Inside(entry.path(), kova) && !Inside(entry.path(), rig.store) &&
        entry.path() != fs::path(kova) && entry.path() != fs::path(rig.store))
      __builtin_trap();
  }
  return 0;
}
