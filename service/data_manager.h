// TKarrowinDataManager: the service object. It owns the clients, the
// settings, the paths of every store file and the in-memory lists, and its
// members are the service's operations. Each subsystem's members are defined
// in that subsystem's folder; the text rules they follow live in free
// functions beside them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/prefs.h"
#include "net/clients.h"
#include "net/mime.h"
#include "platform/clock.h"
#include "records/records.h"

// What the service object is given from outside: where the machine keeps
// application data, the clock, and the network clients.
struct ServiceEnvironment {
  std::string appDataDir;  // the machine's common application-data folder
  platform::Clock* clock = nullptr;
  net::Clients clients;
};

// What one tick did, for the journal and the service manager's status line.
struct TickSummary {
  int mailsHandled = 0;
  int ftpFilesTaken = 0;
  int eventsRaised = 0;
  int notificationsSent = 0;
  int failures = 0;
};

class TKarrowinDataManager {
 public:
  explicit TKarrowinDataManager(ServiceEnvironment env);
  ~TKarrowinDataManager();
  TKarrowinDataManager(const TKarrowinDataManager&) = delete;
  TKarrowinDataManager& operator=(const TKarrowinDataManager&) = delete;

  static constexpr const char* kServiceName = "KarrowinDataManager";
  static constexpr const char* kDisplayName = "Karrowin 4 Data Manager";

  // --- lifecycle (service/) ---
  void ServiceStart();  // throws when the start fails
  void ServiceStop();
  void Timer1Timer();   // one tick of the poll cycle
  // The timer period; 0 means the timer never fires.
  std::int64_t TimerIntervalMs() const { return Timer1IntervalMs; }
  const TickSummary& LastTick() const { return lastTick; }

  // --- settings (config/) ---
  void LoadPrefs();
  void CheckPrefsDropIn();

  // --- data folder and log (datafolder/) ---
  void SetUpDataFolder();
  void WriteLog(const std::string& category, const std::string& message);
  // Logs a failure once per distinct problem as " <text>, Date: .. Time: ..":
  // the same key with the same text is not logged again until
  // ClearProblem(key). Outside text in `text` is made log-safe here.
  void ReportProblem(const std::string& category, const std::string& key,
                     const std::string& text);
  void ClearProblem(const std::string& key);
  // " Date: <date> Time: <time>" of the current moment.
  std::string DateTimeSuffix();

  // --- stores (stores/) ---
  void ReadPersonnel();
  void ReadSchedule();
  void WriteScheduleStatus(const std::string& projectID, int scheduleID,
                           const std::string& status);
  void SaveQueue(const std::string& path);
  void LoadQueue();
  // Rewrites the queue mirror in Backups.
  void SaveQueueMirror();
  std::string QueueMirrorFile() const;
  // At start: a missing Queue.xml is restored from a mirror holding events.
  void RestoreQueueFromMirror();

  // --- intake (intake/) ---
  // Files the attachments of clMailMessage and runs the five handlers.
  // Returns false when the message must stay on the server.
  bool HandleRetrievedMessage();
  // The path an attachment is filed under, or empty when it is not filed.
  std::string clMailMessageSaveAttachment(const std::string& fileName);
  void ProcessLabMessage();
  void ProcessSampleMessage();
  void ProcessStationMessage();
  void ProcessBoreholeMessage();
  void ProcessProjectMessage();
  void GetLabResultsByFtp();
  void GetSamplesByFtp();
  void GetStationsByFtp();
  void GetBoreholesByFtp();
  void GetProjectsByFtp();

  // --- scheduling (scheduling/) ---
  void RaiseRequiredEvents();
  void CheckCompliance();
  void ProcessQueue();

  // --- dispatch (dispatch/) ---
  void DispatchEvent(SAMPLESPACE::SEvent event);
  void SendEmail(const std::string& recipient, const std::string& subject,
                 const std::string& body, const std::string& attachmentPath);
  void WriteNotificationHistory(const SAMPLESPACE::SEvent& record);
  void ReadNotificationHistory();

  // --- state, named as the service has always named it ---
  platform::Clock& Clock;
  std::string AppDataDir;

  std::unique_ptr<net::FtpClient> FtpClient;
  net::ReceivedMail clMailMessage;
  std::unique_ptr<net::PopClient> Pop;
  std::unique_ptr<net::SmtpClient> Smtp;
  std::unique_ptr<net::HttpClient> WebCopy1;
  std::int64_t Timer1IntervalMs = 3000;

  bool PopAvailable = false;
  bool FtpAvailable = false;
  bool HistoryPending = false;
  SAMPLESPACE::SEvent CurrentEvent;
  // Recipients (PersonnelID) already served for the event being dispatched:
  // DispatchEvent skips them and adds each recipient once all its routes
  // succeeded, so a retried dispatch serves only those it missed.
  std::vector<int> ServedRecipients;

  std::string LogFile, NotificationsFile, NotificationHistoryFile,
      LabHistoryFile, SampleHistoryFile, StationHistoryFile,
      BoreholeHistoryFile, ProjectHistoryFile, QueueFile, PersonnelFile,
      UserNotificationsFile, ScheduleFile, ScheduleEquipmentFile,
      ScheduleParametersFile, SchedulePersonnelFile, ScheduleStationsFile,
      ScheduleNotificationsFile, ScheduleBoringsFile,
      ScheduleBoringDefaultsFile;
  std::string PrefsFile;
  config::SPrefs Prefs;
  SAMPLESPACE::TSchedule Schedule;
  TPersonnel Personnel;
  std::vector<SAMPLESPACE::TTaskData> Tasks;

 private:
  void CheckServers();
  void MailLoop();
  void ConfigureClients();

  // Set while LoadPrefs runs before the log exists; written once it does.
  bool prefsMissingAtStart = false;
  std::map<std::string, std::string> reportedProblems;
  TickSummary lastTick;

  // --- stores: private helpers ---
  // Moves a handled drop-in file over its copy in Backups.
  void MoveToBackups(const std::string& path);
  // Moves a store file that cannot be read into Backups under its name plus
  // ".bad-" and a timestamp, and logs the file and the reason.
  void SetAsideBadFile(const std::string& path, const std::string& problem);

  // --- intake: private helpers ---

  // --- scheduling: private helpers ---

  // --- dispatch: private helpers ---
};
