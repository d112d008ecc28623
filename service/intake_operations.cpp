// The service's intake operations: each hands the settings, paths, clients
// and lists the service owns to intake/ and adds what it did to the tick.
#include <cstdio>

#include "intake/attachment_filing.h"
#include "intake/ftp_intake.h"
#include "intake/imap_drain.h"
#include "intake/intake_service.h"
#include "intake/lab_receipts.h"
#include "intake/mail_handlers.h"
#include "intake/mail_loop.h"
#include "intake/report.h"
#include "intake/sender_answer.h"
#include "platform/text_encoding.h"
#include "service/data_manager.h"

intake::Context TKarrowinDataManager::IntakeContext() {
  return {{Prefs, Paths, Clock, Files, serviceLog},
          progress,
          Tasks,
          Schedule.Events,
          [this](platform::Durability durability) { return SaveQueueMirror(durability); },
          &intakeJournal};
}

intake::ReceiptContext TKarrowinDataManager::ReceiptContext() {
  return {
      dispatchContext, DeliveryLedger(),         [this](bool written) { LedgerWritten(written); },
      receiptBudget,   Prefs.ReceiptsPerAddress, Prefs.ReceiptsPerDay};
}

intake::ReceiptSender TKarrowinDataManager::ReceiptSender() {
  return [this](const intake::LabReceipt& receipt) {
    return intake::SendReceipt(ReceiptContext(), receipt);
  };
}

void TKarrowinDataManager::NoteIntake(const intake::Outcome& outcome) {
  lastTick.mailsHandled += outcome.mailsHandled;
  lastTick.ftpFilesTaken += outcome.ftpFilesTaken;
  lastTick.eventsRaised += outcome.eventsRaised;
  lastTick.failures += outcome.failures;
  for (const auto& [report, why] : outcome.keptOnServer) KeepOnServer(report, why);
  for (const std::string& note : outcome.notes)
    std::printf("%s\n", platform::PrintSafe(note).c_str());
}

// Drains the mailbox in one POP3 or IMAP session. A server failure ends the
// loop, not the tick: it is logged and the queue work of this tick still runs.
void TKarrowinDataManager::MailLoop() {
  NoteIntake(intake::DrainLabMailbox(IntakeContext(), *Pop, *Imap, ReceiptSender(), refusedMails));
}

void TKarrowinDataManager::SendWaitingAnswers() {
  NoteIntake(intake::SendWaitingAnswers(IntakeContext(), dispatchContext));
}

void TKarrowinDataManager::SendWaitingReceipts() {
  NoteIntake(intake::SendWaitingReceipts(ReceiptContext()));
}

void TKarrowinDataManager::GetLabResultsByFtp() {
  NoteIntake(intake::RunFtpStep(IntakeContext(), *FtpClient, "GetLabResultsByFtp"));
}
void TKarrowinDataManager::GetSamplesByFtp() {
  NoteIntake(intake::RunFtpStep(IntakeContext(), *FtpClient, "GetSamplesByFtp"));
}
void TKarrowinDataManager::GetStationsByFtp() {
  NoteIntake(intake::RunFtpStep(IntakeContext(), *FtpClient, "GetStationsByFtp"));
}
void TKarrowinDataManager::GetBoreholesByFtp() {
  NoteIntake(intake::RunFtpStep(IntakeContext(), *FtpClient, "GetBoreholesByFtp"));
}
void TKarrowinDataManager::GetProjectsByFtp() {
  NoteIntake(intake::RunFtpStep(IntakeContext(), *FtpClient, "GetProjectsByFtp"));
}
