// The intake on a store of its own, without a service: the settings, the
// task list and the queue it works with, a log, fake FTP and SMTP servers,
// and what its operations did, added up as a tick adds them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "datafolder/log.h"
#include "datafolder/service_log.h"
#include "datafolder/store_layout.h"
#include "dispatch/context.h"
#include "dispatch/send_email.h"
#include "intake/attachment_filing.h"
#include "intake/context.h"
#include "intake/ftp_intake.h"
#include "intake/intake_service.h"
#include "intake/lab_messages.h"
#include "intake/lab_receipts.h"
#include "intake/mail_handlers.h"
#include "intake/mail_loop.h"
#include "intake/receipt_budget.h"
#include "intake/report.h"
#include "platform/confined_file_system.h"
#include "platform/datetime.h"
#include "platform/fault_file_system.h"
#include "stores/delivery_ledger.h"
#include "stores/intake_journal.h"
#include "stores/queue_file.h"
#include "tests/builders.h"
#include "tests/test_support.h"

namespace intake_testing {

using testing_support::Count;
using testing_support::ReadAll;

// A rule of the field app's tasks: by e-mail to `personnel`, also to the
// field by method 2.
inline SAMPLESPACE::STaskNotification Rule(const std::string& event, const std::string& timing = "",
                                           const std::string& personnel = "1,2") {
  SAMPLESPACE::STaskNotification rule =
      testing_support::TaskBuilder::Rule(event, timing, "Email", personnel);
  rule.SendToField = true;
  rule.FieldSendMethod = 2;
  return rule;
}

// Task `scheduleID` ("Task <scheduleID>") of `project`, at a station or a
// boring when named.
inline SAMPLESPACE::TTaskData Task(int scheduleID, const std::string& project,
                                   const std::string& station, const std::string& boring,
                                   std::vector<SAMPLESPACE::STaskNotification> rules) {
  testing_support::TaskBuilder task(scheduleID);
  task.Project(project).Named("Task " + std::to_string(scheduleID)).Notify(std::move(rules));
  if (!station.empty()) task.Station(station);
  if (!boring.empty()) task.Boring(boring);
  return task;
}

class IntakeTest : public ::testing::Test {
 protected:
  // A fresh store as a start lays it out: its folders and its history
  // files, each holding the declaration alone.
  IntakeTest()
      : clock(platform::EncodeDateTime(2026, 5, 10, 14, 0, 0)),
        faults(realFiles),
        serviceLog(faults, clock),
        paths(datafolder::StoreFilePaths(store)) {
    realFiles.SetRoots({dir.path()});
    testing_support::LayOutStore(store);
    prefs.DatastoreDir = store;
    paths.LogFile = dir / "network_service.xml";
    serviceLog.SetFile(paths.LogFile);
    ledger.Open(faults, datafolder::DeliveryLedgerFile(store));
  }

  intake::Context Context() {
    return {{prefs, paths, clock, faults, serviceLog},
            progress,
            tasks,
            queue,
            [this](platform::Durability durability) {
              return stores::SaveQueueFile(faults, serviceLog, QueueMirrorFile(), queue,
                                           durability);
            },
            &*journal};
  }

