#include "intake/lab_messages.h"

#include <cstdio>

#include "datafolder/log.h"
#include "intake/labelled_value.h"
#include "intake/senders.h"
#include "platform/datetime.h"
#include "service/data_manager.h"
#include "xml/escape.h"

namespace intake {

std::string LabStatus(const std::string& subject) {
  static const char* const kStatuses[][2] = {
      {"Lab sample disposed", "Sample Disposed"},
      {"Lab sample stored", "Sample Stored"},
      {"Lab sample received", "Received by Lab"},
      {"Lab analysis attached", kLabAnalysisReceived},
      {"Lab sample analysed", "Lab Analysis Complete"},
  };
  for (const auto& [keyword, status] : kStatuses)
    if (subject.find(keyword) != std::string::npos) return status;
  return {};
}

std::string LabNoticeElement(const std::string& status) {
  if (status == "Sample Disposed") return "LabSampleDisposed";
  if (status == "Sample Stored") return "LabSampleStored";
  return {};
}

std::string LabNoticeText(const std::string& element, const std::string& text) {
  return "\r\n<" + element + ">" + xml::EscapeText(text) + "</" + element + ">\n";
}

std::string LabReceiptBody(const std::string& labReferenceID, const std::string& projectID,
                           double received, const std::string& sampleNumber) {
  return "\n   Lab Reference ID: " + labReferenceID + "\n   Project ID: " + projectID +
         "\n   Date Received: " + platform::FloatText(received) +
         "\n   Sample Number: " + sampleNumber;
}

}  // namespace intake

std::optional<intake::LabReceipt> TKarrowinDataManager::ProcessLabMessage() {
  try {
    const std::string& text = clMailMessage.text;
    const std::string status = intake::LabStatus(clMailMessage.subject);
    const std::string notice = intake::LabNoticeElement(status);
    if (!notice.empty()) WriteLabNotification(notice, text);
    if (status.empty()) return std::nullopt;

    const std::string projectID = intake::LabelledValue(text, "Project ID", "Sample Number", 5);
    const std::string sampleNumber =
        intake::LabelledValue(text, "Sample Number", "Lab Reference ID", 5);
    const std::string labReferenceID =
        intake::LabelledValue(text, "Lab Reference ID", "Parameters", 5);

    // Every task takes part, whatever its project: a rule asks for a status.
    for (const SAMPLESPACE::TTaskData& task : Tasks)
      for (const SAMPLESPACE::STaskNotification& rule : task.Notifications)
        if (!rule.Event.empty() && status.find(rule.Event) != std::string::npos)
          QueueRuleEvent(task, rule, projectID, status, text, text);

    WriteLabHistory(clMailMessage.subject, text);

    if (status != intake::kLabAnalysisReceived) return std::nullopt;
    if (!intake::ReceiptAllowed(clMailMessage, Prefs.EMail.Username)) {
      std::printf("No receipt to %s: automatic, list or own mail\n", clMailMessage.from.c_str());
      return std::nullopt;
    }
    return intake::LabReceipt{
        clMailMessage.from,
        intake::LabReceiptBody(labReferenceID, projectID, Clock.Now(), sampleNumber)};
  } catch (...) {
    MailHandlerFailed("ProcessLabMessage");
  }
  return std::nullopt;
}

void TKarrowinDataManager::WriteLabNotification(const std::string& element,
                                                const std::string& text) {
  AppendIntakeFile(Paths.NotificationsFile, intake::LabNoticeText(element, text),
                   datafolder::NewFile::kDeclared);
}
