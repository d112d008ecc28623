#include "platform/files.h"
#include "service/data_manager.h"

void TKarrowinDataManager::SendEmail(const std::string& recipient, const std::string& subject,
                                     const std::string& body,
                                     const std::string& attachmentPath) {
  net::OutgoingMail mail;
  mail.from = Prefs.EMailUsername;  // the SMTP account is also the sender
  mail.to = recipient;
  mail.subject = subject;
  mail.body = body;
  // A file that is gone by now is no reason to hold the message back.
  if (!attachmentPath.empty() && platform::FileExists(attachmentPath))
    mail.attachmentPath = attachmentPath;

  try {
    Smtp->Open();
    Smtp->Send(mail);
  } catch (...) {
    // The caller gets the send failure, not a failure of closing after it.
    try {
      Smtp->Close();
    } catch (...) {
    }
    throw;
  }
  Smtp->Close();

  if (HistoryPending) RecordCurrentEvent("Email sent");
}

void TKarrowinDataManager::RecordCurrentEvent(const std::string& result) {
  CurrentEvent.Result = result;
  Schedule.History.push_back(CurrentEvent);
  WriteNotificationHistory(CurrentEvent);
  HistoryPending = false;
}
