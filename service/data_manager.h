// TKarrowinDataManager: the service object. It owns the clients, the
// settings, the paths of every store file and the in-memory lists, all of
// it its own, and sequences: its start, stop and tick call the subsystems
// (config/, datafolder/, stores/, intake/, scheduling/, dispatch/) with
// values and take back what they did. Each step is a few lines in a file of
// service/; the subsystems never see this object.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/prefs.h"
#include "datafolder/record_file.h"
#include "datafolder/service_log.h"
#include "datafolder/store_layout.h"
#include "dispatch/context.h"
#include "dispatch/delivery.h"
#include "intake/intake_service.h"
#include "intake/mail_loop.h"
#include "intake/receipt_budget.h"
#include "net/clients.h"
#include "net/mime.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/progress.h"
#include "platform/service_host.h"
#include "records/records.h"
#include "scheduling/notification_history.h"
#include "scheduling/steps.h"
#include "service/drop_in_watch.h"
#include "service/mail_watch.h"
#include "service/server_watch.h"
#include "service/service_state.h"
#include "stores/drop_ins.h"
#include "stores/intake_journal.h"
#include "stores/queue_file.h"

namespace net {
class OAuthTokens;
}
namespace intake {
struct ReceiptContext;
}

namespace platform {
class TerminalProgress;
}
class TKarrowinDataManager;
namespace service {
int CheckConfig(TKarrowinDataManager& service, platform::TerminalProgress& progress);
}

// What the service object is given from outside: where the machine keeps
// application data, the clock, the file system every file is reached
// through, the network clients, and who hears that the work moves (may be
// empty).
struct ServiceEnvironment {
  std::string appDataDir;  // the machine's common application-data folder
  platform::Clock* clock = nullptr;
  platform::FileSystem* files = nullptr;
  net::Clients clients;
  platform::Progress progress;
  std::int64_t periodMs = -1;  // the command line's period between ticks; -1: [Other] Timer
};

using service::TickSummary;

// The start was refused because another process works the same settings
// or store. Nothing was written.
class StartRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TKarrowinDataManager {
 public:
  explicit TKarrowinDataManager(ServiceEnvironment env);
  ~TKarrowinDataManager();
  TKarrowinDataManager(const TKarrowinDataManager&) = delete;
  TKarrowinDataManager& operator=(const TKarrowinDataManager&) = delete;

  void ServiceStart();  // throws when the start fails
  void ServiceStop();
  void Timer1Timer();  // one tick of the poll cycle
  // The timer period; 0 means the timer never fires.
  // Between ticks: the command line's period, else [Other] Timer's.
  std::int64_t TimerIntervalMs() const { return periodMs >= 0 ? periodMs : Timer1IntervalMs; }
  const TickSummary& LastTick() const { return lastTick; }
  // Between ticks (service/early_ticks.cpp): what may start an early tick
  // ([Other] WatchDropIns), and how soon after the end of a tick.
  std::vector<platform::WakeSource> WakeSources();
  std::int64_t MinEarlyGapMs() const;

 private:
  // --check-config reads the settings, and tries the clients, as LoadPrefs
  // leaves them.
  friend int service::CheckConfig(TKarrowinDataManager& service,
                                  platform::TerminalProgress& progress);

  // --- settings (service/settings_operations.cpp, on config/) ---
  // False when the settings file cannot be read: the settings stay as they
  // were and, once the log exists, the log says so.
  bool LoadPrefs();
  void CheckPrefsDropIn();

  // --- data folder and log (datafolder/) ---
  void SetUpDataFolder();
  // The log's own operations (see datafolder::ServiceLog).
  void WriteLog(const std::string& category, const std::string& message) {
    serviceLog.Write(category, message);
  }
  void ReportProblem(const std::string& category, const std::string& key, const std::string& text) {
    serviceLog.ReportProblem(category, key, text);
  }
  void ClearProblem(const std::string& key) { serviceLog.ClearProblem(key); }
  std::string DateTimeSuffix() { return serviceLog.DateTimeSuffix(); }
  // A report left on its server for a later tick, and why.
  void KeepOnServer(const std::string& report, const std::string& why);
  // Replaces the state file --status reads; a failure is logged once.
  void WriteState();
  // Applies the requests --requeue left in the Service folder: the dead
  // letters they name go back into the queue.
  void ApplyRequeueRequests();

