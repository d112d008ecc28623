// The intake's frame: what happens to one retrieved message, and how the
// failures of single handlers and FTP steps are contained and reported.
#include <algorithm>
#include <exception>
#include <vector>

#include "datafolder/log.h"
#include "intake/intake_ledger.h"
#include "intake/lab_messages.h"
#include "intake/senders.h"
#include "service/data_manager.h"

namespace {

// The text of the exception being handled; call only inside a catch block.
std::string CurrentFailure() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

bool TKarrowinDataManager::HandleRetrievedMessage() {
  if (!intake::SenderAllowed(clMailMessage.from, Prefs.AllowedSenders)) {
    LogIntake("pop", "Message \"" + clMailMessage.subject + "\" from " + clMailMessage.from +
                         " refused: the sender is not in [LabMail] AllowedSenders;"
                         " deleted without filing or processing");
    return true;
  }
  const std::string message =
      "Message \"" + clMailMessage.subject + "\" from " + clMailMessage.from;
  if (!FileAttachments()) {
    KeepOnServer(message, "an attachment could not be written to the store");
    return false;
  }
  std::optional<intake::LabReceipt> receipt;
  const bool kept = HandleReport([&] {
    receipt = ProcessLabMessage();
    ProcessSampleMessage();
    ProcessStationMessage();
    ProcessBoreholeMessage();
    ProcessProjectMessage();
  });
  if (!kept) KeepOnServer(message, "the store could not be written");
  // A report taken back is handled again later, receipt and all.
  if (kept && receipt) SendReceipt(*receipt);
  return kept;
}

bool TKarrowinDataManager::HandleReport(const std::function<void()>& handle) {
  const int failuresBefore = storeWriteFailures;
  const size_t queuedBefore = Schedule.Events.size();
  reportAppends.clear();
  handlingReport = true;
  try {
    handle();
  } catch (...) {
    TakeBackReport(queuedBefore);
    throw;
  }
  if (storeWriteFailures != failuresBefore) {
    TakeBackReport(queuedBefore);
    return false;
  }
  handlingReport = false;
  reportAppends.clear();
  return true;
}

void TKarrowinDataManager::TakeBackReport(size_t queuedBefore) {
  handlingReport = false;
  for (const auto& [path, size] : reportAppends) {
    const platform::Status s = size < 0 ? Files.Remove(path)
                                        : Files.Truncate(path, static_cast<std::uint64_t>(size));
    if (!s.ok() && !s.missing())
      ReportProblem("error", "take-back:" + path,
                    "Cannot take back what a report wrote to " + path + " (" + s.reason() +
                        "); handled again, the report leaves its entry there twice");
  }
  reportAppends.clear();
  if (Schedule.Events.size() <= queuedBefore) return;
  Schedule.Events.resize(queuedBefore);
  SaveQueueMirror();
}

// A note the ledger cannot drop stays there, and a report delivered again
// unchanged would be taken for the one already handled.
void TKarrowinDataManager::KeepIntakeLedger(const intake::IntakeLedger& ledger,
                                            intake::Dropped dropped) {
  const std::string key = "intake-ledger-rewrite:" + ledger.path();
  if (dropped == intake::Dropped::Rewritten) ClearProblem(key);
  if (dropped != intake::Dropped::Failed) return;
  ReportProblem("error", key,
                "Cannot rewrite " + ledger.path() +
                    "; until it can, a report delivered again unchanged is taken for the one "
                    "already handled");
}

void TKarrowinDataManager::MailHandlerFailed(const char* handler) {
  const std::string what = CurrentFailure();
  ++lastTick.failures;
  // Each failure costs one report part of its work, so each is logged.
  LogIntake("error", std::string(handler) + " failed on the message \"" +
                         clMailMessage.subject + "\" from " + clMailMessage.from + ": " + what);
}

void TKarrowinDataManager::FtpStepFailed(const char* step) {
  const std::string what = CurrentFailure();
  ++lastTick.failures;
  // The cause usually persists from tick to tick; say it once until it heals.
  ReportProblem("error", std::string("ftp-step:") + step,
                std::string(step) + " failed: " + what);
  try {
    FtpClient->Close();
  } catch (...) {
  }
}

void TKarrowinDataManager::AppendIntakeFile(const std::string& path, const std::string& record,
                                            datafolder::NewFile newFile) {
  if (handlingReport && std::none_of(reportAppends.begin(), reportAppends.end(),
                                     [&](const auto& noted) { return noted.first == path; })) {
    std::uint64_t size = 0;
    const bool existed = Files.FileSize(path, &size).ok();
    reportAppends.emplace_back(path, existed ? static_cast<std::int64_t>(size) : -1);
  }
  if (!AppendStoreRecord(path, record, newFile, "the report stays on its server")) ++storeWriteFailures;
}

// One sync of each store's file system costs less than syncing every file
// and folder written, and covers them all.
bool TKarrowinDataManager::SyncStore() {
  std::vector<std::string> stores = {Prefs.DatastoreDir};
  if (!Paths.StartStoreDir.empty() && Paths.StartStoreDir != Prefs.DatastoreDir)
    stores.push_back(Paths.StartStoreDir);
  bool synced = true;
  for (const std::string& store : stores) {
    const platform::Status s = Files.SyncAll(store);
    if (s.ok()) {
      ClearProblem("store-sync:" + store);
      continue;
    }
    synced = false;
    ReportProblem("error", "store-sync:" + store,
                  "Cannot put the data store " + store + " on disk (" + s.reason() + ")");
  }
  return synced;
}

void TKarrowinDataManager::LogIntake(const std::string& category, const std::string& text) {
  WriteLog(category, " " + datafolder::LogSafe(text) + "," + DateTimeSuffix());
}