  // The intake's operations; what each did is added to `outcome`.
  bool HandleRetrievedMessage(const net::ReceivedMail& message) {
    const intake::HandledMessage done =
        intake::HandleRetrievedMessage(Context(), message, ReceiptSender());
    outcome.Add(done.outcome);
    return done.handled;
  }
  std::optional<intake::LabReceipt> ProcessLabMessage(const net::ReceivedMail& message) {
    const intake::Context ctx = Context();
    intake::Outcome done;
    intake::Report report(ctx, done);
    std::optional<intake::LabReceipt> receipt = intake::ProcessLabMessage(ctx, message, report);
    outcome.Add(done);
    return receipt;
  }
  // One field handler, as a report of its own.
  void RunHandler(void (*handler)(const intake::Context&, const net::ReceivedMail&,
                                  intake::Report&),
                  const net::ReceivedMail& message) {
    const intake::Context ctx = Context();
    intake::Outcome done;
    intake::Report report(ctx, done);
    handler(ctx, message, report);
    outcome.Add(done);
  }
  // The FTP step of that name ("GetSamplesByFtp", ...).
  void RunFtpStep(const char* name) { outcome.Add(intake::RunFtpStep(Context(), ftp, name)); }
  void RunAllFtpSteps() {
    for (const char* step : {"GetLabResultsByFtp", "GetSamplesByFtp", "GetStationsByFtp",
                             "GetBoreholesByFtp", "GetProjectsByFtp"})
      RunFtpStep(step);
  }
  // The mail loop: one POP3 session.
  void DrainMailbox() {
    outcome.Add(intake::DrainMailbox(Context(), pop, ReceiptSender(), refusedMails));
  }
  // As a new run finds the store after a kill: nothing kept in memory, the
  // queue read back from its mirror, fresh fakes whose servers keep what
  // they held.
  void Restart() {
    testing_support::FakePop freshPop;
    freshPop.mailbox = pop.mailbox;
    freshPop.uidls = pop.uidls;
    pop = freshPop;
    testing_support::FakeFtp freshFtp;
    freshFtp.folders = ftp.folders;
    ftp = freshFtp;
    smtp = {};
    queue.clear();
    refusedMails = {};
    budget = {};
    outcome = {};
    ledger = {};
    ledger.Open(faults, datafolder::DeliveryLedgerFile(store));
    std::unique_ptr<platform::ReadableFile> file;
    if (faults.OpenForReading(QueueMirrorFile(), &file).ok()) queue = stores::ReadQueueFile(*file);
  }

  // Receipts go out by the one way the service sends mail.
  intake::ReceiptSender ReceiptSender() {
    return [this](const intake::LabReceipt& receipt) {
      const dispatch::Context d = DispatchContext();
      const intake::ReceiptContext ctx{d,
                                       ledger,
                                       [this](bool written) { ledgerWritten &= written; },
                                       budget,
                                       prefs.ReceiptsPerAddress,
                                       prefs.ReceiptsPerDay};
      return intake::SendReceipt(ctx, receipt);
    };
  }

  std::string QueueMirrorFile() const { return datafolder::QueueMirrorFile(store); }
  std::string Store(const std::string& relative) const { return store + relative; }
  const std::vector<SAMPLESPACE::SEvent>& Events() const { return queue; }
  std::string Today() { return platform::DateText(clock.Now()); }
  std::string Log() const { return ReadAll(paths.LogFile); }

  // Makes `mail` a fresh message, as the mail loop hands it to the handlers.
  void Mail(const std::string& subject, const std::string& text,
            const std::string& from = "field@acme.example") {
    mail = net::ReceivedMail();
    mail.subject = subject;
    mail.text = text;
    mail.from = from;
  }

  testing_support::TempDir dir;
  const std::string store = dir / "store";
  testing_support::FakeClock clock;
  platform::ConfinedFileSystem realFiles;
  platform::FaultFileSystem faults;
  datafolder::ServiceLog serviceLog;
  // The service's journal writer; a new run gets a new one (emplace).
  std::optional<stores::IntakeJournal> journal{std::in_place, faults, serviceLog};
  config::SPrefs prefs;
  datafolder::StorePaths paths;
  platform::Progress progress;
  std::vector<SAMPLESPACE::TTaskData> tasks;
  std::vector<SAMPLESPACE::SEvent> queue;
  testing_support::FakePop pop;
  testing_support::FakeFtp ftp;
  testing_support::FakeSmtp smtp;
  testing_support::FakeHttp http;
  stores::DeliveryLedger ledger;
  intake::ReceiptBudget budget;
  bool ledgerWritten = true;  // every ledger entry of a receipt was written
  intake::RefusedMails refusedMails;
  intake::Outcome outcome;
  net::ReceivedMail mail;

 private:
  dispatch::Context DispatchContext() {
    return {{prefs, paths, clock, faults, serviceLog}, personnel, smtp, http, ftp, dispatchTick};
  }
  TPersonnel personnel;
  dispatch::TickState dispatchTick;
};

}  // namespace intake_testing