  // --- stores (service/store_operations.cpp, on stores/) ---
  void ReadPersonnel();
  void ReadSchedule();
  // False, logged, when the file cannot be written.
  bool SaveQueue(const std::string& path,
                 platform::Durability durability = platform::Durability::Now);
  void LoadQueue();
  // Rewrites the queue mirror in Backups.
  bool SaveQueueMirror(platform::Durability durability = platform::Durability::Now);
  std::string QueueMirrorFile() const;
  stores::QueueFiles QueueOnDisk();

  // --- intake (service/intake_operations.cpp, on intake/) ---
  // Sends the receipts that wait in the delivery ledger.
  void SendWaitingReceipts();
  // Sends the answers to senders the intake journal holds waiting.
  void SendWaitingAnswers();
  void GetLabResultsByFtp();
  void GetSamplesByFtp();
  void GetStationsByFtp();
  void GetBoreholesByFtp();
  void GetProjectsByFtp();

  // --- scheduling (service/scheduling_operations.cpp, on scheduling/) ---
  void RaiseRequiredEvents();
  void CheckCompliance();
  void ProcessQueue();

  // --- dispatch (service/dispatch_operations.cpp, on dispatch/) ---
  void ReadNotificationHistory();

  // --- state, named as the service has always named it ---
  platform::Clock& Clock;
  platform::FileSystem& Files;
  datafolder::ServiceLog serviceLog;
  std::string AppDataDir;

  // The token endpoints' client comes first: the token sources that the
  // mail clients hold use it until they go. The clients stay the same from
  // construction on.
  const std::unique_ptr<net::HttpClient> TokenHttp;
  const std::unique_ptr<net::FtpClient> FtpClient;
  const std::unique_ptr<net::PopClient> Pop;
  const std::unique_ptr<net::ImapClient> Imap;  // the lab mailbox with [LabMail] Protocol=imap
  const std::unique_ptr<net::SmtpClient> Smtp;
  const std::unique_ptr<net::HttpClient> WebCopy1;
  // Access tokens of the mail accounts with Auth=oauth2, else null; a
  // settings take-over replaces them, at the start of a tick.
  std::shared_ptr<net::OAuthTokens> LabMailTokens, EMailTokens;
  std::int64_t Timer1IntervalMs = 3000;

  bool PopAvailable = false;
  bool FtpAvailable = false;

  std::string PrefsFile;
  config::SPrefs Prefs;
  // The log and the files of the store the service started in.
  datafolder::StorePaths Paths;
  SAMPLESPACE::TSchedule Schedule;
  // The notification history: what the service reads back of its records.
  scheduling::NotificationHistory History;
  TPersonnel Personnel;
  std::vector<SAMPLESPACE::TTaskData> Tasks;

