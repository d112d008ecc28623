// One received message end to end: MIME parsing, then the intake's handling
// of the retrieved message (attachments filed, the five handlers run, the
// receipt sent) on a fresh store, its journal and a fake mail server.
// Beyond not crashing, nothing may be written outside the store and the log
// folder, and every path an attachment is filed under must lie inside the
// store.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "datafolder/data_folder.h"
#include "datafolder/service_log.h"
#include "datafolder/store_layout.h"
#include "dispatch/context.h"
#include "intake/attachment_filing.h"
#include "intake/intake_service.h"
#include "intake/lab_receipts.h"
#include "net/mime.h"
#include "platform/confined_file_system.h"
#include "platform/datetime.h"
#include "stores/delivery_ledger.h"
#include "stores/intake_journal.h"
#include "stores/queue_file.h"
#include "tests/test_support.h"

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

  testing_support::TempDir dir;
  const std::string appData = dir.path();
  const std::string store = appData + "/store";
  testing_support::LayOutStore(store);
  fs::create_directories(appData + "/KOVA");
  testing_support::FakeClock clock(platform::EncodeDateTime(2026, 5, 10, 14, 0, 0));
  platform::ConfinedFileSystem files;
  files.SetRoots({appData});
  datafolder::ServiceLog log(files, clock);
  log.SetFile(appData + "/KOVA/network_service.xml");
  config::SPrefs prefs;
  prefs.DatastoreDir = store;
  prefs.EMail.Username = "labmail@karrowin.example";
  const datafolder::StorePaths paths = datafolder::StoreFilePaths(store);
  const std::vector<SAMPLESPACE::TTaskData> tasks = {Task()};
  std::vector<SAMPLESPACE::SEvent> queue;
  ::SPersonnel tech;
  tech.PersonnelID = 1;
  tech.FirstName = "Field";
  tech.LastName = "Tech";
  tech.Email = "ft@acme.example";
  const TPersonnel personnel = {tech};
  stores::IntakeJournal journal(files, log);
  const platform::Progress progress;
  const intake::Context ctx{{prefs, paths, clock, files, log},
                            progress,
                            tasks,
                            queue,
                            [&](platform::Durability durability) {
                              return stores::SaveQueueFile(
                                  files, log, datafolder::BackupPath(store, "Queue.xml"), queue,
                                  durability);
                            },
                            &journal};
  // Receipts go out through the dispatch, to the fake mail server.
  testing_support::FakeSmtp smtp;
  testing_support::FakeHttp http;
  testing_support::FakeFtp ftp;
  dispatch::TickState tick;
  const dispatch::Context mailRoute{
      {prefs, paths, clock, files, log}, personnel, smtp, http, ftp, tick};
  stores::DeliveryLedger ledger;
  ledger.Open(files, datafolder::DeliveryLedgerFile(store));
  intake::ReceiptBudget budget;
  const intake::ReceiptSender sendReceipt = [&](const intake::LabReceipt& receipt) {
    return intake::SendReceipt(
        {mailRoute, ledger, [](bool) {}, budget, prefs.ReceiptsPerAddress, prefs.ReceiptsPerDay},
        receipt);
  };

  for (const net::MailAttachment& attachment : mail.attachments) {
    const std::string path = intake::AttachmentPath(ctx, attachment.fileName);
    if (!path.empty() && !Inside(path, store)) __builtin_trap();
  }
  (void)intake::HandleRetrievedMessage(ctx, mail, sendReceipt);

  // The app-data folder holds the store; only the store and the service's
  // own folder KOVA may hold anything.
  const std::string kova = appData + "/KOVA";
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(appData)) {
    if (!Inside(entry.path(), kova) && !Inside(entry.path(), store) &&
        entry.path() != fs::path(kova) && entry.path() != fs::path(store))
      __builtin_trap();
  }
  return 0;
}
