#include "intake/lab_messages.h"

#include "datafolder/log.h"
#include "intake/field_events.h"
#include "intake/history_files.h"
#include "intake/intake_service.h"
#include "intake/labelled_value.h"
#include "intake/senders.h"
#include "platform/datetime.h"
#include "stores/event_text.h"
#include "xml/escape.h"

namespace intake {

std::string LabStatus(const std::string& subject) {
  // Task rules are matched against the right-hand texts, and LabNoticeElement compares two of
  // them, so rewording one changes which rules fire and which notices are written.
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

// Only the text is escaped; the element goes in as given and must be a valid XML name.
std::string LabNoticeText(const std::string& element, const std::string& text) {
  return "\r\n<" + element + ">" + xml::EscapeText(text) + "</" + element + ">\n";
}

std::string LabReceiptBody(const std::string& labReferenceID, const std::string& projectID,
                           double received, const std::string& sampleNumber) {
  return "\n   Lab Reference ID: " + labReferenceID + "\n   Project ID: " + projectID +
         "\n   Date Received: " + platform::FloatText(received) +
         "\n   Sample Number: " + sampleNumber;
}

std::optional<LabReceipt> ProcessLabMessage(const Context& ctx, const net::ReceivedMail& mail,
                                            Report& report) {
  try {
    const std::string& text = mail.text;
    const std::string status = LabStatus(mail.subject);
    const std::string notice = LabNoticeElement(status);
    if (!notice.empty())
      report.Append(ctx.paths.NotificationsFile, LabNoticeText(notice, text),
                    datafolder::NewFile::kDeclared);
    if (status.empty()) return std::nullopt;
    report.Recognised("lab");

    const std::string projectID = LabelledValue(text, "Project ID", "Sample Number", 5);
    const std::string sampleNumber = LabelledValue(text, "Sample Number", "Lab Reference ID", 5);
    const std::string labReferenceID = LabelledValue(text, "Lab Reference ID", "Parameters", 5);
    for (const char* label : {"Project ID", "Sample Number", "Lab Reference ID"})
      report.Needs(text, label);

    // Every task takes part, whatever its project: a rule asks for a status.
    for (const SAMPLESPACE::TTaskData& task : ctx.tasks)
      for (const SAMPLESPACE::STaskNotification& rule : task.Notifications)
        if (!rule.Event.empty() && status.find(rule.Event) != std::string::npos)
          QueueRuleEvent(ctx, report, task, rule, projectID, status, text, text);

    WriteLabHistory(ctx, report, mail.subject, text);

    if (status != kLabAnalysisReceived) return std::nullopt;
    if (!ReceiptAllowed(mail, ctx.prefs.EMail.Username)) {
      report.outcome().notes.push_back("No receipt to " + mail.from +
                                       ": automatic, list or own mail");
      return std::nullopt;
    }
    // The keys are the sender's own text, and may be as long as the message.
    return LabReceipt{mail.from, stores::CutEventText(LabReceiptBody(
                                     labReferenceID, projectID, ctx.clock.Now(), sampleNumber))};
  } catch (...) {
    MailHandlerFailed(ctx, mail, "ProcessLabMessage", report.outcome());
  }
  return std::nullopt;
}

}  // namespace intake
