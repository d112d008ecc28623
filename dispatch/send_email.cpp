#include "service/data_manager.h"

void TKarrowinDataManager::SendEmail(const std::string& recipient, const std::string& subject,
                                     const std::string& body,
                                     std::vector<net::MailAttachment> attachments) {
  net::OutgoingMail mail;
  mail.from = Prefs.EMailUsername;  // the SMTP account is also the sender
  mail.to = recipient;
  mail.subject = subject;
  mail.body = body;
  mail.attachments = std::move(attachments);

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
