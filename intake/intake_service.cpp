// The intake's frame: what happens to one retrieved message, and how the
// failures of single handlers and FTP steps are contained and reported.
#include <cerrno>
#include <cstring>
#include <exception>

#include "datafolder/log.h"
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
  ProcessLabMessage();
  ProcessSampleMessage();
  ProcessStationMessage();
  ProcessBoreholeMessage();
  ProcessProjectMessage();
  return true;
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
  if (platform::AppendToFile(path, bytes)) {
    ClearProblem(key);
    return;
  }
  ReportProblem("error", key,
                "Cannot append to " + path + " (" + std::strerror(errno) + "); an entry was lost");
}

void TKarrowinDataManager::LogIntake(const std::string& category, const std::string& text) {
  WriteLog(category, " " + datafolder::LogSafe(text) + "," + DateTimeSuffix());
}