  void CheckServers();
  void ServerCheckFailed(const config::SServer& server, const std::string& category,
                         const std::string& entry);
  // At the start of a tick: checks again the servers that did not answer,
  // and those whose settings a take-over changed (see service::ServerWatch).
  void RecheckServers();
  // Notes a check's answer in `watch` and logs an outage's start or end.
  void NoteServerCheck(service::ServerWatch& watch, const config::SServer& server,
                       const std::string& category, const std::string& failure);
  service::ServerWatch popWatch, ftpWatch;
  service::DropInWatch dropInWatch;
  // [LabMail] Idle between ticks, set up by ConfigureClients.
  service::MailWatch mailWatch;
  service::MailWatchSettings mailWatchSettings;
  // The steps of one tick, in their order.
  void TickSteps();
  // Counts the tick's failures into its summary and writes the state file.
  void EndTick();
  void CheckStoreWritable();
  void NoteReplacedLock();
  // At start (service/store_ownership.cpp): the service's own files in the
  // store, and the folders above them.
  std::vector<std::string> OwnFiles();
  void CheckOwnFiles();
  void CheckBackupsFolder();
  void CheckFoldersAbove();
  // Confines the file system to the application-data folder, the start
  // store and the store of the settings (and `candidate`, a store a
  // take-over may move to).
  void ConfineFiles(const std::string& candidate = "");
  // Removes what a crash left of the temporary files in the folders the
  // service writes.
  void RemoveTemporaryFiles();
  // Loads QueueFile when it exists, its torn last event kept aside.
  void LoadQueueFile();
  // Drains the mailbox in one POP3 session (see intake::DrainMailbox).
  void MailLoop();
  void ConfigureClients();
  // The token source for an account's settings: the one held while they
  // stay the same, so a reload keeps its token and rotated refresh token.
  std::shared_ptr<net::OAuthTokens> AccountTokens(std::shared_ptr<net::OAuthTokens> held,
                                                  const config::SAccountAuth& auth);
  // Logs what is wrong with the accounts' Auth settings, once.
  void CheckAuthSettings();

  // Held for the life of the process: one service per settings and store.
  void LockSettings();
  void LockStore();
  // Takes the lock of the store a dropped settings file moves the service
  // to; false, logged, when that store has no Service folder or another
  // process works it.
  bool TakeStore(const std::string& datastoreDir, const std::string& dropPath,
                 std::unique_ptr<platform::FileLock>* lock);
  std::unique_ptr<platform::FileLock> settingsLock;
  std::unique_ptr<platform::FileLock> storeLock;
  std::unique_ptr<platform::FileLock> takenStoreLock;  // a store taken over since

  // Starts the log afresh: the folders, then the declaration line alone.
  void StartLog();
  // Refuses a start without settings or without a data store, with the
  // reason alone in a fresh log.
  void CheckStartable(bool prefsRead);
  TickSummary lastTick;
  // The work moved: one more message, file, event or batch of records of
  // `step`. Called by the loops themselves, never by a timer: the service
  // manager's watchdog and the terminal's progress display hang on it.
  void WorkMoved(std::string_view step, std::int64_t count);
  platform::Progress progress;
  std::int64_t periodMs;  // the command line's period between ticks; -1: none
  // What the state file carries from one run to the next.
  void LoadState();
  service::ServiceState state;

  // --- stores: private helpers ---
  // The drop-ins of this store (see stores::DropIns).
  stores::DropIns DropIns();
  bool Delivered(const std::string& path);
  // The drop-ins put back while still being written, as last seen.
  stores::Sightings dropInSightings;

  // --- intake: what its operations are handed, and what they did ---
  intake::Context IntakeContext();
  intake::ReceiptContext ReceiptContext();
  // Sends a receipt the intake hands over, as SendWaitingReceipts sends the
  // waiting ones.
  intake::ReceiptSender ReceiptSender();
  // Adds what an intake operation did to the tick's summary.
  void NoteIntake(const intake::Outcome& outcome);
  // The day's lab receipts, kept in the state file across restarts.
  intake::ReceiptBudget receiptBudget;
  // Messages the mail loop will not read (see intake::DrainMailbox).
  intake::RefusedMails refusedMails;
  // What came in and what became of it (Service/Journal).
  stores::IntakeJournal intakeJournal{Files, serviceLog};

  // --- scheduling: private helpers ---
  scheduling::Context SchedulingContext();
  // The delivery ledger, read on first use.
  stores::DeliveryLedger& DeliveryLedger();
  // Logs, once, a ledger entry that could not be written.
  void LedgerWritten(bool written);
  // The day's answers of the recurrence rules, the queue and dead-letter
  // indexes and the retry state of failed deliveries.
  scheduling::Memory schedulingMemory;

  // --- dispatch ---
  // Each tick starts with a fresh one.
  dispatch::TickState dispatchTick;
  // What the dispatch works with: the members it names stay where they are
  // from construction on.
  const dispatch::Context dispatchContext;
};
