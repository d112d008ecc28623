#include "service/data_manager.h"

void TKarrowinDataManager::SendEmail(const std::string& recipient, const std::string& subject,
                                     const std::string& body,
                                     std::vector<net::MailAttachment> attachments) {
  // The route failed earlier in this tick: every message would fail alike,
  // each after its own time-out.
  if (!mailRouteFailure.empty()) throw net::NetError(mailRouteFailure, net::FailureKind::Route);

  net::OutgoingMail mail;
  mail.from = Prefs.EMail.Username;  // the SMTP account is also the sender
  mail.to = recipient;
  mail.subject = subject;
  mail.body = body;
  mail.attachments = std::move(attachments);

  // The caller gets the send failure, not a failure of closing after it.
  auto closeQuietly = [this] {
    try {
      Smtp->Close();
    } catch (...) {
    }
  };
  try {
    Smtp->Open();
    Smtp->Send(mail);
  } catch (const net::NetError& e) {
    closeQuietly();
    if (e.kind() == net::FailureKind::Route) {
      mailRouteFailure = e.what();
      ReportProblem("smtp", "mail-route",
                    std::string("E-mail cannot be sent: ") + e.what() +
                        "; notifications and receipts wait until the server takes them");
    }
    throw;
  } catch (...) {
    closeQuietly();
    throw;
  }
  Smtp->Close();
  ClearProblem("mail-route");

  if (HistoryPending) RecordCurrentEvent("Email sent");
}

void TKarrowinDataManager::RecordCurrentEvent(const std::string& result) {
  CurrentEvent.Result = result;
  History.Add(CurrentEvent);
  WriteNotificationHistory(CurrentEvent);
  HistoryPending = false;
  NoteHistoryWritten();
}
