#include "platform/files.h"
#include "service/data_manager.h"

using platform::FileExists;

void TKarrowinDataManager::Timer1Timer() {
  lastTick = TickSummary();
  CheckPrefsDropIn();
  if (FileExists(PersonnelFile)) ReadPersonnel();
  if (FileExists(ScheduleFile)) ReadSchedule();
  if (FtpAvailable) {
    GetLabResultsByFtp();
    GetSamplesByFtp();
    GetStationsByFtp();
    GetBoreholesByFtp();
    GetProjectsByFtp();
  }
  if (PopAvailable) MailLoop();
  if (FileExists(QueueFile)) LoadQueue();
  RaiseRequiredEvents();
  CheckCompliance();
  ProcessQueue();
}

// Drains the mailbox in one POP3 session. A server failure ends the loop,
// not the tick: it is logged and the queue work of this tick still runs.
void TKarrowinDataManager::MailLoop() {
  const char* step = "open";
  try {
    Pop->Open();
    for (int counter = 1;; ++counter) {
      step = "count";
      if (counter > Pop->MessageCount()) break;
      step = "retrieve";
      std::string raw = Pop->Retrieve(counter);
      try {
        clMailMessage = net::ParseMail(raw);
      } catch (const std::exception& e) {
        // Not a message at all: leave it on the server for a person to see.
        ReportProblem("pop", "mime:" + std::to_string(counter) + ":" +
                                 std::to_string(raw.size()),
                      "Message " + std::to_string(counter) +
                          " could not be read and stays on the server: " +
                          e.what());
        continue;
      }
      if (!HandleRetrievedMessage()) continue;
      step = "delete";
      Pop->Delete(counter);
      ++lastTick.mailsHandled;
    }
    step = "close";
    Pop->Close();
    ClearProblem("pop-session");
  } catch (const std::exception& e) {
    ++lastTick.failures;
    ReportProblem("pop", "pop-session",
                  std::string("Mail server failed (") + step + "): " + e.what());
    // A session still up ends with QUIT so the messages handled so far are
    // deleted; a broken one cannot, and the server keeps them.
    try {
      Pop->Close();
    } catch (const std::exception&) {
    }
  }
}
