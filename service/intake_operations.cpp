// The service's intake operations: each hands the settings, paths, clients
// and lists the service owns to intake/ and adds what it did to the tick.
#include <cstdio>

#include "intake/attachment_filing.h"
#include "intake/ftp_intake.h"
#include "intake/intake_service.h"
#include "intake/lab_receipts.h"
#include "intake/mail_handlers.h"
#include "intake/report.h"
#include "service/data_manager.h"

intake::Context TKarrowinDataManager::IntakeContext() {
  return {Prefs,
          Paths,
          Clock,
          Files,
          serviceLog,
          progress,
          Tasks,
          Schedule.Events,
          [this](platform::Durability durability) { return SaveQueueMirror(durability); }};
}

intake::ReceiptContext TKarrowinDataManager::ReceiptContext() {
  return {Clock,
          serviceLog,
          DeliveryLedger(),
          [this](const std::string& to, const std::string& subject, const std::string& body) {
            SendEmail(to, subject, body);
          },
          [this](bool written) { LedgerWritten(written); },
          dispatchTick.mailRouteFailure};
}

void TKarrowinDataManager::NoteIntake(const intake::Outcome& outcome) {
  lastTick.ftpFilesTaken += outcome.ftpFilesTaken;
  lastTick.eventsRaised += outcome.eventsRaised;
  lastTick.failures += outcome.failures;
  for (const auto& [report, why] : outcome.keptOnServer) KeepOnServer(report, why);
  for (const std::string& note : outcome.notes) std::printf("%s\n", note.c_str());
}

bool TKarrowinDataManager::HandleRetrievedMessage() {
  const intake::HandledMessage done =
      intake::HandleRetrievedMessage(IntakeContext(), clMailMessage);
  NoteIntake(done.outcome);
  if (done.receipt) NoteIntake(intake::SendReceipt(ReceiptContext(), *done.receipt));
  return done.handled;
}

std::string TKarrowinDataManager::clMailMessageSaveAttachment(const std::string& fileName) {
  return intake::AttachmentPath(IntakeContext(), fileName);
}

// The handlers one by one, as the mail loop runs them inside a report.
std::optional<intake::LabReceipt> TKarrowinDataManager::ProcessLabMessage() {
  const intake::Context ctx = IntakeContext();
  intake::Outcome outcome;
  intake::Report report(ctx, outcome);
  std::optional<intake::LabReceipt> receipt = intake::ProcessLabMessage(ctx, clMailMessage, report);
  NoteIntake(outcome);
  return receipt;
}

void TKarrowinDataManager::ProcessSampleMessage() {
  const intake::Context ctx = IntakeContext();
  intake::Outcome outcome;
  intake::Report report(ctx, outcome);
  intake::ProcessSampleMessage(ctx, clMailMessage, report);
  NoteIntake(outcome);
}

void TKarrowinDataManager::ProcessStationMessage() {
  const intake::Context ctx = IntakeContext();
  intake::Outcome outcome;
  intake::Report report(ctx, outcome);
  intake::ProcessStationMessage(ctx, clMailMessage, report);
  NoteIntake(outcome);
}

void TKarrowinDataManager::ProcessBoreholeMessage() {
  const intake::Context ctx = IntakeContext();
  intake::Outcome outcome;
  intake::Report report(ctx, outcome);
  intake::ProcessBoreholeMessage(ctx, clMailMessage, report);
  NoteIntake(outcome);
}

void TKarrowinDataManager::ProcessProjectMessage() {
  const intake::Context ctx = IntakeContext();
  intake::Outcome outcome;
  intake::Report report(ctx, outcome);
  intake::ProcessProjectMessage(ctx, clMailMessage, report);
  NoteIntake(outcome);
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
