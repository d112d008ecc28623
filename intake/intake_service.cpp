// The intake's frame: what happens to one retrieved message, and how the
// failures of single handlers and FTP steps are contained and reported.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "datafolder/log.h"
#include "intake/lab_messages.h"
#include "intake/senders.h"
#include "platform/files.h"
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
  if (!FileAttachments()) return false;
  std::optional<intake::LabReceipt> receipt;
  const bool kept = HandleReport([&] {
    receipt = ProcessLabMessage();
    ProcessSampleMessage();
    ProcessStationMessage();
    ProcessBoreholeMessage();
    ProcessProjectMessage();
  });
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
    if (size < 0)
      platform::DeleteFile(path);
    else
      platform::TruncateFile(path, static_cast<std::uint64_t>(size));
  }
  reportAppends.clear();
  if (Schedule.Events.size() <= queuedBefore) return;
  Schedule.Events.resize(queuedBefore);
  SaveQueueMirror();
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

void TKarrowinDataManager::AppendIntakeFile(const std::string& path, const std::string& bytes) {
  const std::string key = "intake-write:" + path;
  if (handlingReport && std::none_of(reportAppends.begin(), reportAppends.end(),
                                     [&](const auto& noted) { return noted.first == path; })) {
    std::optional<std::uint64_t> size = platform::FileSize(path);
    reportAppends.emplace_back(path, size ? static_cast<std::int64_t>(*size) : -1);
  }
  if (platform::AppendToFile(path, bytes)) {
    ClearProblem(key);
    return;
  }
  ++storeWriteFailures;
  ReportProblem("error", key,
                "Cannot append to " + path + " (" + std::strerror(errno) +
                    "); the report stays on its server");
}

void TKarrowinDataManager::LogIntake(const std::string& category, const std::string& text) {
  WriteLog(category, " " + datafolder::LogSafe(text) + "," + DateTimeSuffix());
}
